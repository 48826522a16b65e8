// The login form callback on arbitrary forms: any number of fields of any
// type, with any flags, null or long texts, any choices, the login-group field
// in the list, outside it or absent, and a few forms in a row for one attempt.
// The questions are answered (or cancelled) from the input too, by a UI seam in
// place of the cross-thread prompts. Values are set through the real library.

#include <cstdlib>
#include <memory>
#include <vector>

#include <openconnect.h>

#include <QString>
#include <QStringList>

#include "fuzz_input.h"
#include "fuzz_require.h"
#include "profiles/server_profile.h"
#include "qt_bytes.h"
#include "session/auth_form_handler.h"
#include "session/session_ui.h"

namespace {

// Answers every question from the input; a cleared flag, or the end of the
// input, is a cancel, so that the prompts asked until answered always end.
class InputUi : public SessionUi {
public:
    explicit InputUi(FuzzInput& in) : in_(in) {}

    int questions = 0;

    void log(const QString&) override {}
    bool ask_text(const QString&, const QString&, bool, QString& answer) override
    {
        ++questions;
        if (!in_.flag())
            return false;
        answer =
            in_.flag() ? QString::fromUtf8(bytes_of(in_.text())) : QString::fromLatin1(bytes_of(in_.text()));
        return true;
    }
    bool ask_item(const QString&, const QString&, const QStringList& items, QString& answer) override
    {
        ++questions;
        if (!in_.flag())
            return false;
        if (in_.flag() && !items.isEmpty())
            answer = items[in_.byte() % items.size()];
        else
            answer = QString::fromLatin1(bytes_of(in_.text()));
        return true;
    }
    bool ask_peer_key(const QString&, const QString&, const QString&, const QString&) override
    {
        std::abort();  // not a question of the login forms
    }

private:
    FuzzInput& in_;
};

// One form as the library would hand it over, owning every part of it. A
// field is allocated with the size its type calls for, so that reading a
// non-selection field as a selection is caught.
class Form {
public:
    explicit Form(FuzzInput& in)
    {
        form = {};
        form.banner = any_text(in);
        form.message = any_text(in);
        form.error = in.byte() % 8 == 0 ? any_text(in) : nullptr;

        std::vector<oc_form_opt_select*> selects;
        oc_form_opt** link = &form.opts;
        for (int n = in.byte() % 9; n > 0; --n) {
            const uint8_t kind = in.byte();
            const int type = kind < 200 ? kind % 5 : int(in.u32());
            oc_form_opt* field = type == OC_FORM_OPT_SELECT ? &add_select(in)->form : add_plain();
            field->type = type;
            field->name = field_name(in);
            field->label = any_text(in);
            field->flags = in.byte();
            if (type == OC_FORM_OPT_SELECT)
                selects.push_back(reinterpret_cast<oc_form_opt_select*>(field));
            *link = field;
            link = &field->next;
        }
        switch (in.byte() % 3) {
        case 1:  // one of the list's selections, as the library does it
            if (!selects.empty())
                form.authgroup_opt = selects[in.byte() % selects.size()];
            break;
        case 2: {  // a group field of its own
            oc_form_opt_select* group = add_select(in);
            group->form.type = OC_FORM_OPT_SELECT;
            group->form.name = field_name(in);
            group->form.label = any_text(in);
            form.authgroup_opt = group;
            break;
        }
        }
    }

    ~Form()
    {
        // The library copies text and password values; a selection's value is one of its choices.
        for (oc_form_opt* field : all_fields_) {
            if (field->type != OC_FORM_OPT_SELECT)
                std::free(field->_value);
        }
    }

    oc_auth_form form;

private:
    char* keep(const std::string& text)
    {
        texts_.push_back(std::make_unique<std::string>(text));
        return &(*texts_.back())[0];
    }

    // Null, short, or up to `long_size` bytes.
    char* any_text(FuzzInput& in, size_t long_size = 1 << 20)
    {
        switch (in.byte() % 4) {
        case 0:
            return nullptr;
        case 1:
            return keep(in.long_text(long_size));
        default:
            return keep(in.text());
        }
    }

    char* field_name(FuzzInput& in)
    {
        static const char* const known[] = {"username", "USERNAME", "password", "Password", "group_list"};
        const uint8_t pick = in.byte();
        if (pick < 5 * 16)
            return keep(known[pick % 5]);
        return any_text(in);
    }

    oc_form_opt* add_plain()
    {
        plain_.push_back(std::make_unique<oc_form_opt>());
        oc_form_opt* field = plain_.back().get();
        *field = {};
        all_fields_.push_back(field);
        return field;
    }

    oc_form_opt_select* add_select(FuzzInput& in)
    {
        selects_.push_back(std::make_unique<oc_form_opt_select>());
        oc_form_opt_select* field = selects_.back().get();
        *field = {};
        // Up to 2000 choices, with shorter long texts so that the memory a
        // form takes stays well inside the limit.
        int count = in.byte() % 6;
        if (count == 5)
            count = in.u16() % 2000;
        choice_lists_.push_back(std::make_unique<std::vector<oc_choice*>>());
        std::vector<oc_choice*>& list = *choice_lists_.back();
        for (int i = 0; i < count; ++i) {
            choices_.push_back(std::make_unique<oc_choice>());
            oc_choice* choice = choices_.back().get();
            *choice = {};
            // Never null: the library names a choice without a value after its
            // label, and compares every name when a selection's value is set.
            choice->name = keep(in.long_text(1 << 12));
            choice->label = any_text(in, 1 << 12);
            list.push_back(choice);
        }
        field->nr_choices = count;
        field->choices = list.empty() ? nullptr : list.data();
        all_fields_.push_back(&field->form);
        return field;
    }

    std::vector<std::unique_ptr<std::string>> texts_;
    std::vector<std::unique_ptr<oc_form_opt>> plain_;
    std::vector<std::unique_ptr<oc_form_opt_select>> selects_;
    std::vector<std::unique_ptr<oc_choice>> choices_;
    std::vector<std::unique_ptr<std::vector<oc_choice*>>> choice_lists_;
    std::vector<oc_form_opt*> all_fields_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    ServerProfile profile(nullptr);  // filled in memory only, never loaded or saved
    profile.set_username(QString::fromUtf8(bytes_of(in.text())));
    profile.set_password(QString::fromUtf8(bytes_of(in.text())));
    profile.set_group_name(QString::fromLatin1(bytes_of(in.text())));
    InputUi ui(in);
    AuthFormHandler handler(&profile, &ui);

    int new_groups = 0;
    for (int forms = in.byte() % 4 + 1; forms > 0 && !in.empty(); --forms) {
        Form form(in);
        const int asked_before = ui.questions;
        const int result = handler.process(&form.form);
        FUZZ_REQUIRE(result >= OC_FORM_RESULT_ERR && result <= OC_FORM_RESULT_NEWGROUP);
        if (form.form.error)
            FUZZ_REQUIRE(result == OC_FORM_RESULT_ERR && ui.questions == asked_before);
        if (result == OC_FORM_RESULT_NEWGROUP)
            FUZZ_REQUIRE(++new_groups == 1 && form.form.authgroup_opt);
    }
    return 0;
}
