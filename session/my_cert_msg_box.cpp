/*
 * Asks the user to accept or refuse in a message box and keeps the answer. show() posts the
 * question with the gate, event() runs the box when the question arrives, and result() reads what
 * was stored.
 */
#include "session/my_cert_msg_box.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "dialogs/message_box.h"
#include "session/certificate_details_dialog.h"
#include "session/post_question.h"

MyCertMsgBox::MyCertMsgBox(QWidget* parent, const QString& text, const QString& informative_text,
                           const QString& accept_caption, const QString& details)
    : parent_window_(parent),
      text_(text),
      informative_text_(informative_text),
      accept_caption_(accept_caption),
      details_(details)
{
}

void MyCertMsgBox::show()
{
    post_question(this, gate_);
}

bool MyCertMsgBox::result() const
{
    return answer_;
}

bool MyCertMsgBox::event(QEvent* event)
{
    if (!is_question(event))
        return QObject::event(event);
    return answer_question(gate_, answer_, [this] {
        QMessageBox box(parent_window_);
        box.setText(text_);
        box.setInformativeText(informative_text_);
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Help);
        // Enter refuses by default, so accepting takes a deliberate choice.
        box.setDefaultButton(QMessageBox::Cancel);
        box.button(QMessageBox::Ok)->setText(accept_caption_);
        box.button(QMessageBox::Help)->setText(tr("View certificate"));
        int choice;
        // Help ends the box like the other buttons, so the loop shows the details and then asks
        // again until another choice is made.
        while ((choice = MessageBox::exec(box)) == QMessageBox::Help) {
            CertificateDetailsDialog details_window(parent_window_, details_);
            details_window.exec();
        }
        return choice == QMessageBox::Ok;
    });
}
