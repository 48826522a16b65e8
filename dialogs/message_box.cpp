#include "dialogs/message_box.h"

#include <QAbstractButton>
#include <QPushButton>

namespace {
// GUI thread only, like the boxes themselves.
QList<QMessageBox::StandardButton> preset_answers;
QList<MessageBox::Record> seen;
}  // namespace

int MessageBox::exec(QMessageBox& box)
{
    Record record;
    record.title = box.windowTitle();
    record.text = box.text();
    record.informative_text = box.informativeText();
    record.icon = box.icon();
    record.buttons = box.standardButtons();
    if (QPushButton* def = box.defaultButton())
        record.default_button = box.standardButton(def);
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        record.ok_text = ok->text();
    seen.append(record);

    if (!preset_answers.isEmpty())
        return preset_answers.takeFirst();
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
    box.button(QMessageBox::Ok)->setText(action);
    return exec(box) == QMessageBox::Ok;
}

void MessageBox::set_next_answer(QMessageBox::StandardButton answer)
{
    preset_answers.append(answer);
}

QList<MessageBox::Record> MessageBox::records()
{
    return seen;
}

void MessageBox::reset()
{
    preset_answers.clear();
    seen.clear();
}
