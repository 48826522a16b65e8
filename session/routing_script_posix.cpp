#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "session/routing_script.h"

namespace {

const char script_name[] = "halvex-vpnc-script";

// Quoted for /bin/sh: inside single quotes only the quote itself needs care.
QByteArray shell_quoted(const QString& text)
{
    QByteArray quoted = QFile::encodeName(text);
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

QString find_script()
{
    // Beside the program in the build tree; in the installed libexec folder,
    // taken relative to the program's own folder.
    const QString program_dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QStringList places = {
        program_dir + QLatin1String(script_name),
        QDir::cleanPath(program_dir + QStringLiteral(HALVEX_LIBEXEC_FROM_BIN "/") +
                        QLatin1String(script_name)),
    };
    for (const QString& place : places) {
        if (QFileInfo(place).isFile())
            return place;
    }
    return places.last();
}

}  // namespace

RoutingScript::RoutingScript(const QString& script)
    : log_dir_(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/halvex-vpn-XXXXXX"))),
      script_(script.isEmpty() ? find_script() : script)
{
}

QString RoutingScript::log_path() const
{
    return log_dir_->filePath(QStringLiteral("vpnc.log"));
}

QByteArray RoutingScript::command() const
{
    return "HALVEX_VPNC_LOG=" + shell_quoted(log_path()) + " exec " + shell_quoted(script_);
}

int RoutingScript::check(QString& error) const
{
    if (!log_dir_->isValid()) {
        error = QStringLiteral("Could not create a folder for the routing script's log: ") +
                log_dir_->errorString();
        return -1;
    }
    const QFileInfo info(script_);
    if (!info.isFile() || !info.isExecutable()) {
        error = QStringLiteral("Routing script missing or not executable: ") + script_;
        return -1;
    }
    return 0;
}

// Opened without following a symlink: the log's folder is this session's own,
// but a link planted there must not put another file into the program's log.
// Only a regular file is read (a folder reads without end, a pipe waits for a
// writer; the open itself does not wait).
int RoutingScript::open_log(QFile& file, QString& reason) const
{
    const int fd =
        ::open(QFile::encodeName(log_path()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = qt_error_string(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = QStringLiteral("not a regular file");
        ::close(fd);
        return -1;
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        reason = file.errorString();
        ::close(fd);
        return -1;
    }
    return 0;
}
