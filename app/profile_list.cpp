#include "mainwindow.h"

#include "editdialog.h"
#include "message_box.h"
#include "server_profile.h"
#include "ui_mainwindow.h"

void MainWindow::reload_profiles()
{
    ui->comboBox->clear();
    ui->comboBox->clearEditText();
    // The first name added becomes the current item.
    for (const QString& name : list_profiles(settings))
        ui->comboBox->addItem(name);
}

void MainWindow::on_toolButton_clicked()
{
    EditDialog editor(ui->comboBox->currentText(), settings);
    editor.exec();

    // Restored by position: a new name may shift the list.
    const int index = ui->comboBox->currentIndex();
    reload_profiles();
    if (index >= 0 && index < ui->comboBox->count())
        ui->comboBox->setCurrentIndex(index);
}

void MainWindow::on_toolButton_2_clicked()
{
    const QString name = ui->comboBox->currentText();
    if (name.isEmpty())
        return;
    if (!MessageBox::confirm(tr("Are you sure you want to remove ") + name + QStringLiteral("?"), tr("Remove")))
        return;
    remove_profile(settings, name);
    reload_profiles();
}
