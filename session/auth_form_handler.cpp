#include "session/auth_form_handler.h"

#include "session/openconnect_api.h"

#include "profiles/server_profile.h"
#include "session/session_ui.h"

namespace {

QString latin1(const char* text)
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

void choices_of(const struct oc_form_opt_select* field, QStringList& names, QStringList& labels)
{
    for (int i = 0; i < field->nr_choices; ++i) {
        names.append(latin1(field->choices[i]->name));
        labels.append(latin1(field->choices[i]->label));
    }
}

}  // namespace

AuthFormHandler::AuthFormHandler(ServerProfile* profile, SessionUi* ui) : profile(profile), ui(ui) {}

void AuthFormHandler::reset()
{
    group_chosen = 0;
    text_field_count = 0;
    password_field_count = 0;
    saved_password_used = false;
    forms = 0;
    refused = false;
    answered_credentials = false;
    cancelled = false;
}

bool AuthFormHandler::ask_until_answered(const struct oc_form_opt* field, bool hidden, QString& answer)
{
    do {
        answer.clear();
        if (!ui->ask_text(latin1(field->name), latin1(field->label), hidden, answer))
            return false;
    } while (answer.isEmpty());
    return true;
}

int AuthFormHandler::process(struct oc_auth_form* form)
{
    ++forms;
    const int result = answer_form(form);
    if (result == OC_FORM_RESULT_CANCELLED)
        cancelled = true;
    return result;
}

int AuthFormHandler::answer_form(struct oc_auth_form* form)
{
    if (form->banner)
        ui->log(latin1(form->banner));
    if (form->message)
        ui->log(latin1(form->message));
    if (form->error) {
        ui->log(latin1(form->error));
        refused = true;
        return OC_FORM_RESULT_ERR;
    }
    if (says_login_failed(form->message)) {
        refused = true;
        // The saved password was wrong: end the attempt rather than send it
        // again (a second refusal at the gateway) or ask for it here; the
        // session decides whether to try again without it.
        if (saved_password_used)
            return OC_FORM_RESULT_ERR;
    }

    if (struct oc_form_opt_select* group = form->authgroup_opt) {
        QStringList names, labels;
        choices_of(group, names, labels);
        if (names.contains(profile->group_name())) {
            set_value(&group->form, profile->group_name());
        } else {
            QString answer;
            if (!ui->ask_item(latin1(group->form.name), latin1(group->form.label), labels, answer))
                return OC_FORM_RESULT_CANCELLED;
            const int chosen = labels.indexOf(answer);
            if (chosen < 0)
                return OC_FORM_RESULT_CANCELLED;
            set_value(&group->form, names[chosen]);
            ui->log(QStringLiteral("Saving group: ") + names[chosen]);
            profile->set_group_name(names[chosen]);
        }
        if (!group_chosen) {
            group_chosen = 1;
            return OC_FORM_RESULT_NEWGROUP;
        }
    }

    for (struct oc_form_opt* field = form->opts; field; field = field->next) {
        if (field->flags & OC_FORM_OPT_IGNORE)
            continue;
        QString answer;
        switch (field->type) {
        case OC_FORM_OPT_SELECT: {
            ui->log(QStringLiteral("Select form: ") + latin1(field->name));
            if (form->authgroup_opt && field == &form->authgroup_opt->form)
                break;
            auto* select = reinterpret_cast<struct oc_form_opt_select*>(field);
            QStringList names, labels;
            choices_of(select, names, labels);
            if (!ui->ask_item(latin1(field->name), latin1(field->label), labels, answer))
                return OC_FORM_RESULT_CANCELLED;
            const int chosen = labels.indexOf(answer);
            if (chosen < 0)
                return OC_FORM_RESULT_CANCELLED;
            set_value(field, names[chosen]);
            break;
        }
        case OC_FORM_OPT_TEXT: {
            ui->log(QStringLiteral("Text form: ") + latin1(field->name));
            const bool is_username = name_is(field->name, "username");
            if (text_field_count == 0 && is_username && !profile->username().isEmpty()) {
                set_value(field, profile->username());
                answered_credentials = true;
                break;
            }
            if (!ask_until_answered(field, false, answer))
                return OC_FORM_RESULT_CANCELLED;
            if (is_username)
                profile->set_username(answer);
            set_value(field, answer);
            ++text_field_count;
            answered_credentials = true;
            break;
        }
        case OC_FORM_OPT_PASSWORD: {
            ui->log(QStringLiteral("Password form: ") + latin1(field->name));
            const bool is_password = name_is(field->name, "password");
            if (password_field_count == 0 && !saved_password_used && is_password && !profile->password().isEmpty()) {
                set_value(field, profile->password());
                saved_password_used = true;
                answered_credentials = true;
                break;
            }
            if (!ask_until_answered(field, true, answer))
                return OC_FORM_RESULT_CANCELLED;
            // A later password field is a second factor (a one-time code):
            // it must not take the saved password's place.
            if (is_password && password_field_count == 0 && !saved_password_used)
                profile->set_password(answer);
            set_value(field, answer);
            ++password_field_count;
            answered_credentials = true;
            break;
        }
        default:
            ui->log(QStringLiteral("unknown type ") + QString::number(field->type));
            break;
        }
    }
    return OC_FORM_RESULT_OK;
}
