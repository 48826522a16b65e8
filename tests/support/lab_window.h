#pragma once

// The real main window in the lab's client namespace (run through
// tests/session/e2e-in-lab), offscreen, with its dialogs answered by a
// ModalAnswerer: standing answers for input dialogs by title and for question
// boxes by a part of their text; anything else is cancelled. Used by the
// session and reliability end-to-end tests.

#include <memory>

#include <gnutls/gnutls.h>
#include <openconnect.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "app/mainwindow.h"
#include "profiles/server_profile.h"
#include "tests/support/lab_profile.h"
#include "tests/support/mainwindow_probe.h"
#include "tests/support/modal_answerer.h"

namespace lab_window {

inline QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// A value of the lab's env file as it stands now (helpers such as rekey and
// token change it).
inline QString lab_file_value(const QString& name)
{
    QFile file(env("LAB_DIR") + "/env");
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray prefix = name.toLatin1() + "='";
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix) && line.endsWith('\''))
            return QString::fromUtf8(line.mid(prefix.size(), line.size() - prefix.size() - 1));
    }
    return QString();
}

// Runs a lab helper (kill, freeze, cut...) on this test's lab.
inline bool lab(const QStringList& arguments, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args = arguments;
    args.insert(1, env("LAB_DIR"));
    p.start(env("HALVEX_SOURCE_DIR") + "/tests/lab/lab", args);
    const bool finished = p.waitForFinished(60000);
    if (!finished)
        p.kill();
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitCode() == 0;
}

inline bool ping(const QString& address, int wait_s = 2)
{
    QProcess p;
    p.start("ping", {"-c", "1", "-W", QString::number(wait_s), address});
    return p.waitForFinished(wait_s * 1000 + 5000) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0;
}

inline QByteArray lab_pin()
{
    return QByteArray::fromHex(lab_file_value("LAB_SERVER_KEY_SHA1").toLatin1());
}

// A gateway of the tests' own (tests/reliability/odd-gateway) in the lab's
// gateway namespace, on the gateway's address, with the lab's certificate;
// stopped when the object goes.
class OddGateway {
public:
    OddGateway(const QString& mode, int port)
    {
        const QString pki = env("LAB_DIR") + "/pki/";
        ready_ = QDir::temp().filePath(QString("odd-gateway-ready-%1-%2").arg(mode).arg(port));
        QFile::remove(ready_);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(env("HALVEX_SOURCE_DIR") + "/tests/lab/lab",
                       {"gw", env("LAB_DIR"), "python3",
                        env("HALVEX_SOURCE_DIR") + "/tests/reliability/odd-gateway", pki + "server-cert.pem",
                        pki + "server-key.pem", env("LAB_GATEWAY"), QString::number(port), mode, ready_});
    }
    ~OddGateway()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // True once it listens (false when it ended first or 15 s passed).
    bool wait_ready()
    {
        if (!process_.waitForStarted())
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(ready_) && process_.state() == QProcess::Running && clock.elapsed() < 15000)
            process_.waitForFinished(20);
        return QFile::exists(ready_);
    }

private:
    QProcess process_;
    QString ready_;
};

// Credential files and session folders of the program in the temporary folder.
inline QStringList leftover_temp_files()
{
    return QDir(QDir::tempPath())
        .entryList({"tmp-cert*", "tmp-key*", "halvex-vpn-*"},
                   QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System);
}

// Calls of the tracing routing script (halvex-vpnc-script next to the test):
// one "reason device" line per call.
inline QString script_trace_path()
{
    return QDir::tempPath() + "/script-trace";
}
inline QStringList script_calls()
{
    QFile f(script_trace_path());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

class LabWindow {
public:
    LabWindow()
    {
        settings = std::make_unique<QSettings>("Pellmoor", "Quorvel");
        settings->clear();
        answerer = std::make_unique<ModalAnswerer>();
        answerer->otherwise([this](QWidget* w) {
            if (auto* d = qobject_cast<QInputDialog*>(w)) {
                QStringList& sequence = sequences[d->windowTitle()];
                if (!sequence.isEmpty()) {
                    const QString answer = sequence.takeFirst();
                    if (answer.isEmpty())
                        return d->reject();
                    d->setTextValue(answer);
                    return d->accept();
                }
                if (!inputs.contains(d->windowTitle()))
                    return d->reject();
                d->setTextValue(inputs.value(d->windowTitle()));
                return d->accept();
            }
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                for (auto it = boxes.begin(); it != boxes.end(); ++it)
                    if (box->text().contains(it.key()))
                        return box->button(it.value())->click();
                box->reject();
            }
        });
        window = std::make_unique<MainWindow>();
        window->set_settings(settings.get());
        window->show();
    }

    // Ends a session still running, as a user pressing disconnect would.
    ~LabWindow()
    {
        if (window && session_running()) {
            widget<QPushButton>("disconnectBtn")->click();
            answerer->dismiss_until([this] { return !session_running(); }, 60000);
        }
        window.reset();
        answerer.reset();
    }

    template <typename T>
    T* widget(const char* name)
    {
        return window->findChild<T*>(name);
    }

    bool light_is(const char* colour)
    {
        const QImage shown = widget<QLabel>("iconLabel")->pixmap(Qt::ReturnByValue).toImage();
        const QImage wanted =
            QPixmap(QStringLiteral(":/new/resource/traffic_light_%1.png").arg(colour)).toImage();
        return !shown.isNull() && shown == wanted;
    }
    // The colour of the light shown ("green", "yellow", "red", "off"), or "none".
    QString shown_light()
    {
        for (const char* colour : {"green", "yellow", "red", "off"})
            if (light_is(colour))
                return colour;
        return "none";
    }
    bool session_running() { return MainWindowProbe(window.get()).session_watcher().isRunning(); }
    // True when a log line contains `text`.
    bool logged(const QString& text)
    {
        for (const QString& l : window->log_lines())
            if (l.contains(text))
                return true;
        return false;
    }
    // True when a log line ends with `text` (the whole message after the time).
    bool logged_ending(const QString& text)
    {
        for (const QString& l : window->log_lines())
            if (l.endsWith(text))
                return true;
        return false;
    }
    QString log_text() { return window->log_lines().join('\n'); }
    // For a failure message, built only once a check has failed (QVERIFY2
    // builds its message every time): prints the whole log to the test's
    // output and returns `what` with the light, the worker's state and the end
    // of the log (where an attempt stalled or failed), its last lines up to
    // about 800 bytes, which QVERIFY2's 1024-byte message also keeps whole.
    QString failure_log(const QString& what)
    {
        const QStringList lines = window->log_lines();
        qInfo("%s; the whole log:\n%s", qPrintable(what), qPrintable(lines.join('\n')));
        QStringList tail;
        int bytes = 0;
        for (int i = lines.size() - 1; i >= 0 && bytes + lines[i].toUtf8().size() < 800; --i) {
            bytes += lines[i].toUtf8().size() + 1;
            tail.prepend(lines[i]);
        }
        return QString("%1 (light %2, session %3); the log's last %4 of %5 lines:\n%6")
            .arg(what, shown_light(), session_running() ? "running" : "ended")
            .arg(tail.size())
            .arg(lines.size())
            .arg(tail.join('\n'));
    }

    // A profile of the lab's gateway, not saved yet.
    std::unique_ptr<ServerProfile> new_profile(const QString& name)
    {
        auto p = std::make_unique<ServerProfile>(settings.get());
        p->set_profile_name(name);
        p->set_gateway(LabLogin::gateway_from_environment());
        return p;
    }
    // A batch-mode password profile that knows the gateway's key: no questions.
    void save_password_profile(const QString& name, const QString& password, bool disable_udp = false)
    {
        LabLogin login = LabLogin::from_environment();
        login.password = password;
        login.key_sha1 = lab_pin();  // as the env file has it now
        std::unique_ptr<ServerProfile> p = new_profile(name);
        set_lab_login(*p, login);
        p->set_disable_udp(disable_udp);
        p->save();
    }

    void press_connect(const QString& name)
    {
        widget<QComboBox>("comboBox")->setCurrentText(name);
        widget<QPushButton>("connectBtn")->click();
    }
    void press_disconnect() { widget<QPushButton>("disconnectBtn")->click(); }

    // True once the light is green (false when the attempt ended first or
    // `ms` passed).
    bool connect_and_wait(const QString& name, int ms = 60000)
    {
        press_connect(name);
        return wait_until([this] { return light_is("green") || !session_running(); }, ms) &&
               light_is("green");
    }
    // True once the worker has ended and the window shows Disconnected.
    bool wait_session_end(int ms)
    {
        return wait_until([this] { return !session_running() && light_is("red"); }, ms) &&
               widget<QPushButton>("connectBtn")->isEnabled();
    }
    // The lab's gateway still connects (and disconnects again) with a profile
    // that asks nothing: the window is ready for the next attempt.
    bool good_gateway_connects()
    {
        answerer->seen.clear();
        save_password_profile("Good", env("LAB_PASSWORD"));
        if (!connect_and_wait("Good"))
            return false;
        press_disconnect();
        return wait_session_end(30000);
    }

    // Runs the event loop until `done` holds or `ms` pass.
    template <typename Done>
    static bool wait_until(Done done, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    std::unique_ptr<QSettings> settings;
    std::unique_ptr<ModalAnswerer> answerer;
    std::unique_ptr<MainWindow> window;
    QMap<QString, QString> inputs;
    QMap<QString, QMessageBox::StandardButton> boxes;
    // Answers for successive prompts of one title, taken before `inputs`; an
    // empty answer here stands for Cancel.
    QMap<QString, QStringList> sequences;
};

// The libraries as main() sets them up.
inline void init_program()
{
    gnutls_global_init();
    openconnect_init_ssl();
}

// The log line of a batch login the gateway refused.
inline const char* const batch_retry_line =
    "Authentication failed in batch mode, retrying with batch mode disabled";

}  // namespace lab_window

// QVERIFY2 builds its message every time: the log report only on a failure.
// Used in a test class with a LabWindow member `lw_`.
#define VERIFY_OR_REPORT(condition, what)                                                                    \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            QFAIL(qPrintable(lw_->failure_log(what)));                                                       \
    } while (false)

// The window's pictures (Q_INIT_RESOURCE must stand outside any namespace).
inline void register_pictures()
{
    Q_INIT_RESOURCE(images);
}

// What a test program of the window does first, in initTestCase(): false when
// it is not run through e2e-in-lab; else the pictures and the libraries.
inline bool start_lab_program()
{
    if (lab_window::env("LAB_DIR").isEmpty())
        return false;
    register_pictures();
    lab_window::init_program();
    return true;
}
