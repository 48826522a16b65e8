/*
 * Reads the script's log through the platform's own open_log(), adding to whatever the caller's
 * list already holds.
 */
#include "session/routing_script.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

QString RoutingScript::script_path() const
{
    return script_;
}

int RoutingScript::take_log(QStringList& lines, QString& error)
{
    const QString name = log_path();
    QFile file;
    QString reason;
    if (open_log(file, reason) != 0) {
        error = QStringLiteral("Could not open ") + name + QStringLiteral(": ") + reason;
        return -1;
    }
    QTextStream stream(&file);
    while (!stream.atEnd())
        lines.append(stream.readLine());
    // Closed before the removal: Windows refuses to delete a file still open here.
    file.close();
    QFile::remove(name);
    return 0;
}
