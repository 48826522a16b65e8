#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class QFile;

// The routing script the library runs when it sets up the TUN device, and the
// log file "vpnc.log" the script's output goes to.
//
// On Linux the library runs the script through /bin/sh -c, so the command given
// to it runs halvex-vpnc-script (installed with the program; it runs the
// distribution's vpnc-script) with HALVEX_VPNC_LOG naming the log file, which
// lives in a folder of this session's own (0700) and is read without following
// symlinks. On Windows the library runs vpnc-script.js from the program's
// folder through cscript, and the log lies in the user's temporary folder.
// routing_script_posix.cpp and routing_script_windows.cpp hold what differs.
class RoutingScript {
public:
    // The installed script, unless `script` names another one.
    explicit RoutingScript(const QString& script = QString());

    // The script's file; empty when it is not found.
    QString script_path() const;
    // Where the script writes its output.
    QString log_path() const;
    // What to hand to openconnect_setup_tun_device().
    QByteArray command() const;
    // 0 when the script can run, else -1 with a log line in `error`.
    int check(QString& error) const;

    // The script's log, line by line, then removes the file. -1 (with a log
    // line in `error` that gives the system's reason) when it cannot be opened.
    int take_log(QStringList& lines, QString& error);

private:
    // Opens the file at log_path() for reading; -1 with the reason.
    int open_log(QFile& file, QString& reason) const;

    // The session's own folder for the log (POSIX); Windows' script logs to the
    // user's temporary folder, and this stays null.
    std::unique_ptr<QTemporaryDir> log_dir_;
    QString script_;
};
