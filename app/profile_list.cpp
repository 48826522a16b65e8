#include "app/mainwindow.h"

#include "dialogs/editdialog.h"
#include "dialogs/message_box.h"
#include "profiles/server_profile.h"
#include "dialogs/ui_mainwindow.h"

#include <QAbstractItemView>

void MainWindow::reload_profiles()
{
    ui->comboBox->clear();
    ui->comboBox->clearEditText();
    // The first name added becomes the current item. A long name is cut in
    // the list; its tooltip holds it whole.
    for (const QString& name : list_profiles(settings)) {
        ui->comboBox->addItem(name);
        ui->comboBox->setItemData(ui->comboBox->count() - 1, name, Qt::ToolTipRole);
    }
}

bool MainWindow::profile_in_use(const QString& name) const
{
    return session_watcher.isRunning() && name == session_profile;
}

QString MainWindow::profile_in_use_text()
{
    return tr("The connection uses this profile; disconnect first");
}

void MainWindow::update_profile_buttons()
{
    const QString name = ui->comboBox->currentText();
    ui->comboBox->setToolTip(name);
    // The running session saves its profile; editing or removing it meanwhile
    // would fight those saves.
    const bool in_use = profile_in_use(name);
    const QString busy = profile_in_use_text();
    ui->toolButton->setEnabled(!in_use);
    ui->toolButton->setToolTip(in_use ? busy : tr("Edit the profile named in the box, or create it"));
    ui->toolButton_2->setEnabled(!in_use);
    ui->toolButton_2->setToolTip(in_use ? busy : tr("Delete the profile named in the box"));
}

void MainWindow::on_toolButton_clicked()
{
    if (profile_in_use(ui->comboBox->currentText()))
        return;
    EditDialog editor(ui->comboBox->currentText(), settings);
    // Nor may another profile be saved under its name.
    editor.refuse_names([this](const QString& name) { return profile_in_use(name); }, profile_in_use_text());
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
    if (name.isEmpty() || profile_in_use(name))
        return;
    if (!MessageBox::confirm(tr("Are you sure you want to remove ") + name + QStringLiteral("?"), tr("Remove")))
        return;
    remove_profile(settings, name);
    reload_profiles();
}
