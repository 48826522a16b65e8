#include "session/routing_script.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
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
        QDir::cleanPath(program_dir + QStringLiteral(HALVEX_LIBEXEC_FROM_BIN "/") + QLatin1String(script_name)),
    };
    for (const QString& place : places) {
        if (QFileInfo(place).isFile())
            return place;
    }
    return places.last();
}
#endif

void read_lines(QFile& file, QStringList& lines)
{
    QTextStream stream(&file);
    while (!stream.atEnd())
        lines.append(stream.readLine());
}

}  // namespace

#ifndef _WIN32

RoutingScript::RoutingScript(const QString& script)
    : log_dir(QDir::tempPath() + QStringLiteral("/halvex-vpn-XXXXXX")),
      script(script.isEmpty() ? find_script() : script)
{
}

QString RoutingScript::log_path() const
{
    return log_dir.filePath(QStringLiteral("vpnc.log"));
}

QString RoutingScript::script_path() const
{
    return script;
}

QByteArray RoutingScript::command() const
{
    return "HALVEX_VPNC_LOG=" + shell_quoted(log_path()) + " exec "
           + shell_quoted(script);
}

int RoutingScript::check(QString& error) const
{
    if (!log_dir.isValid()) {
        error = QStringLiteral("Could not create a folder for the routing script's log: ")
                + log_dir.errorString();
        return -1;
    }
    const QFileInfo info(script);
    if (!info.isFile() || !info.isExecutable()) {
        error = QStringLiteral("Routing script missing or not executable: ") + script;
        return -1;
    }
    return 0;
}

int RoutingScript::take_log(QStringList& lines, QString& error)
{
    const QString name = log_path();
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const QString reason = qt_error_string(errno);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        error = QStringLiteral("Could not open ") + name + QStringLiteral(": ")
                + (fd < 0 ? reason : file.errorString());
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    read_lines(file, lines);
    file.close();
    QFile::remove(name);
    return 0;
}

#else

// The library runs `cscript.exe "<command>"` in its own working folder, so the
// script is named by its full path: vpnc-script.js beside the program.
RoutingScript::RoutingScript(const QString& script)
    : script(QDir::toNativeSeparators(
          script.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/vpnc-script.js")
                           : script))
{
}

QString RoutingScript::log_path() const
{
    return QDir::tempPath() + QStringLiteral("/vpnc.log");
}

QString RoutingScript::script_path() const
{
    return script;
}

QByteArray RoutingScript::command() const
{
    return script.toUtf8();
}

int RoutingScript::check(QString& error) const
{
    if (!QFileInfo(script).isFile()) {
        error = QStringLiteral("Routing script missing: ") + script;
        return -1;
    }
    return 0;
}

int RoutingScript::take_log(QStringList& lines, QString& error)
{
    QFile file(QDir::tempPath() + QStringLiteral("/vpnc.log"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        file.setFileName(QDir::tempPath() + QStringLiteral("\\vpnc.log"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            error = QStringLiteral("Could not open ") + file.fileName() + QStringLiteral(": ")
                    + file.errorString();
            return -1;
        }
    }
    read_lines(file, lines);
    file.close();
    file.remove();
    return 0;
}

#endif
