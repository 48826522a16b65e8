#include "profiles/password_prompt.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>

namespace {

PasswordPrompt::Answerer &answerer()
{
    static PasswordPrompt::Answerer instance;
    return instance;
}

} // namespace

bool PasswordPrompt::ask(QWidget *window, QString &password)
{
    if (answerer())
        return answerer()(window, password);
    bool ok = false;
    password = QInputDialog::getText(window,
                                     QCoreApplication::translate("PasswordPrompt", "This file requires a password"),
                                     QCoreApplication::translate("PasswordPrompt", "Please enter your password"),
                                     QLineEdit::Password, QString(), &ok);
    return ok;
}

void PasswordPrompt::set_answerer(Answerer a)
{
    answerer() = std::move(a);
}
