#include "session/auth_form_handler.h"

#include "profiles/server_profile.h"
#include "session/openconnect_api.h"
#include "session/session_ui.h"

namespace {

// The library's form texts are UTF-8 (as the gateway sent them); null reads as empty.
QString library_text(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Field names are matched the way the gateway spells them, ignoring ASCII case only.
bool name_is(const char* name, const char* expected)
{
    if (!name)
        return false;
    for (; *name && *expected; ++name, ++expected) {
        char a = *name, b = *expected;
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return *name == *expected;
}

// ocserv's way of refusing a password: the same form again, with this message.
bool says_login_failed(const char* message)
{
    static const char prefix[] = "Login failed";
    return message && qstrnicmp(message, prefix, sizeof prefix - 1) == 0;
}

void set_value(struct oc_form_opt* field, const QString& value)
{
    openconnect_set_option_value(field, value.toUtf8().constData());
}

bool has_choice_named(const struct oc_form_opt_select* field, const QString& name)
{
    for (int i = 0; i < field->nr_choices; ++i) {
        if (library_text(field->choices[i]->name) == name)
            return true;
    }
    return false;
}

// What a text field and a password field differ in, apart from the
// password's second factor (answer_typed).
struct TypedField {
    const char* log_prefix;
    const char* profile_field;  // the name of the field the profile's value answers
    QString (ServerProfile::*saved)() const;
    void (ServerProfile::*keep)(const QString&);
};

const TypedField text_field{"Text form: ", "username", &ServerProfile::username,
                            &ServerProfile::set_username};
const TypedField password_field{"Password form: ", "password", &ServerProfile::password,
                                &ServerProfile::set_password};

}  // namespace

AuthFormHandler::AuthFormHandler(ServerProfile* profile, SessionUi* ui) : profile_(profile), ui_(ui) {}

void AuthFormHandler::reset()
{
    group_chosen = 0;
    text_field_count = 0;
    password_field_count = 0;
    saved_password_used_ = false;
    forms_ = 0;
    refused_ = false;
    answered_credentials_ = false;
    cancelled_ = false;
}

bool AuthFormHandler::ask_until_answered(const struct oc_form_opt* field, bool hidden, QString& answer)
{
    do {
        answer.clear();
        if (!ui_->ask_text(library_text(field->name), library_text(field->label), hidden, answer))
            return false;
    } while (answer.isEmpty());
    return true;
}

bool AuthFormHandler::ask_choice(struct oc_form_opt_select* field, QString& chosen)
{
    QStringList names, labels;
    for (int i = 0; i < field->nr_choices; ++i) {
        names.append(library_text(field->choices[i]->name));
        labels.append(library_text(field->choices[i]->label));
    }
    QString answer;
    if (!ui_->ask_item(library_text(field->form.name), library_text(field->form.label), labels, answer))
        return false;
    const int index = labels.indexOf(answer);
    if (index < 0)
        return false;
    chosen = names[index];
    set_value(&field->form, chosen);
    return true;
}

int AuthFormHandler::answer_typed(struct oc_form_opt* field)
{
    const bool hidden = field->type == OC_FORM_OPT_PASSWORD;
    const TypedField& kind = hidden ? password_field : text_field;
    int& prompted = hidden ? password_field_count : text_field_count;
    ui_->log(QLatin1String(kind.log_prefix) + library_text(field->name));
    const bool named = name_is(field->name, kind.profile_field);
    // The saved password answers one field of an attempt, and only an answer
    // there replaces it: a later password field is a second factor (a
    // one-time code). The saved user name has no such limit.
    const bool first = prompted == 0 && !(hidden && saved_password_used_);
    const QString saved = (profile_->*kind.saved)();
    if (first && named && !saved.isEmpty()) {
        set_value(field, saved);
        saved_password_used_ = saved_password_used_ || hidden;
        answered_credentials_ = true;
        return OC_FORM_RESULT_OK;
    }
    QString answer;
    if (!ask_until_answered(field, hidden, answer))
        return OC_FORM_RESULT_CANCELLED;
    if (named && (first || !hidden))
        (profile_->*kind.keep)(answer);
    set_value(field, answer);
    ++prompted;
    answered_credentials_ = true;
    return OC_FORM_RESULT_OK;
}

int AuthFormHandler::process(struct oc_auth_form* form)
{
    ++forms_;
    const int result = answer_form(form);
    if (result == OC_FORM_RESULT_CANCELLED)
        cancelled_ = true;
    return result;
}

int AuthFormHandler::answer_form(struct oc_auth_form* form)
{
    if (form->banner)
        ui_->log(library_text(form->banner));
    if (form->message)
        ui_->log(library_text(form->message));
    if (form->error) {
        ui_->log(library_text(form->error));
        refused_ = true;
        return OC_FORM_RESULT_ERR;
    }
    if (says_login_failed(form->message)) {
        refused_ = true;
        // The saved password was wrong: end the attempt rather than send it
        // again (a second refusal at the gateway) or ask for it here; the
        // session decides whether to try again without it.
        if (saved_password_used_)
            return OC_FORM_RESULT_ERR;
    }

    if (struct oc_form_opt_select* group = form->authgroup_opt) {
        if (has_choice_named(group, profile_->group_name())) {
            set_value(&group->form, profile_->group_name());
        } else {
            QString chosen;
            if (!ask_choice(group, chosen))
                return OC_FORM_RESULT_CANCELLED;
            ui_->log(QStringLiteral("Saving group: ") + chosen);
            profile_->set_group_name(chosen);
        }
        if (!group_chosen) {
            group_chosen = 1;
            return OC_FORM_RESULT_NEWGROUP;
        }
    }

    for (struct oc_form_opt* field = form->opts; field; field = field->next) {
        if (field->flags & OC_FORM_OPT_IGNORE)
            continue;
        switch (field->type) {
        case OC_FORM_OPT_SELECT: {
            ui_->log(QStringLiteral("Select form: ") + library_text(field->name));
            if (form->authgroup_opt && field == &form->authgroup_opt->form)
                break;
            QString chosen;
            if (!ask_choice(reinterpret_cast<struct oc_form_opt_select*>(field), chosen))
                return OC_FORM_RESULT_CANCELLED;
            break;
        }
        case OC_FORM_OPT_TEXT:
        case OC_FORM_OPT_PASSWORD: {
            const int result = answer_typed(field);
            if (result != OC_FORM_RESULT_OK)
                return result;
            break;
        }
        default:
            ui_->log(QStringLiteral("unknown type ") + QString::number(field->type));
            break;
        }
    }
    return OC_FORM_RESULT_OK;
}
