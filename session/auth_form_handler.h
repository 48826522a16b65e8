#pragma once

#include <QString>

struct oc_auth_form;
struct oc_form_opt;
struct oc_form_opt_select;
class ServerProfile;
class SessionUi;

// Answers the gateway's login forms for one connection attempt: from the
// profile (user name, password, login group) while it has them, otherwise by
// asking the user, whose answers go back into the profile in memory.
//
// The counters decide where answers come from: once the user has been asked
// for a text (or password) field in this attempt, every later field of that
// kind is asked for again; and the saved password answers at most the first
// password field of an attempt, so a second factor is never filled from the
// profile, and only the answer to that first field is kept as the password. (A field the library fills from a one-time-password token has a
// type of its own and is left to the library.)
class AuthFormHandler {
public:
    AuthFormHandler(ServerProfile* profile, SessionUi* ui);

    // One form; returns an OC_FORM_RESULT_* value.
    int process(struct oc_auth_form* form);

    // Forget the attempt (before each new attempt).
    void reset();

    // What the gateway did in this attempt: sent a login form at all; refused
    // the credentials (its form came back with an error, or with a "Login
    // failed" message); was given credentials (a form with a text or password
    // field answered).
    bool form_seen() const { return forms_ > 0; }
    bool login_refused() const { return refused_; }
    bool credentials_given() const { return answered_credentials_; }
    // The user cancelled a question of this attempt.
    bool user_cancelled() const { return cancelled_; }

    int group_chosen = 0;
    int text_field_count = 0;
    int password_field_count = 0;

private:
    int answer_form(struct oc_auth_form* form);
    // Asks until the answer is not empty; false when the user cancelled.
    bool ask_until_answered(const struct oc_form_opt* field, bool hidden, QString& answer);
    // Asks for one of the field's choices by its label and sets the field to
    // that choice's name, also returned in `chosen`. False when the user
    // cancelled or typed something that is no label.
    bool ask_choice(struct oc_form_opt_select* field, QString& chosen);
    // A text or password field; returns an OC_FORM_RESULT_* value.
    int answer_typed(struct oc_form_opt* field);

    ServerProfile* profile_;
    SessionUi* ui_;
    bool saved_password_used_ = false;
    int forms_ = 0;
    bool refused_ = false;
    bool answered_credentials_ = false;
    bool cancelled_ = false;
};
