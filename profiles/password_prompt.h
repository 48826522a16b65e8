#pragma once

#include <QString>
#include <functional>

class QWidget;

// The modal prompt for a key file's or a PKCS #12 bundle's password: title "This
// file requires a password", label "Please enter your password", hidden echo.
// Must run on the GUI thread.
class PasswordPrompt {
public:
    using Answerer = std::function<bool(QWidget *window, QString &password)>;

    // Returns false when the user cancels; `password` holds what was typed.
    static bool ask(QWidget *window, QString &password);

    // Tests answer the prompt in place of the dialog; an empty function restores it.
    static void set_answerer(Answerer answerer);
};
