#include <QAbstractItemView>

#include "app/mainwindow.h"
#include "dialogs/editdialog.h"
#include "dialogs/message_box.h"
#include "dialogs/ui_mainwindow.h"
#include "profiles/server_profile.h"

void MainWindow::reload_profiles()
{
    ui_->comboBox->clear();
    ui_->comboBox->clearEditText();
    // The first name added becomes the current item. A long name is cut in
    // the list; its tooltip holds it whole.
    for (const QString& name : list_profiles(settings_)) {
        ui_->comboBox->addItem(name);
        ui_->comboBox->setItemData(ui_->comboBox->count() - 1, name, Qt::ToolTipRole);
    }
}

bool MainWindow::profile_in_use(const QString& name) const
{
    return session_watcher_.isRunning() && name == session_profile_;
}

QString MainWindow::profile_in_use_text()
{
    return tr("The connection uses this profile; disconnect first");
}

void MainWindow::update_profile_buttons()
{
    const QString name = ui_->comboBox->currentText();
    ui_->comboBox->setToolTip(name);
    // The running session saves its profile; editing or removing it meanwhile
    // would fight those saves.
    const bool in_use = profile_in_use(name);
    const QString busy = profile_in_use_text();
    ui_->toolButton->setEnabled(!in_use);
    ui_->toolButton->setToolTip(in_use ? busy : tr("Edit the profile named in the box, or create it"));
    ui_->toolButton_2->setEnabled(!in_use);
    ui_->toolButton_2->setToolTip(in_use ? busy : tr("Delete the profile named in the box"));
}

void MainWindow::on_toolButton_clicked()
{
    if (profile_in_use(ui_->comboBox->currentText()))
        return;
    EditDialog editor(ui_->comboBox->currentText(), settings_);
    // Nor may another profile be saved under its name.
    editor.refuse_names([this](const QString& name) { return profile_in_use(name); }, profile_in_use_text());
    editor.exec();

    // Restored by position: a new name may shift the list.
    const int index = ui_->comboBox->currentIndex();
    reload_profiles();
    if (index >= 0 && index < ui_->comboBox->count())
        ui_->comboBox->setCurrentIndex(index);
}

void MainWindow::on_toolButton_2_clicked()
{
    const QString name = ui_->comboBox->currentText();
    if (name.isEmpty() || profile_in_use(name))
        return;
    if (!MessageBox::confirm(tr("Are you sure you want to remove ") + name + QStringLiteral("?"),
                             tr("Remove")))
        return;
    remove_profile(settings_, name);
    reload_profiles();
}
