#include "mainwindow.h"

#include "ui_mainwindow.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QStatusBar>

void MainWindow::append_log(const QString& text, bool notify)
{
    QMutexLocker lock(&log_mutex);
    if (text.isEmpty())
        return;
    // Receivers are queued, so emitting under the lock only posts events.
    if (notify)
        emit log_changed(text);
    log.append(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm ")) + text);
}

QStringList MainWindow::log_lines() const
{
    QMutexLocker lock(&log_mutex);
    return log;
}

void MainWindow::writeProgressBar(QString str)
{
    ui->statusBar->showMessage(str, 20000);
}

void MainWindow::clear_log()
{
    QMutexLocker lock(&log_mutex);
    log = QStringList();
}
