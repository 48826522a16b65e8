#pragma once

#include <QString>

struct oc_auth_form;
struct oc_form_opt;
class ServerProfile;
class SessionUi;

// Answers the gateway's login forms for one connection attempt: from the
// profile (user name, password, login group) while it has them, otherwise by
// asking the user, whose answers go back into the profile in memory.
//
// The counters decide where answers come from: once the user has been asked
// for a text (or password) field in this attempt, every later field of that
// kind is asked for again, so a second factor is never filled from the profile.
class AuthFormHandler {
public:
    AuthFormHandler(ServerProfile* profile, SessionUi* ui);

    // One form; returns an OC_FORM_RESULT_* value.
    int process(struct oc_auth_form* form);

    // Forget the attempt (before a retry without the saved credentials).
    void reset();

    int group_chosen = 0;
    int text_field_count = 0;
    int password_field_count = 0;

private:
    // Asks until the answer is not empty; false when the user cancelled.
    bool ask_until_answered(const struct oc_form_opt* field, bool hidden, QString& answer);

    ServerProfile* profile;
    SessionUi* ui;
};
