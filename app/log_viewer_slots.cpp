#include <QPointer>

#include "app/mainwindow.h"
#include "dialogs/logdialog.h"

namespace {
// The open log viewer, null when none is open. GUI thread only.
QPointer<LogDialog> log_viewer;
}  // namespace

void MainWindow::on_pushButton_3_clicked()
{
    if (log_viewer) {
        log_viewer->raise();
        return;
    }

    log_viewer = new LogDialog(log_lines());
    connect(this, &MainWindow::log_changed, log_viewer, &LogDialog::append, Qt::QueuedConnection);
    connect(log_viewer, &LogDialog::clear_log, this, &MainWindow::clear_log, Qt::QueuedConnection);
    connect(log_viewer, &LogDialog::clear_logdialog, this, &MainWindow::clear_logdialog,
            Qt::DirectConnection);
    // A dismissed viewer is never shown again.
    connect(log_viewer, &QDialog::finished, log_viewer, &QObject::deleteLater);

    log_viewer->show();
    log_viewer->raise();
    log_viewer->activateWindow();
}

void MainWindow::clear_logdialog()
{
    log_viewer = nullptr;
}

void MainWindow::close_log_viewer()
{
    if (!log_viewer)
        return;
    log_viewer->close();
    log_viewer = nullptr;
}
