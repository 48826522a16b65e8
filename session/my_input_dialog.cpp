#include "my_input_dialog.h"

#include <QEvent>
#include <QInputDialog>

MyInputDialog::MyInputDialog(QWidget* parent, const QString& title, const QString& label,
                             QLineEdit::EchoMode echo)
    : list_mode(false), parent_window(parent), title(title), label(label), echo_mode(echo)
{
}

MyInputDialog::MyInputDialog(QWidget* parent, const QString& title, const QString& label,
                             const QStringList& items)
    : list_mode(true), parent_window(parent), title(title), label(label), items(items),
      echo_mode(QLineEdit::Normal)
{
}

void MyInputDialog::show()
{
    if (!gate.post_and_wait(this, parent_window))
        answer = false;
}

bool MyInputDialog::result(QString& text)
{
    text = answer_text;
    return answer;
}

bool MyInputDialog::event(QEvent* event)
{
    if (event->type() != QEvent::User)
        return false;
    if (!gate.take())
        return true;
    if (list_mode)
        answer_text = QInputDialog::getItem(parent_window, title, label, items, 0, true, &answer);
    else
        answer_text = QInputDialog::getText(parent_window, title, label, echo_mode, QString(), &answer);
    const bool handled = answer;
    gate.open();
    return handled;
}
