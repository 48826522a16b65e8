/*
 * Asks for a password with Qt's input box and registers itself as PasswordPrompt's answerer.
 */
#include "dialogs/password_dialog.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>

#include "profiles/password_prompt.h"

bool ask_password_dialog(QWidget* window, QString& password)
{
    bool ok = false;
    password = QInputDialog::getText(
        window, QCoreApplication::translate("PasswordPrompt", "This file requires a password"),
        QCoreApplication::translate("PasswordPrompt", "Please enter your password"), QLineEdit::Password,
        QString(), &ok);
    // A cancel leaves `password` empty, as an empty entry does; only `ok` tells them apart.
    return ok;
}

void install_password_dialog()
{
    PasswordPrompt::set_answerer(ask_password_dialog);
}
