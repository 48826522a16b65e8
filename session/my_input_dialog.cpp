#include "session/my_input_dialog.h"

#include <QInputDialog>

#include "session/post_question.h"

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
    post_question(this, gate);
}

bool MyInputDialog::result(QString& text)
{
    text = answer_text;
    return answer;
}

bool MyInputDialog::event(QEvent* event)
{
    if (!is_question(event))
        return QObject::event(event);
    return answer_question(gate, answer, [this] {
        bool ok = false;
        if (list_mode)
            answer_text = QInputDialog::getItem(parent_window, title, label, items, 0, true, &ok);
        else
            answer_text = QInputDialog::getText(parent_window, title, label, echo_mode, QString(), &ok);
        return ok;
    });
}
