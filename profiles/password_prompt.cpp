/*
 * Forwards password requests to one program-wide callable; until one is set, asking fails and
 * leaves the password empty.
 */
#include "profiles/password_prompt.h"

namespace {

PasswordPrompt::Answerer& answerer()
{
    static PasswordPrompt::Answerer instance;
    return instance;
}

}  // namespace

bool PasswordPrompt::ask(QWidget* window, QString& password)
{
    password.clear();
    if (!answerer())
        return false;
    return answerer()(window, password);
}

void PasswordPrompt::set_answerer(Answerer a)
{
    answerer() = std::move(a);
}
