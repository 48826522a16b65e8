#include "mainwindow.h"

void MainWindow::reload_profiles()
{
}

void MainWindow::on_toolButton_clicked()
{
}

void MainWindow::on_toolButton_2_clicked()
{
}
