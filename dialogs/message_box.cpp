/*
 * Copies a box's look into a record before anything is shown, then lets a preset answer stand in
 * for running it; the two helpers build their boxes and go through the same exec().
 */
#include "dialogs/message_box.h"

#include <QAbstractButton>
#include <QPushButton>

int MessageBox::exec(QMessageBox& box)
{
    Record record;
    record.title = box.windowTitle();
    record.text = box.text();
    record.informative_text = box.informativeText();
    record.icon = box.icon();
    record.buttons = box.standardButtons();
    // Null when no default was set; the record then keeps NoButton.
    if (QPushButton* def = box.defaultButton())
        record.default_button = box.standardButton(def);
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        record.ok_text = ok->text();
    QMessageBox::StandardButton answer;
    if (take_preset_answer(record, answer))
        return answer;
    return box.exec();
}

int MessageBox::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    return exec(box);
}

bool MessageBox::confirm(const QString& text, const QString& action)
{
    QMessageBox box;
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    // button() finds Ok only once the standard buttons are set; before that it would return null.
    box.button(QMessageBox::Ok)->setText(action);
    return exec(box) == QMessageBox::Ok;
}
