/*
 * Asks the user for one value while the worker that wants it sleeps. show() hands the object to
 * post_question(), event() then runs the dialog on the GUI thread, and result() may be read once
 * show() has returned.
 */
#include "session/my_input_dialog.h"

#include <QInputDialog>

#include "session/post_question.h"

MyInputDialog::MyInputDialog(QWidget* parent, const QString& title, const QString& label,
                             QLineEdit::EchoMode echo)
    : list_mode_(false), parent_window_(parent), title_(title), label_(label), echo_mode_(echo)
{
}

MyInputDialog::MyInputDialog(QWidget* parent, const QString& title, const QString& label,
                             const QStringList& items)
    : list_mode_(true),
      parent_window_(parent),
      title_(title),
      label_(label),
      items_(items),
      echo_mode_(QLineEdit::Normal)
{
}

void MyInputDialog::show()
{
    post_question(this, gate_);
}

bool MyInputDialog::result(QString& text)
{
    text = answer_text_;
    return answer_;
}

bool MyInputDialog::event(QEvent* event)
{
    if (!is_question(event))
        return QObject::event(event);
    // The text is stored before answer_question() releases the gate, so the worker wakes to a
    // complete answer.
    return answer_question(gate_, answer_, [this] {
        bool ok = false;
        if (list_mode_)
            answer_text_ = QInputDialog::getItem(parent_window_, title_, label_, items_, 0, true, &ok);
        else
            answer_text_ = QInputDialog::getText(parent_window_, title_, label_, echo_mode_, QString(), &ok);
        return ok;
    });
}
