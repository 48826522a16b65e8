#include "mainwindow.h"

void MainWindow::on_pushButton_3_clicked()
{
}

void MainWindow::clear_logdialog()
{
}

void MainWindow::close_log_viewer()
{
}
