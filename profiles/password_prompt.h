#pragma once

#include <functional>

#include <QString>

class QWidget;

// The question for a key file's or a PKCS #12 bundle's password. Who answers is
// set from outside: the program installs its modal box (dialogs/password_dialog.h)
// at start, tests answer in its place. Must run on the GUI thread.
class PasswordPrompt {
public:
    using Answerer = std::function<bool(QWidget* window, QString& password)>;

    // Returns false when the user cancels, or when nobody answers the prompt;
    // `password` holds what was typed.
    static bool ask(QWidget* window, QString& password);

    // An empty function leaves the prompt unanswered (cancelled).
    static void set_answerer(Answerer answerer);
};
