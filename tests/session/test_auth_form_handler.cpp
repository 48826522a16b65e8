// The login form rules, on forms built here the way the library hands them over.

#include <cstdlib>
#include <memory>
#include <vector>

#include <openconnect.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "profiles/server_profile.h"
#include "recording_ui.h"
#include "session/auth_form_handler.h"

namespace {

// A form and its fields, owning all their texts.
class Form {
public:
    // Value-initialises the C struct, so its pointers start out null. The field list then begins
    // empty, and authgroup_opt stays null unless add_group sets it.
    Form() { form = {}; }
    // Runs before the private vectors are destroyed, so the field structs can still be read here.
    // Freeing a null value is harmless, which covers fields that were never answered.
    ~Form()
    {
        for (auto& field : fields_) {
            // The library copies text and password values; choices are its own texts.
            if (field->form.type != OC_FORM_OPT_SELECT)
                std::free(field->form._value);
        }
    }

    Form& banner(const char* text)
    {
        form.banner = keep(text);
        return *this;
    }
    Form& message(const char* text)
    {
        form.message = keep(text);
        return *this;
    }
    Form& error(const char* text)
    {
        form.error = keep(text);
        return *this;
    }

    // A field of any type; choices are name/label pairs for a selection.
    oc_form_opt* add(int type, const char* name, const char* label,
                     std::vector<std::pair<const char*, const char*>> choices = {}, unsigned flags = 0)
    {
        // The select struct is used whatever the type, because it holds the plain option as its
        // member named form. That lets one owning vector keep fields of different types, and lets
        // add_group cast the returned pointer back to the select type.
        auto field = std::make_unique<oc_form_opt_select>();
        *field = {};
        field->form.type = type;
        field->form.name = keep(name);
        field->form.label = keep(label);
        field->form.flags = flags;
        auto list = std::make_unique<std::vector<oc_choice*>>();
        for (const auto& [choice_name, choice_label] : choices) {
            auto choice = std::make_unique<oc_choice>();
            *choice = {};
            choice->name = keep(choice_name);
            choice->label = keep(choice_label);
            // The raw pointer is taken before the owner moves into choice_store_. Moving a
            // unique_ptr does not move the object, so the pointer in the list stays valid.
            list->push_back(choice.get());
            choice_store_.push_back(std::move(choice));
        }
        field->nr_choices = int(list->size());
        // Taken only once the list is complete, since a later push_back could reallocate and leave
        // this pointer dangling. The list then moves to lists_ inside its unique_ptr, which leaves
        // the array where it is.
        field->choices = list->data();
        lists_.push_back(std::move(list));
        // Links the field at the tail, so the order of the add calls is the order of the list.
        // Adding A, B and C gives form.opts -> A -> B -> C -> null. The pointer refers to the heap
        // object and survives the move into fields_ below.
        oc_form_opt* opt = &field->form;
        if (last_)
            last_->next = opt;
        else
            form.opts = opt;
        last_ = opt;
        fields_.push_back(std::move(field));
        return opt;
    }
    // The login group list, in the field list and as the form's group field.
    oc_form_opt* add_group()
    {
        // The second choice has a name, "Guests", that differs from its label, "Guest access". The
        // tests need that difference to tell whether an answer is matched by label and whether the
        // name is what gets set and saved.
        oc_form_opt* opt =
            add(OC_FORM_OPT_SELECT, "group_list", "Group:", {{"Staff", "Staff"}, {"Guests", "Guest access"}});
        // The cast is valid because add allocates a whole select struct and returns the address of
        // the option at its start. The same field is now reachable through form.opts and through
        // authgroup_opt.
        form.authgroup_opt = reinterpret_cast<oc_form_opt_select*>(opt);
        return opt;
    }

    // Tests pass its address to process(). The texts, fields and choices it points to belong to
    // the vectors below, so it must not be used after this object is gone.
    oc_auth_form form;

private:
    // Copies the text, so a caller may pass a temporary such as name.toLatin1().constData(). The
    // returned pointer stays valid for the life of the Form, because each copy sits in its own
    // heap object and is not changed afterwards.
    char* keep(const char* text)
    {
        texts_.push_back(std::make_unique<QByteArray>(text));
        return texts_.back()->data();
    }
    std::vector<std::unique_ptr<QByteArray>> texts_;
    std::vector<std::unique_ptr<oc_form_opt_select>> fields_;
    std::vector<std::unique_ptr<oc_choice>> choice_store_;
    std::vector<std::unique_ptr<std::vector<oc_choice*>>> lists_;
    // Tail of the field list; null means that no field has been added yet and the next one becomes
    // form.opts.
    oc_form_opt* last_ = nullptr;
};

// Decodes as Latin-1, which is enough for the ASCII values compared through it. A field without a
// value gives a null QString, and that compares equal to an empty one, so tests that must see "no
// value set" check _value itself.
QString value(const oc_form_opt* field)
{
    return field->_value ? QString::fromLatin1(field->_value) : QString();
}

}  // namespace

// Each test scripts the user's replies in ui_, hands a Form to process(), and then checks the
// result code, the field values, the questions asked, the lines logged and what the profile kept.
// The handler gets plain pointers to the profile and the ui, so it is declared last and destroyed
// first.
class TestAuthFormHandler : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<ServerProfile> profile_;
    std::unique_ptr<RecordingUi> ui_;
    std::unique_ptr<AuthFormHandler> handler_;

private slots:
    // Qt Test calls this before each test function and again before each data row. Queued answers,
    // logged lines and the handler's counters therefore never carry over from one case to the
    // next, while dir_ lives as long as the test object.
    void init()
    {
        settings_ = std::make_unique<QSettings>(dir_.filePath("store.ini"), QSettings::IniFormat);
        profile_ = std::make_unique<ServerProfile>(settings_.get());
        ui_ = std::make_unique<RecordingUi>();
        handler_ = std::make_unique<AuthFormHandler>(profile_.get(), ui_.get());
    }

    // The three texts are logged in the order banner, message, error. The error then ends
    // processing before the password field is reached, so there is no question and the field keeps
    // its null value.
    void messages_are_logged_and_an_error_ends_the_form()
    {
        Form f;
        f.banner("Welcome").message("Please enter your password.").error("Login failed");
        oc_form_opt* password = f.add(OC_FORM_OPT_PASSWORD, "password", "Password:");
        QCOMPARE(handler_->process(&f.form), OC_FORM_RESULT_ERR);
        QCOMPARE(ui_->lines, QStringList({"Welcome", "Please enter your password.", "Login failed"}));
        QVERIFY(ui_->questions.isEmpty());
        QVERIFY(!password->_value);
    }

    void saved_group_is_used_silently_and_asks_for_the_group_form_once()
    {
        profile_->set_group_name("Guests");
        profile_->set_username("alice");
        Form f;
        oc_form_opt* group = f.add_group();
        oc_form_opt* user = f.add(OC_FORM_OPT_TEXT, "username", "Username:");
        // The first pass fills the group and stops there: NEWGROUP tells the library to get the
        // form again for the chosen group. The same Form is passed a second time below to play
        // that renewed form, and the handler remembers that the group was already chosen, so it
        // returns OK and goes on.
        QCOMPARE(handler_->process(&f.form), OC_FORM_RESULT_NEWGROUP);
        QCOMPARE(value(group), QString("Guests"));
        QVERIFY(ui_->questions.isEmpty());
        QVERIFY(ui_->lines.isEmpty());

        // The group's own form: the group is filled again, then the fields.
        QCOMPARE(handler_->process(&f.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(user), QString("alice"));
        // No line was logged by the first pass, so both of these come from the second one.
        QCOMPARE(ui_->lines, QStringList({"Select form: group_list", "Text form: username"}));
        QVERIFY(ui_->questions.isEmpty());
    }

    void group_choice_by_label()
    {
        QFETCH(QString, saved);
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(int, result);
        QFETCH(QString, stored);
        profile_->set_group_name(saved);
        if (ok)
            ui_->answer(typed);
        else
            ui_->cancel();
        Form f;
        oc_form_opt* group = f.add_group();
        // Covers both outcomes. The label "Guest access" selects the choice named "Guests" and
        // gives NEWGROUP, while an answer that matches no label counts as a cancel, just like
        // closing the prompt.
        QCOMPARE(handler_->process(&f.form), result);
        QCOMPARE(ui_->questions.size(), 1);
        QCOMPARE(ui_->questions[0].kind, QString("item"));
        QCOMPARE(ui_->questions[0].title, QString("group_list"));
        QCOMPARE(ui_->questions[0].label, QString("Group:"));
        QCOMPARE(ui_->questions[0].items, QStringList({"Staff", "Guest access"}));
        // On success the profile holds the choice's name, not the label the user saw. In the
        // cancelled rows it was empty before and must still be empty.
        QCOMPARE(profile_->group_name(), stored);
        if (result == OC_FORM_RESULT_NEWGROUP) {
            QCOMPARE(value(group), QString("Guests"));
            QCOMPARE(ui_->lines, QStringList({"Saving group: Guests"}));
        } else {
            QVERIFY(ui_->lines.isEmpty());
        }
    }
    void group_choice_by_label_data()
    {
        // The column types must match the QFETCH types exactly, hence the int() casts on the
        // result codes below. In the "cancelled" row the typed text is not used, since ok is false
        // and the test queues a cancel instead.
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("stored");
        QTest::newRow("label chosen") << ""
                                      << "Guest access" << true << int(OC_FORM_RESULT_NEWGROUP) << "Guests";
        // The saved "guests" does not match the choice name "Guests", so the user is asked, and
        // the answer replaces the saved spelling.
        QTest::newRow("saved group differs in case")
            << "guests"
            << "Guest access" << true << int(OC_FORM_RESULT_NEWGROUP) << "Guests";
        QTest::newRow("typed name, not a label") << ""
                                                 << "Guests" << true << int(OC_FORM_RESULT_CANCELLED) << "";
        QTest::newRow("label in other case") << ""
                                             << "guest access" << true << int(OC_FORM_RESULT_CANCELLED) << "";
        QTest::newRow("cancelled") << ""
                                   << "" << false << int(OC_FORM_RESULT_CANCELLED) << "";
    }

    // Traces three fields. "USERNAME" matches regardless of case and takes "alice" silently;
    // "domain" is asked and gets "ACME"; "username" then comes after a prompt, so it is asked too
    // and gets "bob".
    void saved_user_name_only_for_a_username_field_before_any_text_prompt()
    {
        profile_->set_username("alice");
        ui_->answer("ACME");
        ui_->answer("bob");
        Form f;
        oc_form_opt* upper = f.add(OC_FORM_OPT_TEXT, "USERNAME", "User:");
        oc_form_opt* domain = f.add(OC_FORM_OPT_TEXT, "domain", "Domain:");
        oc_form_opt* again = f.add(OC_FORM_OPT_TEXT, "username", "User again:");
        QCOMPARE(handler_->process(&f.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(upper), QString("alice"));
        QCOMPARE(value(domain), QString("ACME"));
        // After one text prompt the saved name is not used any more.
        QCOMPARE(value(again), QString("bob"));
        QCOMPARE(ui_->questions.size(), 2);
        QCOMPARE(ui_->questions[0].kind, QString("text"));
        QCOMPARE(ui_->questions[0].title, QString("domain"));
        QCOMPARE(ui_->questions[0].label, QString("Domain:"));
        // The typed name replaces "alice" in the profile, while "ACME" does not go there because
        // its field is not the username field.
        QCOMPARE(profile_->username(), QString("bob"));
        // Counts the prompted text fields, not the ones seen: the field filled from the profile is
        // left out, so three fields give 2.
        QCOMPARE(handler_->text_field_count, 2);
    }

    void a_name_that_only_folds_to_username_is_not_the_username_field()
    {
        // U+017F folds to "s" in Unicode, but field names match by ASCII only.
        profile_->set_username("alice");
        ui_->answer("typed");
        Form f;
        // The literal is split after \xbf because a hex escape takes in as many hex digits as
        // follow, and the "e" of "ername" is one. The two bytes are U+017F in UTF-8.
        oc_form_opt* field = f.add(OC_FORM_OPT_TEXT,
                                   "u\xc5\xbf"
                                   "ername",
                                   "User:");
        QCOMPARE(handler_->process(&f.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(field), QString("typed"));
        QCOMPARE(profile_->username(), QString("alice"));
    }

    // Text and password fields are asked until the answer is not empty, and the
    // answer to the field the profile keeps goes into the profile.
    void empty_answers_ask_again_and_the_answer_is_kept()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, line);
        // Two empty answers and a real one make three questions for a single field, yet the field
        // is logged once, as the check on lines shows.
        ui_->answer("");
        ui_->answer("");
        ui_->answer("s3cret");
        Form f;
        oc_form_opt* field = f.add(type, name.toLatin1().constData(), "Answer:");
        QCOMPARE(handler_->process(&f.form), OC_FORM_RESULT_OK);
        QCOMPARE(ui_->questions.size(), 3);
        for (const auto& q : ui_->questions)
            QCOMPARE(q.kind, kind);
        QCOMPARE(value(field), QString("s3cret"));
        // The names "Password" and "UserName" are matched regardless of case to find where the
        // answer is kept, while the logged line shows them as the form spells them.
        QCOMPARE(type == OC_FORM_OPT_PASSWORD ? profile_->password() : profile_->username(),
                 QString("s3cret"));
        QCOMPARE(ui_->lines, QStringList({line}));
        QVERIFY(handler_->credentials_given());
    }
    void empty_answers_ask_again_and_the_answer_is_kept_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("password") << int(OC_FORM_OPT_PASSWORD) << "Password"
                                  << "password"
                                  << "Password form: Password";
        QTest::newRow("user name") << int(OC_FORM_OPT_TEXT) << "UserName"
                                   << "text"
                                   << "Text form: UserName";
    }

    // The saved user name answers the username field of every form until a
    // text field has been asked for; the saved password answers one field.
    void saved_value_in_a_further_form()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, second);
        QFETCH(int, asked);
        profile_->set_username("alice");
        profile_->set_password("saved");
        // Queued for both rows but used only by the password row. There the second form's field is
        // prompted and gets "123456"; in the user name row "alice" answers both forms and no
        // question is asked.
        ui_->answer("123456");
        Form first;
        oc_form_opt* field = first.add(type, name.toLatin1().constData(), "Answer:");
        QCOMPARE(handler_->process(&first.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(field), type == OC_FORM_OPT_PASSWORD ? QString("saved") : QString("alice"));
        QVERIFY(handler_->credentials_given());
        Form further;
        oc_form_opt* again = further.add(type, name.toLatin1().constData(), "Answer:");
        QCOMPARE(handler_->process(&further.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(again), second);
        QCOMPARE(ui_->questions.size(), asked);
        QCOMPARE(profile_->username(), QString("alice"));
        // The prompted "123456" must not overwrite the saved password, or the next login would
        // send a one-time code in its place.
        QCOMPARE(profile_->password(), QString("saved"));
    }
    void saved_value_in_a_further_form_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("asked");
        QTest::newRow("user name") << int(OC_FORM_OPT_TEXT) << "username"
                                   << "alice" << 0;
        QTest::newRow("password") << int(OC_FORM_OPT_PASSWORD) << "password"
                                  << "123456" << 1;
    }

    void second_factor_is_always_asked()
    {
        profile_->set_password("saved");
        ui_->answer("123456");
        ui_->answer("654321");
        Form first;
        oc_form_opt* password = first.add(OC_FORM_OPT_PASSWORD, "password", "Password:");
        oc_form_opt* otp = first.add(OC_FORM_OPT_PASSWORD, "secondary_password", "Token:");
        // One form with two password fields: the first takes the saved password silently, and the
        // second is prompted although a password is saved.
        QCOMPARE(handler_->process(&first.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(password), QString("saved"));
        QCOMPARE(value(otp), QString("123456"));
        // A further form with a field called password: asked, since one was
        // prompted already; a second factor, so not kept as the password.
        Form second;
        oc_form_opt* again = second.add(OC_FORM_OPT_PASSWORD, "password", "Password:");
        QCOMPARE(handler_->process(&second.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(again), QString("654321"));
        QCOMPARE(profile_->password(), QString("saved"));

        // Starts a new attempt on the same handler, which would otherwise go on treating a
        // password field as a later one.
        handler_->reset();
        QCOMPARE(handler_->password_field_count, 0);
        QCOMPARE(handler_->text_field_count, 0);
        QCOMPARE(handler_->group_chosen, 0);
    }

    // A batch profile at a gateway with a second factor: the saved password
    // answers the first password field of the attempt only; the one-time code
    // that follows (in a form of its own, under the same name) is asked for,
    // and a field the library fills from a token is left to it.
    void saved_password_answers_only_the_first_password_field()
    {
        profile_->set_username("alice");
        profile_->set_password("saved");
        ui_->answer("123456");
        Form first;
        oc_form_opt* password = first.add(OC_FORM_OPT_PASSWORD, "password", "Password:");
        oc_form_opt* token = first.add(OC_FORM_OPT_TOKEN, "secondary_password", "Token:");
        QCOMPARE(handler_->process(&first.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(password), QString("saved"));
        // The token field is neither filled nor asked, and the form is still OK.
        QVERIFY(!token->_value);
        QVERIFY(ui_->questions.isEmpty());

        Form second;
        second.message("Please enter your OTP password.");
        oc_form_opt* code = second.add(OC_FORM_OPT_PASSWORD, "password", "Password:");
        QCOMPARE(handler_->process(&second.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(code), QString("123456"));
        QCOMPARE(ui_->questions.size(), 1);
        QCOMPARE(ui_->questions[0].kind, QString("password"));
        // A second form with a message is not in itself a refusal; this text asks for a code and
        // does not say that the login failed.
        QVERIFY(!handler_->login_refused());

        // A new attempt may use the saved password again.
        handler_->reset();
        Form retry;
        oc_form_opt* again = retry.add(OC_FORM_OPT_PASSWORD, "password", "Password:");
        QCOMPARE(handler_->process(&retry.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(again), QString("saved"));
    }

    // What the gateway answered decides whether the login was refused: its
    // form back with "Login failed" or with an error. A refused saved password
    // ends the attempt at once (it is not sent a second time, nor asked for);
    // a refused typed one is asked for again.
    void refused_login_is_told_apart()
    {
        profile_->set_password("saved");
        Form first;
        first.add(OC_FORM_OPT_PASSWORD, "password", "Password:");
        QCOMPARE(handler_->process(&first.form), OC_FORM_RESULT_OK);
        QVERIFY(handler_->credentials_given());
        QVERIFY(!handler_->login_refused());
        Form back;
        back.message("Login failed.\nPlease enter your password.");
        oc_form_opt* password = back.add(OC_FORM_OPT_PASSWORD, "password", "Password:");
        // The answer is ERR with no question, because the password sent in the first form was the
        // saved one and the gateway has turned it down.
        QCOMPARE(handler_->process(&back.form), OC_FORM_RESULT_ERR);
        QVERIFY(!password->_value);
        QVERIFY(ui_->questions.isEmpty());
        QVERIFY(handler_->login_refused());

        handler_->reset();
        QVERIFY(!handler_->login_refused());
        QVERIFY(!handler_->credentials_given());
        QVERIFY(!handler_->form_seen());
        // Without a saved password the first field has to be prompted, which sets up the case of a
        // refused typed password.
        profile_->clear_password();
        ui_->answer("typed");
        ui_->answer("typed again");
        Form typed;
        typed.add(OC_FORM_OPT_PASSWORD, "password", "Password:");
        QCOMPARE(handler_->process(&typed.form), OC_FORM_RESULT_OK);
        Form typed_back;
        typed_back.message("Login failed.\nPlease enter your password.");
        oc_form_opt* asked = typed_back.add(OC_FORM_OPT_PASSWORD, "password", "Password:");
        // OK together with login_refused() shows that the two are independent: the refusal is
        // noted, and the user still gets another try.
        QCOMPARE(handler_->process(&typed_back.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(asked), QString("typed again"));
        QVERIFY(handler_->login_refused());

        handler_->reset();
        // An error text alone is enough. This form has no fields and no credentials were given
        // since the reset, yet it counts as a refused login and as a form seen.
        Form error;
        error.error("Wrong credentials");
        QCOMPARE(handler_->process(&error.form), OC_FORM_RESULT_ERR);
        QVERIFY(handler_->login_refused());
        QVERIFY(handler_->form_seen());
    }

    void cancel_in_a_prompt_cancels_the_form()
    {
        QFETCH(int, type);
        ui_->cancel();
        Form f;
        // The choice matters only to the selection row. The name "answer" is not one the profile
        // has a value for, so each type has to prompt and meets the cancel.
        oc_form_opt* field = f.add(type, "answer", "Answer:", {{"a", "A"}});
        QCOMPARE(handler_->process(&f.form), OC_FORM_RESULT_CANCELLED);
        QVERIFY(!field->_value);
    }
    void cancel_in_a_prompt_cancels_the_form_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("text") << int(OC_FORM_OPT_TEXT);
        QTest::newRow("password") << int(OC_FORM_OPT_PASSWORD);
        QTest::newRow("select") << int(OC_FORM_OPT_SELECT);
    }

    // This list is not the form's group field, so a match ends in OK rather than NEWGROUP.
    // "Second" sets the name "r2", and "second" in the other form matches no label and cancels.
    void other_selection_matches_labels_exactly()
    {
        ui_->answer("Second");
        ui_->answer("second");
        Form ok;
        oc_form_opt* choice =
            ok.add(OC_FORM_OPT_SELECT, "realm", "Realm:", {{"r1", "First"}, {"r2", "Second"}});
        QCOMPARE(handler_->process(&ok.form), OC_FORM_RESULT_OK);
        QCOMPARE(value(choice), QString("r2"));
        QCOMPARE(ui_->questions[0].items, QStringList({"First", "Second"}));
        QCOMPARE(ui_->lines, QStringList({"Select form: realm"}));

        Form typed;
        typed.add(OC_FORM_OPT_SELECT, "realm", "Realm:", {{"r1", "First"}, {"r2", "Second"}});
        QCOMPARE(handler_->process(&typed.form), OC_FORM_RESULT_CANCELLED);
    }

    // A selection other than the group: the choice whose label was given,
    // its name handed over in UTF-8 as the gateway sent it.
    void selection_answered_by_label()
    {
        QFETCH(QByteArrayList, names);
        QFETCH(QByteArrayList, labels);
        QFETCH(QString, typed);
        QFETCH(int, result);
        QFETCH(QByteArray, sent);
        std::vector<std::pair<const char*, const char*>> choices;
        QStringList shown;
        for (int i = 0; i < names.size(); ++i) {
            // These pointers refer to the fetched lists, which stay unchanged until the test ends;
            // the Form makes its own copies in add.
            choices.push_back({names[i].constData(), labels[i].constData()});
            shown.append(QString::fromUtf8(labels[i]));
        }
        ui_->answer(typed);
        Form f;
        oc_form_opt* field = f.add(OC_FORM_OPT_SELECT, "realm", "R\xc3\xa9gion:", choices);
        QCOMPARE(handler_->process(&f.form), result);
        QCOMPARE(ui_->questions.size(), 1);
        QCOMPARE(ui_->questions[0].label, QString::fromUtf8("R\xc3\xa9gion:"));
        QCOMPARE(ui_->questions[0].items, shown);
        // Compares raw bytes instead of using value(), whose Latin-1 decoding would turn each
        // two-byte UTF-8 letter into two characters. A null _value gives an empty QByteArray,
        // which is what the cancelled rows expect.
        QCOMPARE(QByteArray(field->_value), sent);
    }
    void selection_answered_by_label_data()
    {
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<QByteArrayList>("labels");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("sent");  // empty: no value set
        const QByteArrayList names = {"z\xc3\xbcrich", "beijing"};
        const QByteArrayList labels = {"Z\xc3\xbcrich", "\xe5\x8c\x97\xe4\xba\xac"};
        QTest::newRow("non-ASCII label") << names << labels << QString::fromUtf8("\xe5\x8c\x97\xe4\xba\xac")
                                         << int(OC_FORM_RESULT_OK) << QByteArray("beijing");
        QTest::newRow("non-ASCII name") << names << labels << QString::fromUtf8("Z\xc3\xbcrich")
                                        << int(OC_FORM_RESULT_OK) << QByteArray("z\xc3\xbcrich");
        // With no choices the question is still asked once, with an empty item list, and neither
        // an empty nor a typed answer can match, so the form is cancelled.
        QTest::newRow("no choices, empty answer")
            << QByteArrayList() << QByteArrayList() << "" << int(OC_FORM_RESULT_CANCELLED) << QByteArray();
        QTest::newRow("no choices, typed answer") << QByteArrayList() << QByteArrayList() << "anything"
                                                  << int(OC_FORM_RESULT_CANCELLED) << QByteArray();
    }

    // Once the group's form has been asked for, a form whose group list has
    // no saved choice is asked, kept, and goes on to its fields.
    void group_asked_in_a_later_form_goes_on_to_the_fields()
    {
        profile_->set_group_name("Staff");
        profile_->set_username("alice");
        Form first;
        first.add_group();
        QCOMPARE(handler_->process(&first.form), OC_FORM_RESULT_NEWGROUP);
        QCOMPARE(handler_->group_chosen, 1);

        // Matches no choice in the list, so the later form cannot fill its group silently and has
        // to ask.
        profile_->set_group_name("gone");
        ui_->answer("Guest access");
        Form later;
        oc_form_opt* group = later.add_group();
        oc_form_opt* user = later.add(OC_FORM_OPT_TEXT, "username", "Username:");
        // OK instead of NEWGROUP, because group_chosen is already 1 from the first form. The
        // username field is therefore filled in this same call, and "alice" is still used since
        // choosing a group is not a text prompt.
        QCOMPARE(handler_->process(&later.form), OC_FORM_RESULT_OK);
        QCOMPARE(ui_->questions.size(), 1);
        QCOMPARE(ui_->questions[0].title, QString("group_list"));
        QCOMPARE(value(group), QString("Guests"));
        QCOMPARE(value(user), QString("alice"));
        QCOMPARE(profile_->group_name(), QString("Guests"));
        QCOMPARE(ui_->lines,
                 QStringList({"Saving group: Guests", "Select form: group_list", "Text form: username"}));
    }

    void ignored_and_unknown_fields()
    {
        Form f;
        oc_form_opt* ignored = f.add(OC_FORM_OPT_TEXT, "username", "User:", {}, OC_FORM_OPT_IGNORE);
        oc_form_opt* hidden = f.add(OC_FORM_OPT_HIDDEN, "csrf", "");
        QCOMPARE(handler_->process(&f.form), OC_FORM_RESULT_OK);
        QVERIFY(ui_->questions.isEmpty());
        // The hidden field is only logged, with its numeric type, and does not stop the form. The
        // ignored field leaves no line at all, even though it is a text field named "username".
        QCOMPARE(ui_->lines, QStringList({"unknown type 4"}));
        QVERIFY(!ignored->_value);
        QVERIFY(!hidden->_value);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include after it
// supplies the meta-object code for a Q_OBJECT class that is defined in a source file.
QTEST_GUILESS_MAIN(TestAuthFormHandler)
#include "test_auth_form_handler.moc"
