#pragma once

// Answers the password prompt in tests and counts how often it was asked.

#include <QString>

#include "profiles/password_prompt.h"

class PasswordAnswer {
public:
    // `password` is typed; a null QString cancels.
    explicit PasswordAnswer(const QString& password)
    {
        PasswordPrompt::set_answerer([this, password](QWidget*, QString& typed) {
            ++asked;
            typed = password;
            return !password.isNull();
        });
    }
    ~PasswordAnswer() { PasswordPrompt::set_answerer(nullptr); }
    PasswordAnswer(const PasswordAnswer&) = delete;
    PasswordAnswer& operator=(const PasswordAnswer&) = delete;

    int asked = 0;
};
