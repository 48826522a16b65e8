#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "session/routing_script.h"

// The library runs `cscript.exe "<command>"` in its own working folder, so the
// script is named by its full path: vpnc-script.js beside the program.
RoutingScript::RoutingScript(const QString& script)
    : script_(QDir::toNativeSeparators(script.isEmpty() ? QCoreApplication::applicationDirPath() +
                                                              QStringLiteral("/vpnc-script.js")
                                                        : script))
{
}

QString RoutingScript::log_path() const
{
    return QDir::tempPath() + QStringLiteral("/vpnc.log");
}

QByteArray RoutingScript::command() const
{
    return script_.toUtf8();
}

int RoutingScript::check(QString& error) const
{
    if (!QFileInfo(script_).isFile()) {
        error = QStringLiteral("Routing script missing: ") + script_;
        return -1;
    }
    return 0;
}

int RoutingScript::open_log(QFile& file, QString& reason) const
{
    file.setFileName(log_path());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        reason = file.errorString();
        return -1;
    }
    return 0;
}
