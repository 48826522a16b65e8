#include "session/my_cert_msg_box.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "session/certificate_details_dialog.h"
#include "dialogs/message_box.h"
#include "session/post_question.h"

MyCertMsgBox::MyCertMsgBox(QWidget* parent, const QString& text, const QString& informative_text,
                           const QString& accept_caption, const QString& details)
    : parent_window(parent), text(text), informative_text(informative_text),
      accept_caption(accept_caption), details(details)
{
}

void MyCertMsgBox::show()
{
    post_question(this, gate);
}

bool MyCertMsgBox::result() const
{
    return answer;
}

bool MyCertMsgBox::event(QEvent* event)
{
    if (!is_question(event))
        return QObject::event(event);
    return answer_question(gate, answer, [this] {
        QMessageBox box(parent_window);
        box.setText(text);
        box.setInformativeText(informative_text);
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Help);
        box.setDefaultButton(QMessageBox::Cancel);
        box.button(QMessageBox::Ok)->setText(accept_caption);
        box.button(QMessageBox::Help)->setText(tr("View certificate"));
        int choice;
        while ((choice = MessageBox::exec(box)) == QMessageBox::Help) {
            CertificateDetailsDialog details_window(parent_window, details);
            details_window.exec();
        }
        return choice == QMessageBox::Ok;
    });
}
