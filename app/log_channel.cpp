#include <QDateTime>
#include <QMutexLocker>
#include <QStatusBar>

#include "app/mainwindow.h"
#include "dialogs/ui_mainwindow.h"

namespace {

// "yyyy-MM-dd hh:mm " in local time. Converting to local time is costly and
// the text changes once a minute, so each thread keeps the last one it made.
// (Local minutes start with UTC minutes: zone offsets are whole minutes.)
QString timestamp()
{
    thread_local qint64 cached_minute = -1;
    thread_local QString cached;
    const qint64 minute = QDateTime::currentMSecsSinceEpoch() / 60000;
    if (minute != cached_minute) {
        cached = QDateTime::fromMSecsSinceEpoch(minute * 60000).toString(QStringLiteral("yyyy-MM-dd hh:mm "));
        cached_minute = minute;
    }
    return cached;
}

}  // namespace

void MainWindow::append_log(const QString& text, bool notify)
{
    QMutexLocker lock(&log_mutex_);
    if (text.isEmpty())
        return;
    // Receivers are queued, so emitting under the lock only posts events.
    if (notify)
        emit log_changed(text);
    log_.append(timestamp() + text);
}

QStringList MainWindow::log_lines() const
{
    QMutexLocker lock(&log_mutex_);
    return log_;
}

void MainWindow::set_disconnect_reason(const QString& reason)
{
    QMutexLocker lock(&log_mutex_);
    disconnect_reason_ = reason;
}

void MainWindow::writeProgressBar(QString str)
{
    ui_->statusBar->showMessage(str, 20000);
}

void MainWindow::clear_log()
{
    QMutexLocker lock(&log_mutex_);
    log_ = QStringList();
}
