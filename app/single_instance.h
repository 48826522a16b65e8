#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

// One running program per user. The first start holds a lock file in the
// user's runtime folder and listens on a local socket beside it; a later start
// finds the lock taken, asks the running program to come to the front and
// ends, so that there is never a second tray icon or a second session.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `folder` holds the lock and the socket; by default the user's runtime folder.
    explicit SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);

    // True when this process is the one to run (it then listens for later
    // starts); also when the lock cannot be used at all, rather than refuse
    // to start. False when another instance runs: it was asked to come to the
    // front, and this process should end.
    bool claim();

signals:
    // A later start asked this instance to show its window.
    void activation_requested();

private:
    QLockFile lock_;
    QLocalServer server_;
    QString name_;
};
