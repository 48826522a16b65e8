// The server editor, driven through its real widgets on a settings store in a
// temporary folder, with certificates and keys made by certtool.

#include <memory>

#include <openconnect.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "dialog_driver.h"
#include "dialogs/editdialog.h"
#include "dialogs/file_chooser.h"
#include "dialogs/message_box.h"
#include "platform/secret_protection.h"
#include "profiles/password_prompt.h"
#include "profiles/server_profile.h"
#include "tests/fixtures/fixture_scripts.h"
#include "tests/support/modal_answerer.h"

// Checks the server editor from its widgets through to what ends up in the settings store. Each
// row gets an empty store from init(), opens a dialog on it with open(), fills widgets found by
// their object names and clicks Save. The outcome is read from the recorded message boxes, from
// whether the dialog is still visible, and from a second ServerProfile loaded from the same store,
// so that nothing rests on what the dialog holds in memory. Answers to boxes, file choosers and
// password prompts must be set before the click that asks for them, because the click returns only
// after the question is dealt with. The certificates and keys are made once and shared by all the
// tests.
class TestEditDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void empty_gateway_is_reported_before_empty_name();
    void empty_name_is_reported();
    void unstored_name_opens_with_name_as_gateway_and_saves_new_profile();
    void fields_and_switches_round_trip();
    void renaming_keeps_the_old_profile();
    void saving_over_another_profile_asks_first_data();
    void saving_over_another_profile_asks_first();
    void dismissing_discards_imports_and_clears_data();
    void dismissing_discards_imports_and_clears();
    void stored_certificate_and_key_save_again_with_empty_fields();
    void clearing_only_the_key_is_refused();
    void key_without_certificate_is_refused();
    void chooser_fills_its_field_and_cancel_empties_it_data();
    void chooser_fills_its_field_and_cancel_empties_it();
    void real_chooser_picks_a_file_and_cancel_empties_the_field();
    void failed_import_keeps_dialog_open_and_retry_saves_data();
    void failed_import_keeps_dialog_open_and_retry_saves();
    void pkcs12_bundle_sets_certificate_and_key();
    void stored_token_selects_its_kind_data();
    void stored_token_selects_its_kind();
    void totp_round_trip();
    void cleared_token_is_not_stored();
    void load_failure_is_reported_and_dialog_opens_data();
    void load_failure_is_reported_and_dialog_opens();
    void failed_import_keeps_the_held_certificate_data();
    void failed_import_keeps_the_held_certificate();
    void key_of_another_certificate_is_refused();
    void mismatch_names_the_key_imported_before();
    void files_in_folders_of_any_script_import_data();
    void files_in_folders_of_any_script_import();
    void passwords_beyond_ascii_open_their_files_data();
    void passwords_beyond_ascii_open_their_files();
    void import_errors_say_what_happened_data();
    void import_errors_say_what_happened();
    void gateway_field_data();
    void gateway_field();
    void secrets_follow_the_gateway_as_saved_data();
    void secrets_follow_the_gateway_as_saved();
    void names_with_group_separators_are_refused_data();
    void names_with_group_separators_are_refused();
    void clear_buttons_empty_their_widgets();

private:
    // Opens the editor for `name`; shown, as under the main window's exec().
    std::unique_ptr<EditDialog> open(const QString& name);
    // A stored profile "Work" with CA, client certificate and key, server hash, token.
    void store_full_profile();
    // Goes through child(), so a renamed widget aborts the whole program instead of giving a null
    // pointer here.
    QLineEdit* edit(EditDialog* d, const char* name) { return child<QLineEdit>(d, name); }
    // Plain joining: `file` may also be the name of a subfolder, as the test with folders of other
    // scripts uses it.
    QString pki(const QString& file) const { return pki_dir_.path() + QLatin1Char('/') + file; }

    // One folder for the whole run, as making keys is slow. Tests may add folders to it but must
    // leave its files as they are.
    QTemporaryDir pki_dir_;
    // Declared before settings_, so that it is destroyed after it: a QSettings writes pending
    // changes to its file when destroyed and needs the folder for that.
    std::unique_ptr<QTemporaryDir> store_dir_;
    std::unique_ptr<QSettings> settings_;
};

// Runs the fixture script once; when it fails, its output becomes the failure message.
void TestEditDialog::initTestCase()
{
    QString output;
    QVERIFY2(make_pki_fixture(pki_dir_.path(), &output), qPrintable(output));
}

void TestEditDialog::init()
{
    MessageBox::reset();
    FileChooser::reset();
    // A prompt nobody expects is cancelled rather than left waiting.
    PasswordPrompt::set_answerer([](QWidget*, QString&) { return false; });
    // A new folder for every row means that no profile of an earlier row can be seen. The path and
    // the INI format are given outright, so the settings of the user running the tests are not
    // touched.
    store_dir_ = std::make_unique<QTemporaryDir>();
    settings_ =
        std::make_unique<QSettings>(store_dir_->filePath(QStringLiteral("store.conf")), QSettings::IniFormat);
}

void TestEditDialog::cleanup()
{
    // The store goes first: its destructor may still write the file, which has to happen while the
    // folder exists.
    settings_.reset();
    store_dir_.reset();
}

// The dialog reads the profile while it is being built, so a load failure is reported inside this
// call and its answer must be set before. It is shown rather than run with exec(), so that the
// test keeps control and isVisible() tells whether Save accepted the input. The dialog keeps
// working on settings_, so it must be gone before cleanup().
std::unique_ptr<EditDialog> TestEditDialog::open(const QString& name)
{
    auto dialog = std::make_unique<EditDialog>(name, settings_.get());
    dialog->show();
    return dialog;
}

// Writes through ServerProfile and not through the editor, so the tests start from a profile the
// code under test did not make. A failing import returns from this helper alone; the failure is
// recorded and the calling test runs on.
void TestEditDialog::store_full_profile()
{
    ServerProfile p(settings_.get());
    // The result is not checked because "Work" usually does not exist yet. The call still matters:
    // it gives the profile its name and picks up keys a test has written under that name
    // beforehand.
    p.load(QStringLiteral("Work"));
    p.set_gateway(QStringLiteral("vpn.work.example:443"));
    p.set_username(QStringLiteral("alice"));
    QCOMPARE(p.import_ca_cert(pki(QStringLiteral("ca-cert.pem"))), 0);
    QCOMPARE(p.import_client_cert(pki(QStringLiteral("client-cert.pem"))), 0);
    QCOMPARE(p.import_client_key(pki(QStringLiteral("client-key.pem"))), 0);
    // Twenty equal bytes, the length of a SHA-1 hash, make the text the dialog shows easy to
    // predict: the digits 5a twenty times.
    p.set_server_hash(3, QByteArray(20, '\x5a'));
    // Kind 2 is the one the dialog shows as TOTP, at index 1 of its list.
    p.set_token_type(2);
    p.set_token_string(QStringLiteral("base32:JBSWY3DPEHPK3PXP"));
    p.save();
}

// Both fields are empty, so two complaints would be possible. Exactly one box, about the gateway,
// shows that this check comes first and that the save stops there.
void TestEditDialog::empty_gateway_is_reported_before_empty_name()
{
    auto d = open(QString());
    QVERIFY(edit(d.get(), "labelEdit")->text().isEmpty());
    QVERIFY(edit(d.get(), "gatewayEdit")->text().isEmpty());

    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);

    const auto boxes = MessageBox::records();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Halvex-vpn"));
    // The example between the fixed beginning and the port is left open, so the test does not
    // depend on the host name it uses.
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("You need to specify a gateway. E.g. ")),
             qPrintable(boxes[0].text));
    QVERIFY(boxes[0].text.endsWith(QStringLiteral(":443")));
    QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(d->isVisible());
    // A refused save must not leave even a part of a profile behind.
    QVERIFY(settings_->allKeys().isEmpty());
}

void TestEditDialog::empty_name_is_reported()
{
    auto d = open(QString());
    // With an acceptable gateway the first check passes and the one for the name is reached.
    edit(d.get(), "gatewayEdit")->setText(QStringLiteral("vpn.example.com"));
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);

    QCOMPARE(MessageBox::records().size(), 1);
    QCOMPARE(MessageBox::records()[0].text,
             QStringLiteral("You need to specify a name for this connection. E.g. 'My company'"));
    QVERIFY(d->isVisible());
    QVERIFY(settings_->allKeys().isEmpty());
}

// For a name without a stored profile the dialog offers the name as the gateway too. The remaining
// fields and labels are empty, and the missing profile is not reported as an error.
void TestEditDialog::unstored_name_opens_with_name_as_gateway_and_saves_new_profile()
{
    auto d = open(QStringLiteral("Office"));
    QCOMPARE(edit(d.get(), "labelEdit")->text(), QStringLiteral("Office"));
    QCOMPARE(edit(d.get(), "gatewayEdit")->text(), QStringLiteral("Office"));
    for (const char* name : {"usernameEdit", "caCertEdit", "userCertEdit", "userKeyEdit", "tokenEdit"})
        QVERIFY2(edit(d.get(), name)->text().isEmpty(), name);
    for (const char* name : {"groupnameEdit", "serverCertHash", "caCertHash", "userCertHash"})
        QVERIFY2(child<QLabel>(d.get(), name)->text().isEmpty(), name);
    QVERIFY(MessageBox::records().isEmpty());

    // Saved without a single edit: "Office" has no dots but is accepted as a gateway, so the
    // suggestion alone makes a complete profile.
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(MessageBox::records().isEmpty());
    QVERIFY(!d->isVisible());
    QCOMPARE(list_profiles(settings_.get()), QStringList{QStringLiteral("Office")});

    ServerProfile stored(settings_.get());
    QCOMPARE(stored.load(QStringLiteral("Office")), 0);
    QCOMPARE(stored.gateway(), QStringLiteral("Office"));
    // -1 stands for a profile without a token.
    QCOMPARE(stored.token_type(), -1);
}

void TestEditDialog::fields_and_switches_round_trip()
{
    auto d = open(QStringLiteral("Lab"));
    edit(d.get(), "gatewayEdit")->setText(QStringLiteral("gw.lab.test:4443"));
    edit(d.get(), "usernameEdit")->setText(QStringLiteral("bob"));
    // Two of the four switches are set and the other two left alone; the second half of the test
    // turns all four round. A box stored under a switch of the other pair would show in either
    // round.
    child<QCheckBox>(d.get(), "batchModeBox")->setChecked(true);
    child<QCheckBox>(d.get(), "proxyBox")->setChecked(true);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(!d->isVisible());

    ServerProfile stored(settings_.get());
    // Loading with a fresh object proves that the values went through the store; the dialog's own
    // copy would hide a value that was not written.
    QCOMPARE(stored.load(QStringLiteral("Lab")), 0);
    QCOMPARE(stored.gateway(), QStringLiteral("gw.lab.test:4443"));
    QCOMPARE(stored.username(), QStringLiteral("bob"));
    QVERIFY(stored.batch_mode());
    QVERIFY(!stored.minimize_on_connect());
    QVERIFY(stored.use_proxy());
    QVERIFY(!stored.disable_udp());

    // Each box lands in its own switch, also the other way round.
    auto again = open(QStringLiteral("Lab"));
    QVERIFY(child<QCheckBox>(again.get(), "batchModeBox")->isChecked());
    QVERIFY(child<QCheckBox>(again.get(), "proxyBox")->isChecked());
    child<QCheckBox>(again.get(), "batchModeBox")->setChecked(false);
    child<QCheckBox>(again.get(), "proxyBox")->setChecked(false);
    child<QCheckBox>(again.get(), "minimizeBox")->setChecked(true);
    child<QCheckBox>(again.get(), "disableUDP")->setChecked(true);
    click_standard_button(again.get(), QDialogButtonBox::Save);

    ServerProfile swapped(settings_.get());
    swapped.load(QStringLiteral("Lab"));
    QVERIFY(!swapped.batch_mode());
    QVERIFY(swapped.minimize_on_connect());
    QVERIFY(!swapped.use_proxy());
    QVERIFY(swapped.disable_udp());
}

// Saving under another name adds a profile and leaves the one opened where it is. The new one must
// carry certificate and key along, although neither file was chosen in this dialog. The name in
// Chinese script also has to survive as part of a settings key.
void TestEditDialog::renaming_keeps_the_old_profile()
{
    store_full_profile();
    auto d = open(QStringLiteral("Work"));
    edit(d.get(), "labelEdit")->setText(QStringLiteral("工作 2"));
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(!d->isVisible());

    QStringList names = list_profiles(settings_.get());
    // Sorted because the order in which profiles are listed is not what is tested here.
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("Work"), QStringLiteral("工作 2")}));
    ServerProfile renamed(settings_.get());
    QCOMPARE(renamed.load(QStringLiteral("工作 2")), 0);
    QVERIFY(renamed.client.cert.is_set());
    QVERIFY(renamed.client.key.is_set());
}

// "Home" is a stored profile that gets renamed. "vpn.new.example" is not stored, so the dialog
// opens as for a new connection, with that text as its gateway.
void TestEditDialog::saving_over_another_profile_asks_first_data()
{
    QTest::addColumn<QString>("opened");
    QTest::newRow("renamed") << "Home";
    QTest::newRow("new") << "vpn.new.example";
}

// "Work" holds certificate, key and token; another profile saved under its
// name must not silently take their place.
void TestEditDialog::saving_over_another_profile_asks_first()
{
    QFETCH(QString, opened);
    store_full_profile();
    {
        // In a block of its own, so that this profile object is gone before the editor works on
        // the same store.
        ServerProfile home(settings_.get());
        home.load(QStringLiteral("Home"));
        home.set_gateway(QStringLiteral("vpn.home.example"));
        home.save();
    }
    // Compared after the refused replacement; this covers every key in the store, "Home" included.
    const auto before = snapshot(*settings_);

    auto d = open(opened);
    edit(d.get(), "labelEdit")->setText(QStringLiteral("Work"));
    // The first answer declines. The dialog has to stay open, so that the user can pick another
    // name without typing everything again.
    MessageBox::set_next_answer(QMessageBox::Cancel);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QCOMPARE(snapshot(*settings_), before);
    const auto boxes = MessageBox::records();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text,
             QStringLiteral("A connection named Work already exists. Do you want to replace it?"));
    QCOMPARE(boxes[0].ok_text, QStringLiteral("Replace"));
    // Cancel is the default, so pressing Enter without reading does not replace anything.
    QCOMPARE(boxes[0].default_button, QMessageBox::Cancel);
    QCOMPARE(boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QVERIFY(d->isVisible());

    // Replacing is the user's choice: then "Work" is the edited profile.
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(!d->isVisible());
    ServerProfile work(settings_.get());
    QCOMPARE(work.load(QStringLiteral("Work")), 0);
    // The gateway shows whose data won: the one stored for "Home", or the name itself in the row
    // for a new connection.
    QCOMPARE(work.gateway(), opened == "Home" ? QStringLiteral("vpn.home.example") : opened);
    // The certificate that "Work" had must be gone. Replacing means taking the edited profile
    // whole, not merging it into what was there.
    QVERIFY(!work.client.cert.is_set());
}

// The three ways to leave the dialog without saving. They reach it by different routes: a button,
// a close event and a key press.
void TestEditDialog::dismissing_discards_imports_and_clears_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("cancel") << 0;
    QTest::newRow("window closed") << 1;
    QTest::newRow("escape") << 2;
}

void TestEditDialog::dismissing_discards_imports_and_clears()
{
    QFETCH(int, how);
    store_full_profile();
    const auto before = snapshot(*settings_);

    auto d = open(QStringLiteral("Work"));
    // Makes sure there is a hash to clear; on an empty label the click below would prove nothing.
    QVERIFY(!child<QLabel>(d.get(), "serverCertHash")->text().isEmpty());
    child<QToolButton>(d.get(), "serverCertClear")->click();
    // This button clears the group name.
    child<QToolButton>(d.get(), "toolButton")->click();
    // The CA imports, then the refused key stops the save half-way.
    edit(d.get(), "caCertEdit")->setText(pki(QStringLiteral("server-cert.pem")));
    // The certificate stays while its key goes, which Save refuses. By then the dialog has changed
    // its copy of the profile in several places, and none of that may reach the store.
    child<QToolButton>(d.get(), "userKeyClear")->click();
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QCOMPARE(MessageBox::records().size(), 1);
    QCOMPARE(MessageBox::records()[0].text,
             QStringLiteral("There is a client certificate specified but no key!"));
    QVERIFY(d->isVisible());

    switch (how) {
    case 0:
        click_standard_button(d.get(), QDialogButtonBox::Cancel);
        break;
    case 1:
        d->close();
        break;
    default:
        QTest::keyClick(d.get(), Qt::Key_Escape);
        break;
    }
    QVERIFY(!d->isVisible());
    // The dialog is destroyed before the stores are compared, so anything written while it is torn
    // down would be noticed as well.
    d.reset();
    QCOMPARE(snapshot(*settings_), before);
}

// The file fields hold paths for new imports and are empty for a stored profile; the labels show
// what is held. Empty fields must therefore mean "keep", not "remove".
void TestEditDialog::stored_certificate_and_key_save_again_with_empty_fields()
{
    store_full_profile();
    // The raw value is kept, so the comparison after the save is byte for byte and does not depend
    // on how a profile reads it.
    const QByteArray stored_cert = settings_->value(QStringLiteral("server:Work/client-cert")).toByteArray();

    auto d = open(QStringLiteral("Work"));
    QVERIFY(edit(d.get(), "userCertEdit")->text().isEmpty());
    QVERIFY(edit(d.get(), "userKeyEdit")->text().isEmpty());
    QVERIFY(child<QLabel>(d.get(), "userCertHash")->text().startsWith(QStringLiteral("SHA1:")));
    QVERIFY(child<QLabel>(d.get(), "caCertHash")->text().startsWith(QStringLiteral("SHA1:")));
    // The stored hash has 20 bytes of 0x5a, two hexadecimal digits each, so the label must show 40
    // digits after the prefix.
    QCOMPARE(child<QLabel>(d.get(), "serverCertHash")->text(),
             QStringLiteral("SHA1:") + QString(QStringLiteral("5a")).repeated(20));
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(MessageBox::records().isEmpty());
    QVERIFY(!d->isVisible());

    ServerProfile again(settings_.get());
    QCOMPARE(again.load(QStringLiteral("Work")), 0);
    QVERIFY(again.client.cert.is_set());
    QVERIFY(again.client.key.is_set());
    QVERIFY(again.ca_cert.is_set());
    QCOMPARE(settings_->value(QStringLiteral("server:Work/client-cert")).toByteArray(), stored_cert);
    QCOMPARE(again.server_hash(), QByteArray(20, '\x5a'));
}

// With the key cleared and the certificate still held, the pair is incomplete. Clearing both is
// allowed, as the last test shows.
void TestEditDialog::clearing_only_the_key_is_refused()
{
    store_full_profile();
    const auto before = snapshot(*settings_);
    auto d = open(QStringLiteral("Work"));
    child<QToolButton>(d.get(), "userKeyClear")->click();
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);

    QCOMPARE(MessageBox::records().size(), 1);
    QCOMPARE(MessageBox::records()[0].title, QStringLiteral("Halvex-vpn"));
    QCOMPARE(MessageBox::records()[0].text,
             QStringLiteral("There is a client certificate specified but no key!"));
    QVERIFY(d->isVisible());
    QCOMPARE(snapshot(*settings_), before);
}

// The opposite half is missing here, and the same refusal covers it. The key file itself is good,
// so the box comes from the check of the pair and not from the import.
void TestEditDialog::key_without_certificate_is_refused()
{
    auto d = open(QStringLiteral("KeyOnly"));
    edit(d.get(), "userKeyEdit")->setText(pki(QStringLiteral("client-key.pem")));
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QCOMPARE(MessageBox::records().size(), 1);
    QCOMPARE(MessageBox::records()[0].text,
             QStringLiteral("There is a client certificate specified but no key!"));
    QVERIFY(settings_->allKeys().isEmpty());

    // Adding the certificate makes the pair whole.
    MessageBox::reset();
    // The certificate is in DER while the key was read from PEM: the two halves need not share a
    // format. The key path is still in its field from the first attempt.
    edit(d.get(), "userCertEdit")->setText(pki(QStringLiteral("client-cert.der")));
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(MessageBox::records().isEmpty());
    QVERIFY(!d->isVisible());
    // The dialog is closed but not destroyed, so its labels can still be read; this one shows the
    // certificate that was just imported.
    QVERIFY(child<QLabel>(d.get(), "userCertHash")->text().startsWith(QStringLiteral("SHA1:")));
}

// Each row ties a button to the field it fills. The filters differ in what they offer: bundles
// (*.p12) appear for the user's certificate and key but not for the CA.
void TestEditDialog::chooser_fills_its_field_and_cancel_empties_it_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::newRow("CA") << "caCertButton"
                        << "caCertEdit"
                        << "Open certificate"
                        << "Certificate Files (*.crt *.pem *.der)";
    QTest::newRow("user certificate") << "userCertButton"
                                      << "userCertEdit"
                                      << "Open certificate"
                                      << "Certificate Files (*.crt *.pem *.der *.p12)";
    QTest::newRow("user key") << "userKeyButton"
                              << "userKeyEdit"
                              << "Open private key"
                              << "Private key Files (*.key *.pem *.der *.p8 *.p12)";
}

void TestEditDialog::chooser_fills_its_field_and_cancel_empties_it()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    auto d = open(QStringLiteral("Files"));
    // The temporary byte array lives until the end of the full expression, and child() has made
    // its own string of it by then.
    QLineEdit* line = edit(d.get(), field.toLatin1().constData());
    QToolButton* chooser = child<QToolButton>(d.get(), button.toLatin1().constData());

    FileChooser::set_next_answer(pki(QStringLiteral("ca-cert.pem")));
    chooser->click();
    QCOMPARE(line->text(), pki(QStringLiteral("ca-cert.pem")));

    // An empty answer stands for a cancelled chooser. The path from the first answer must then
    // disappear and not stay in the field.
    FileChooser::set_next_answer(QString());
    chooser->click();
    QVERIFY(line->text().isEmpty());

    const auto asked = FileChooser::records();
    QCOMPARE(asked.size(), 2);
    // The cast gives both sides one type, which QCOMPARE demands. The dialog as parent keeps the
    // chooser in front of it.
    QCOMPARE(asked[0].parent, static_cast<QWidget*>(d.get()));
    QCOMPARE(asked[0].caption, caption);
    QCOMPARE(asked[0].filter, filter);
    // First the home folder, then the folder of the file in the field.
    QCOMPARE(asked[0].start_folder, QDir::homePath());
    // The second start folder is taken from the path the first answer left in the field.
    QCOMPARE(asked[1].start_folder, QDir(pki_dir_.path()).absolutePath());
}

// The same behaviour as in the test before, but with Qt's own file dialog in place of set answers.
// click() does not return until the dialog is closed, so everything done in the dialog has to be
// queued with the answerer first.
void TestEditDialog::real_chooser_picks_a_file_and_cancel_empties_the_field()
{
    auto d = open(QStringLiteral("Files"));
    QLineEdit* field = edit(d.get(), "caCertEdit");
    QToolButton* chooser = child<QToolButton>(d.get(), "caCertButton");
    const QString picked = pki(QStringLiteral("ca-cert.pem"));

    // With nothing chosen yet the chooser opens in the home folder, then in the
    // folder of the file chosen (never the working directory).
    QVERIFY(QDir::currentPath() != QDir::homePath());
    QString caption, folder;
    ModalAnswerer answerer;
    answerer.then([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        // Another modal window in this place is closed, so that click() can return. The empty
        // caption then fails the comparison below instead of leaving the test hanging.
        if (!files) {
            modal->close();
            return;
        }
        caption = files->windowTitle();
        folder = files->directory().absolutePath();
        // The name field is found by the object name Qt gives it in its own dialog, so this works
        // with Qt's widget dialog and not with one drawn by the desktop.
        child<QLineEdit>(files, "fileNameEdit")->setText(picked);
        // Queued, so the dialog closes after this callback has returned and not underneath it.
        QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
    });
    chooser->click();
    // Zero means that the callback was used, which proves that a dialog did open.
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(caption, QStringLiteral("Open certificate"));
    QCOMPARE(folder, QDir(QDir::homePath()).absolutePath());
    QCOMPARE(field->text(), picked);

    // The folder is read before the dialog is rejected. `folder` still holds the home folder from
    // the first round, so if this step did not set it the comparison below would fail.
    answerer.then([&](QWidget* modal) {
        if (auto* files = qobject_cast<QFileDialog*>(modal))
            folder = files->directory().absolutePath();
        QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    });
    chooser->click();
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(folder, QDir(pki_dir_.path()).absolutePath());
    QVERIFY(field->text().isEmpty());
}

// Each row has a file that cannot be used, one that can, and the message for that field. The
// causes differ: a path that does not exist, and files of the wrong kind.
void TestEditDialog::failed_import_keeps_dialog_open_and_retry_saves_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("good");
    QTest::addColumn<QString>("message");
    QTest::newRow("CA missing") << "caCertEdit"
                                << "no-such-ca.pem"
                                << "ca-cert.der"
                                << "Cannot import CA certificate.";
    QTest::newRow("CA is a key") << "caCertEdit"
                                 << "client-key.pem"
                                 << "ca-cert.pem"
                                 << "Cannot import CA certificate.";
    QTest::newRow("key is a certificate") << "userKeyEdit"
                                          << "client-cert.pem"
                                          << "client-key.pem"
                                          << "Cannot import user key.";
    QTest::newRow("certificate is a key") << "userCertEdit"
                                          << "client-key-pkcs8.pem"
                                          << "client-cert.pem"
                                          << "Cannot import user certificate.";
}

void TestEditDialog::failed_import_keeps_dialog_open_and_retry_saves()
{
    QFETCH(QString, field);
    QFETCH(QString, bad);
    QFETCH(QString, good);
    QFETCH(QString, message);

    auto d = open(QStringLiteral("Retry"));
    edit(d.get(), "gatewayEdit")->setText(QStringLiteral("vpn.example.com"));
    // The other half of the client pair, so only the field under test can fail.
    if (field == QLatin1String("userKeyEdit"))
        edit(d.get(), "userCertEdit")->setText(pki(QStringLiteral("client-cert.pem")));
    if (field == QLatin1String("userCertEdit"))
        edit(d.get(), "userKeyEdit")->setText(pki(QStringLiteral("client-key.pem")));
    QLineEdit* line = edit(d.get(), field.toLatin1().constData());

    line->setText(pki(bad));
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    const auto boxes = MessageBox::records();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, message);
    // An import failure is shown without a title or an icon. The general sentence is the main text
    // and the cause goes into the informative text.
    QVERIFY(boxes[0].title.isEmpty());
    QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY2(!boxes[0].informative_text.isEmpty(), "the library's reason is shown");
    QVERIFY(d->isVisible());
    // The other fields were good, yet none of them may be stored when one import fails.
    QVERIFY(settings_->allKeys().isEmpty());

    MessageBox::reset();
    // The dialog is used again as it is: correcting the one field must be enough, with no trace of
    // the failed attempt.
    line->setText(pki(good));
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(MessageBox::records().isEmpty());
    QVERIFY(!d->isVisible());

    ServerProfile stored(settings_.get());
    QCOMPARE(stored.load(QStringLiteral("Retry")), 0);
    if (field == QLatin1String("caCertEdit"))
        QVERIFY(stored.ca_cert.is_set());
    else
        QVERIFY(stored.client.cert.is_set() && stored.client.key.is_set());
}

void TestEditDialog::pkcs12_bundle_sets_certificate_and_key()
{
    QWidget* prompt_parent = nullptr;
    // Replaces the refusing answerer from init(). It refers to a local of this test, which holds
    // because init() installs another one before the next test runs.
    PasswordPrompt::set_answerer([&](QWidget* window, QString& password) {
        prompt_parent = window;
        password = QStringLiteral("secret");
        return true;
    });
    auto d = open(QStringLiteral("Bundle"));
    // The bundle goes into the certificate field and the key field stays empty, so both halves
    // have to come out of this one file.
    edit(d.get(), "userCertEdit")->setText(pki(QStringLiteral("client.p12")));
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(MessageBox::records().isEmpty());
    QCOMPARE(prompt_parent, static_cast<QWidget*>(d.get()));
    QVERIFY(!d->isVisible());

    ServerProfile stored(settings_.get());
    QCOMPARE(stored.load(QStringLiteral("Bundle")), 0);
    QVERIFY(stored.client.cert.is_set());
    QVERIFY(stored.client.key.is_set());
    // The same certificate read from its own PEM file serves as reference. Equal key ids show that
    // the user's certificate was taken from the bundle and not some other one in it.
    CertificateHolder from_file;
    QCOMPARE(from_file.import_file(pki(QStringLiteral("client-cert.pem"))), 0);
    QCOMPARE(stored.client.cert.key_id_text(), from_file.key_id_text());
}

// The list is ordered differently from the stored kinds: 3, 2 and 1 are at index 0, 1 and 2. Kinds
// 0 and 4 have no entry, so nothing is selected (-1) while the text is still shown. For -1, no
// token at all, the first entry is selected and the text stays empty.
void TestEditDialog::stored_token_selects_its_kind_data()
{
    QTest::addColumn<int>("token_type");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("text_shown");
    QTest::newRow("HOTP") << 3 << 0 << true;
    QTest::newRow("TOTP") << 2 << 1 << true;
    QTest::newRow("STOKEN") << 1 << 2 << true;
    QTest::newRow("never had a token") << 0 << -1 << true;
    QTest::newRow("unknown mode") << 4 << -1 << true;
    QTest::newRow("no token") << -1 << 0 << false;
}

void TestEditDialog::stored_token_selects_its_kind()
{
    QFETCH(int, token_type);
    QFETCH(int, index);
    QFETCH(bool, text_shown);
    {
        ServerProfile p(settings_.get());
        p.load(QStringLiteral("Token"));
        p.set_token_type(token_type);
        // The same text is stored in every row, so the empty field in the "no token" row is due to
        // the kind and not to a missing text.
        p.set_token_string(QStringLiteral("0x3132333435"));
        p.save();
    }
    auto d = open(QStringLiteral("Token"));
    QCOMPARE(child<QComboBox>(d.get(), "tokenBox")->currentIndex(), index);
    QCOMPARE(edit(d.get(), "tokenEdit")->text(), text_shown ? QStringLiteral("0x3132333435") : QString());
}

// Follows one kind through both conversions: index 1 is stored as kind 2, and kind 2 selects index
// 1 again. The visible text is checked too, so reordering the list without adapting the conversion
// is noticed.
void TestEditDialog::totp_round_trip()
{
    auto d = open(QStringLiteral("OTP"));
    QComboBox* kind = child<QComboBox>(d.get(), "tokenBox");
    QCOMPARE(kind->count(), 3);
    QCOMPARE(kind->itemText(1), QStringLiteral("TOTP (RFC6238)"));
    kind->setCurrentIndex(1);
    edit(d.get(), "tokenEdit")->setText(QStringLiteral("base32:JBSWY3DPEHPK3PXP"));
    click_standard_button(d.get(), QDialogButtonBox::Save);

    ServerProfile stored(settings_.get());
    QCOMPARE(stored.load(QStringLiteral("OTP")), 0);
    QCOMPARE(stored.token_type(), 2);
    QCOMPARE(stored.token_string(), QStringLiteral("base32:JBSWY3DPEHPK3PXP"));

    auto again = open(QStringLiteral("OTP"));
    QCOMPARE(child<QComboBox>(again.get(), "tokenBox")->currentText(), QStringLiteral("TOTP (RFC6238)"));
    QCOMPARE(edit(again.get(), "tokenEdit")->text(), QStringLiteral("base32:JBSWY3DPEHPK3PXP"));
}

void TestEditDialog::cleared_token_is_not_stored()
{
    store_full_profile();
    auto d = open(QStringLiteral("Work"));
    // Kind 2 from the stored profile, shown at index 1, so there is something for the button to
    // clear.
    QCOMPARE(child<QComboBox>(d.get(), "tokenBox")->currentIndex(), 1);
    child<QToolButton>(d.get(), "tokenClear")->click();
    QCOMPARE(child<QComboBox>(d.get(), "tokenBox")->currentIndex(), -1);
    QVERIFY(edit(d.get(), "tokenEdit")->text().isEmpty());

    // Text alone, with no kind selected, does not make a token. The save goes through without a
    // complaint, and neither the kind nor the text is stored.
    edit(d.get(), "tokenEdit")->setText(QStringLiteral("0x1234"));
    click_standard_button(d.get(), QDialogButtonBox::Save);
    ServerProfile stored(settings_.get());
    QCOMPARE(stored.load(QStringLiteral("Work")), 0);
    QCOMPARE(stored.token_type(), -1);
    QVERIFY(stored.token_string().isEmpty());

    // A kind without text is no token either.
    auto again = open(QStringLiteral("Work"));
    // The opposite case: the kind at index 0 with an empty field. It would be stored as 3 with a
    // text, but without one the result is -1 again.
    child<QComboBox>(again.get(), "tokenBox")->setCurrentIndex(0);
    QVERIFY(edit(again.get(), "tokenEdit")->text().isEmpty());
    click_standard_button(again.get(), QDialogButtonBox::Save);
    ServerProfile still(settings_.get());
    still.load(QStringLiteral("Work"));
    QCOMPARE(still.token_type(), -1);
}

// Each row puts one value that cannot be read into an otherwise good profile. The second has a
// proper PEM beginning but no usable content, so looking at the first line alone would not catch
// it.
void TestEditDialog::load_failure_is_reported_and_dialog_opens_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("CA certificate not PEM") << "ca-cert" << QVariant(QByteArray("not a certificate"));
    QTest::newRow("user certificate not PEM")
        << "client-cert" << QVariant(QByteArray("-----BEGIN CERTIFICATE-----\nAAAA"));
    // Protected with another gateway's text: it cannot be opened here.
    QTest::newRow("password that cannot be opened")
        << "password" << QVariant(protect_value(QStringLiteral("gw.other.example"), QStringLiteral("pw")));
}

void TestEditDialog::load_failure_is_reported_and_dialog_opens()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    // One row depends on protected values, and without the protection its value would not be what
    // the row describes.
    if (!protection_available())
        QSKIP("secrets cannot be protected here");
    // The values are written straight into the store because ServerProfile would not produce such
    // a profile. The key is "server:", the name, a slash and the field.
    settings_->setValue(QStringLiteral("server:Broken/server"), QStringLiteral("gw.broken.example"));
    settings_->setValue(QStringLiteral("server:Broken/username"), QStringLiteral("carol"));
    settings_->setValue(QStringLiteral("server:Broken/batch"), true);
    settings_->setValue(QStringLiteral("server:Broken/") + key, value);
    // A profile loaded here first supplies the wording the dialog has to show, and its result of
    // -1 proves that the row really breaks the load.
    ServerProfile probe(settings_.get());
    QCOMPARE(probe.load(QStringLiteral("Broken")), -1);

    // The reason the profile gives, else a general word.
    MessageBox::set_next_answer(QMessageBox::Ok);
    // The box comes up while the dialog is being built, which is why the answer is set before this
    // line.
    auto d = open(QStringLiteral("Broken"));
    const auto boxes = MessageBox::records();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Halvex-vpn"));
    QCOMPARE(boxes[0].text, probe.last_error().isEmpty()
                                ? QStringLiteral("Some server information failed to load")
                                : probe.last_error());
    // What could be read is still shown, so a single damaged value does not cost the user the rest
    // of the profile.
    QCOMPARE(edit(d.get(), "gatewayEdit")->text(), QStringLiteral("gw.broken.example"));
    QCOMPARE(edit(d.get(), "usernameEdit")->text(), QStringLiteral("carol"));
}

void TestEditDialog::failed_import_keeps_the_held_certificate_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::newRow("CA") << "caCertEdit"
                        << "caCertHash";
    QTest::newRow("user certificate") << "userCertEdit"
                                      << "userCertHash";
}

// A failed import must not empty the place it was meant to fill. Otherwise one wrong file followed
// by a save would remove a certificate that was stored and working.
void TestEditDialog::failed_import_keeps_the_held_certificate()
{
    QFETCH(QString, field);
    QFETCH(QString, label);
    store_full_profile();
    const auto before = snapshot(*settings_);
    auto d = open(QStringLiteral("Work"));
    QLabel* hash = child<QLabel>(d.get(), label.toLatin1().constData());
    // The text for the certificate held before; the failed import must leave it on the label
    // unchanged.
    const QString held = hash->text();
    QVERIFY(held.startsWith(QStringLiteral("SHA1:")));

    QLineEdit* line = edit(d.get(), field.toLatin1().constData());
    // A private key in a certificate field: the file exists and can be read, but it is of the
    // wrong kind for both rows.
    line->setText(pki(QStringLiteral("client-key-pkcs8.pem")));
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QCOMPARE(MessageBox::records().size(), 1);
    QVERIFY(d->isVisible());
    QCOMPARE(hash->text(), held);
    QCOMPARE(snapshot(*settings_), before);

    // Giving up on the new file and saving keeps what was held all along.
    MessageBox::reset();
    // An emptied field asks for no import, so Save falls back on the certificate still held.
    line->clear();
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(MessageBox::records().isEmpty());
    QVERIFY(!d->isVisible());
    for (const char* key : {"server:Work/ca-cert", "server:Work/client-cert"})
        QCOMPARE(settings_->value(QLatin1String(key)), before.value(QLatin1String(key)));
}

// Both files import without trouble on their own; what fails is the comparison of the two, which
// belongs to Save.
void TestEditDialog::key_of_another_certificate_is_refused()
{
    const QString cert = pki(QStringLiteral("client-cert.pem"));
    const QString wrong_key = pki(QStringLiteral("server-key.pem"));
    auto d = open(QStringLiteral("Pair"));
    edit(d.get(), "userCertEdit")->setText(cert);
    edit(d.get(), "userKeyEdit")->setText(wrong_key);
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);

    const auto boxes = MessageBox::records();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Halvex-vpn"));
    QVERIFY2(boxes[0].text.contains(QStringLiteral("does not belong")), qPrintable(boxes[0].text));
    // The message has to name both files, since either of them may be the one chosen by mistake.
    QVERIFY2(boxes[0].text.contains(cert) && boxes[0].text.contains(wrong_key), qPrintable(boxes[0].text));
    QVERIFY(d->isVisible());
    QVERIFY(settings_->allKeys().isEmpty());

    // Its own key makes the pair whole.
    MessageBox::reset();
    // The certificate path was left in its field, so changing the key alone must be enough.
    edit(d.get(), "userKeyEdit")->setText(pki(QStringLiteral("client-key.der")));
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(MessageBox::records().isEmpty());
    QVERIFY(!d->isVisible());
}

// A key imported by a Save that then failed is held, not the saved one; the
// refusal says which file it came from.
void TestEditDialog::mismatch_names_the_key_imported_before()
{
    store_full_profile();
    const auto before = snapshot(*settings_);
    const QString other_key = pki(QStringLiteral("server-key.pem"));
    auto d = open(QStringLiteral("Work"));
    edit(d.get(), "userKeyEdit")->setText(other_key);
    // A key in the certificate field makes that import fail. The box names the certificate, so the
    // key, although it belongs to another certificate, was taken without a complaint.
    edit(d.get(), "userCertEdit")->setText(pki(QStringLiteral("client-key.pem")));
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QCOMPARE(MessageBox::records().size(), 1);
    QCOMPARE(MessageBox::records()[0].text, QStringLiteral("Cannot import user certificate."));

    MessageBox::reset();
    // With both fields empty the second save imports nothing. It compares what the dialog holds:
    // the key from the first attempt and the certificate loaded with the profile.
    edit(d.get(), "userKeyEdit")->clear();
    edit(d.get(), "userCertEdit")->clear();
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    const auto boxes = MessageBox::records();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.contains(QStringLiteral("does not belong")), qPrintable(boxes[0].text));
    // The path is no longer in any field, so the dialog must have kept it together with the key.
    // The certificate has no path and is described in words.
    QVERIFY2(boxes[0].text.contains(QStringLiteral("Key: ") + other_key), qPrintable(boxes[0].text));
    QVERIFY2(
        boxes[0].text.contains(QStringLiteral("Certificate: the certificate saved with this connection")),
        qPrintable(boxes[0].text));
    QVERIFY(d->isVisible());
    QCOMPARE(snapshot(*settings_), before);

    // Its own key makes the pair whole again.
    MessageBox::reset();
    // Clearing drops the foreign key from the dialog, and the import that follows supplies the
    // matching one.
    child<QToolButton>(d.get(), "userKeyClear")->click();
    edit(d.get(), "userKeyEdit")->setText(pki(QStringLiteral("client-key.pem")));
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(MessageBox::records().isEmpty());
    QVERIFY(!d->isVisible());
}

void TestEditDialog::files_in_folders_of_any_script_import_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("latin letters") << QStringLiteral("Zertifikäte für Jürgen");
    QTest::newRow("chinese") << QStringLiteral("我的证书");
}

// The chooser gives such paths; each file must open as it was chosen.
void TestEditDialog::files_in_folders_of_any_script_import()
{
    QFETCH(QString, folder);
    // Each row makes its own folder, as QFile::copy() does not overwrite files that already exist.
    QVERIFY(QDir(pki_dir_.path()).mkpath(folder));
    const QString dir = pki(folder) + QLatin1Char('/');
    for (const char* file : {"ca-cert.pem", "client-cert.pem", "client-key.pem"})
        QVERIFY(QFile::copy(pki(QLatin1String(file)), dir + QLatin1String(file)));

    auto d = open(QStringLiteral("Abroad"));
    edit(d.get(), "gatewayEdit")->setText(QStringLiteral("vpn.example.com"));
    edit(d.get(), "caCertEdit")->setText(dir + QStringLiteral("ca-cert.pem"));
    edit(d.get(), "userCertEdit")->setText(dir + QStringLiteral("client-cert.pem"));
    edit(d.get(), "userKeyEdit")->setText(dir + QStringLiteral("client-key.pem"));
    // No box is expected. The answer is there for one that comes up all the same, so the test
    // fails at the check below and shows the reason.
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    // The message is worked out also when the check passes, so value(0) is used: on an empty list
    // it gives a default record, where indexing would not be allowed.
    QVERIFY2(MessageBox::records().isEmpty(), qPrintable(MessageBox::records().value(0).informative_text));
    QVERIFY(!d->isVisible());

    ServerProfile stored(settings_.get());
    QCOMPARE(stored.load(QStringLiteral("Abroad")), 0);
    QVERIFY(stored.ca_cert.is_set());
    QVERIFY(stored.client.cert.is_set());
    QVERIFY(stored.client.key.is_set());
}

// Three rows use files the fixture encrypts with the password; the file of the last row is made in
// the test itself. A bundle brings its key along, while an encrypted key needs its certificate
// added.
void TestEditDialog::passwords_beyond_ascii_open_their_files_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("file");
    QTest::newRow("PKCS #12 bundle") << "userCertEdit"
                                     << "client.p12";
    QTest::newRow("PKCS #12 bundle in PEM") << "userCertEdit"
                                            << "client-p12.pem";
    QTest::newRow("encrypted key") << "userKeyEdit"
                                   << "client-key-encrypted.pem";
    // Encrypted by a tool that took the typed password as Latin-1 bytes.
    QTest::newRow("encrypted key, Latin-1 password") << "userKeyEdit"
                                                     << "client-key-latin1.pem";
}

// The password as typed into the prompt opens the file that certtool made with it.
void TestEditDialog::passwords_beyond_ascii_open_their_files()
{
    QFETCH(QString, field);
    QFETCH(QString, file);
    const QString password = QStringLiteral("Jürgen 密码");
    // A folder of its own, because the shared files were made with another password.
    QTemporaryDir dir;
    const QString latin1_password = QStringLiteral("Jürgen");
    QString output;
    QVERIFY2(make_pki_fixture(dir.path(), &output, {QStringLiteral("--password"), password}),
             qPrintable(output));
    const QString path = dir.filePath(file);
    // The two encodings differ as bytes: ü is the single byte FC in Latin-1 and the pair C3 BC in
    // UTF-8. The shorter password is used because the Chinese characters do not exist in Latin-1.
    if (file == QLatin1String("client-key-latin1.pem")) {
        // The TLS library refuses to encrypt with a password that is not UTF-8.
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            QSKIP("openssl is needed to encrypt a key with Latin-1 password bytes");
        // The password is handed over in a file so that its bytes arrive exactly as written; as an
        // argument it would be converted to the encoding of the system.
        QFile password_file(dir.filePath(QStringLiteral("password")));
        QVERIFY(password_file.open(QIODevice::WriteOnly));
        password_file.write(latin1_password.toLatin1());
        // Closed before the program starts, so that the bytes are in the file and not still in a
        // buffer.
        password_file.close();
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(openssl, {QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-in"),
                          dir.filePath(QStringLiteral("client-key.pem")), QStringLiteral("-passout"),
                          QStringLiteral("file:") + password_file.fileName(), QStringLiteral("-out"), path});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAll().constData());
    }
    PasswordPrompt::set_answerer([&](QWidget*, QString& typed) {
        // The prompt returns text, not bytes. Finding the encoding that opens the file is left to
        // the import.
        typed = file == QLatin1String("client-key-latin1.pem") ? latin1_password : password;
        return true;
    });

    auto d = open(QStringLiteral("Umlaut"));
    edit(d.get(), "gatewayEdit")->setText(QStringLiteral("vpn.example.com"));
    edit(d.get(), field.toLatin1().constData())->setText(path);
    // The unencrypted certificate from the same folder belongs to this key, so the check of the
    // pair passes.
    if (field == QLatin1String("userKeyEdit"))
        edit(d.get(), "userCertEdit")->setText(dir.filePath(QStringLiteral("client-cert.pem")));
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY2(MessageBox::records().isEmpty(), qPrintable(MessageBox::records().value(0).informative_text));
    QVERIFY(!d->isVisible());

    ServerProfile stored(settings_.get());
    QCOMPARE(stored.load(QStringLiteral("Umlaut")), 0);
    QVERIFY(stored.client.cert.is_set());
    QVERIFY(stored.client.key.is_set());
}

// Each row names the general message for the field and the exact reason. The certificate field
// also takes bundles, so a DER file that is neither gets a wording of its own; the same file in
// the CA field is just "not a certificate".
void TestEditDialog::import_errors_say_what_happened_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    QTest::newRow("key password prompt cancelled") << "userKeyEdit"
                                                   << "client-key-encrypted.pem"
                                                   << "Cannot import user key."
                                                   << "The password prompt was cancelled.";
    QTest::newRow("bundle password prompt cancelled") << "userCertEdit"
                                                      << "client.p12"
                                                      << "Cannot import user certificate."
                                                      << "The password prompt was cancelled.";
    QTest::newRow("key is a certificate") << "userKeyEdit"
                                          << "client-cert.der"
                                          << "Cannot import user key."
                                          << "The file is not a private key.";
    QTest::newRow("certificate is a key") << "userCertEdit"
                                          << "client-key.pem"
                                          << "Cannot import user certificate."
                                          << "The file is not a certificate.";
    QTest::newRow("certificate is neither") << "userCertEdit"
                                            << "client-key.der"
                                            << "Cannot import user certificate."
                                            << "The file is neither a certificate nor a PKCS #12 file.";
    QTest::newRow("CA is a key") << "caCertEdit"
                                 << "client-key.der"
                                 << "Cannot import CA certificate."
                                 << "The file is not a certificate.";
}

void TestEditDialog::import_errors_say_what_happened()
{
    QFETCH(QString, field);
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    // Counts the prompts, to tell a cancelled password from a file for which no password was
    // asked.
    int asked = 0;
    PasswordPrompt::set_answerer([&](QWidget*, QString&) {
        ++asked;
        return false;
    });
    auto d = open(QStringLiteral("Errors"));
    // One field is filled and its partner left empty. The box must be about the import, which
    // shows that this failure is reported before the missing half.
    edit(d.get(), field.toLatin1().constData())->setText(pki(file));
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);

    const auto boxes = MessageBox::records();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, message);
    QCOMPARE(boxes[0].informative_text, reason);
    // Exactly one prompt in the cancelled rows: a cancelled prompt is not shown again. Files of
    // the wrong kind must fail without asking for a password.
    QCOMPARE(asked, reason.contains(QStringLiteral("cancelled")) ? 1 : 0);
    QVERIFY(d->isVisible());
}

// Accepted rows give the text as stored and what the library reads from it; refused rows leave
// `stored` empty, and their host and port are not used. A text without a port means 443.
void TestEditDialog::gateway_field_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");  // empty: refused
    QTest::addColumn<QString>("host");    // what the VPN library makes of the stored text
    QTest::addColumn<int>("port");
    QTest::newRow("host") << "vpn.example.com"
                          << "vpn.example.com"
                          << "vpn.example.com" << 443;
    QTest::newRow("host and port, spaces") << "  vpn.example.com:8443 "
                                           << "vpn.example.com:8443"
                                           << "vpn.example.com" << 8443;
    QTest::newRow("single label") << "gateway"
                                  << "gateway"
                                  << "gateway" << 443;
    QTest::newRow("ipv4 and port") << "198.51.100.7:10443"
                                   << "198.51.100.7:10443"
                                   << "198.51.100.7" << 10443;
    // The brackets stay part of the host. Without them, as in a later row, the colons of the
    // address could not be told from the one before a port, and the text is refused.
    QTest::newRow("ipv6 in brackets") << "[2001:db8::1]"
                                      << "[2001:db8::1]"
                                      << "[2001:db8::1]" << 443;
    QTest::newRow("ipv6 and port") << "[2001:db8::1]:4443"
                                   << "[2001:db8::1]:4443"
                                   << "[2001:db8::1]" << 4443;
    // 65535 is the last port accepted; the rows 99999 and 0 lie outside the range at either end.
    QTest::newRow("highest port") << "vpn.example.com:65535"
                                  << "vpn.example.com:65535"
                                  << "vpn.example.com" << 65535;
    QTest::newRow("https url with path") << "https://vpn.example.com/staff"
                                         << "https://vpn.example.com/staff"
                                         << "vpn.example.com" << 443;
    // The scheme is stored in small letters, while port and path stay as typed.
    QTest::newRow("HTTPS url and port") << "HTTPS://vpn.example.com:4443/"
                                        << "https://vpn.example.com:4443/"
                                        << "vpn.example.com" << 4443;
    QTest::newRow("spaces only") << "   "
                                 << ""
                                 << "" << 0;
    QTest::newRow("port too high") << "host:99999"
                                   << ""
                                   << "" << 0;
    QTest::newRow("port zero") << "host:0"
                               << ""
                               << "" << 0;
    QTest::newRow("empty port") << "host:"
                                << ""
                                << "" << 0;
    QTest::newRow("port with letters") << "host:44x"
                                       << ""
                                       << "" << 0;
    QTest::newRow("not a host, bad port") << "not a gateway!! :99999"
                                          << ""
                                          << "" << 0;
    QTest::newRow("not a host") << "not a gateway"
                                << ""
                                << "" << 0;
    QTest::newRow("empty label") << "vpn..example.com"
                                 << ""
                                 << "" << 0;
    QTest::newRow("other scheme") << "http://vpn.example.com"
                                  << ""
                                  << "" << 0;
    QTest::newRow("scheme only") << "https://"
                                 << ""
                                 << "" << 0;
    QTest::newRow("ipv6 without brackets") << "2001:db8::1"
                                           << ""
                                           << "" << 0;
    QTest::newRow("bad ipv6") << "[2001:db8::zz]"
                              << ""
                              << "" << 0;
    QTest::newRow("space in path") << "https://vpn.example.com/my group"
                                   << ""
                                   << "" << 0;
    // A name in another script is stored in its ASCII form, label by label: the middle label
    // becomes xn--fsqu00a and the others stay.
    QTest::newRow("name in another script") << "vpn.例子.com:443"
                                            << "vpn.xn--fsqu00a.com:443"
                                            << "vpn.xn--fsqu00a.com" << 443;
    // The wide space of East Asian text is refused within a name just as a plain space is.
    QTest::newRow("space in another script") << "vpn.例　子.com"
                                             << ""
                                             << "" << 0;
}

void TestEditDialog::gateway_field()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, host);
    QFETCH(int, port);
    auto d = open(QStringLiteral("Gateway"));
    QLineEdit* field = edit(d.get(), "gatewayEdit");
    field->setText(typed);
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);

    if (stored.isEmpty()) {
        const auto boxes = MessageBox::records();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Halvex-vpn"));
        // Blank input counts as a missing gateway and gets that message. Other refused texts get
        // the one that explains the accepted form, recognised here by the highest port it
        // mentions.
        if (typed.trimmed().isEmpty())
            QVERIFY(boxes[0].text.startsWith(QStringLiteral("You need to specify a gateway. E.g. ")));
        else
            QVERIFY2(boxes[0].text.contains(QStringLiteral("65535")), qPrintable(boxes[0].text));
        QVERIFY(d->isVisible());
        QVERIFY(settings_->allKeys().isEmpty());
        return;
    }
    QVERIFY(MessageBox::records().isEmpty());
    QVERIFY(!d->isVisible());
    ServerProfile saved(settings_.get());
    QCOMPARE(saved.load(QStringLiteral("Gateway")), 0);
    // The stored form can differ from the typed one: spaces around it are dropped, for example.
    QCOMPARE(saved.gateway(), stored);

    // The library takes what was stored.
    openconnect_info* vpn = openconnect_vpninfo_new("test", nullptr, nullptr, nullptr, nullptr, nullptr);
    QVERIFY(vpn);
    const int parsed = openconnect_parse_url(vpn, stored.toLocal8Bit().constData());
    // Both values are copied before the object is freed, as the host name belongs to it. The
    // comparisons come after that because a failing QCOMPARE returns at once and would skip the
    // freeing.
    const QString library_host = QString::fromUtf8(openconnect_get_hostname(vpn));
    const int library_port = openconnect_get_port(vpn);
    openconnect_vpninfo_free(vpn);
    QCOMPARE(parsed, 0);
    QCOMPARE(library_host, host);
    QCOMPARE(library_port, port);
}

// The first two rows save without an edit, yet the gateway text changes, because Save brings it
// into its normal form. In the last row the user changes it; the capitals in the host are kept.
void TestEditDialog::secrets_follow_the_gateway_as_saved_data()
{
    QTest::addColumn<QString>("stored");  // as an earlier editor stored it
    QTest::addColumn<QString>("typed");   // empty: left as it is
    QTest::addColumn<QString>("saved");
    QTest::newRow("spaces around") << " vpn.work.example:443 "
                                   << ""
                                   << "vpn.work.example:443";
    QTest::newRow("name in another script") << "vpn.例子.com"
                                            << ""
                                            << "vpn.xn--fsqu00a.com";
    QTest::newRow("edited") << "vpn.work.example:443"
                            << "https://VPN2.work.example/staff"
                            << "https://VPN2.work.example/staff";
}

// The gateway text is bound into every protected value: whatever form Save
// gives it, the password, key and token open again under it.
void TestEditDialog::secrets_follow_the_gateway_as_saved()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    if (!protection_available())
        QSKIP("secrets cannot be protected here");
    store_full_profile();
    {
        // The gateway is set on the profile directly, so the text is stored with its spaces or
        // foreign letters, which the editor would not let through. The secrets are saved under
        // this text.
        ServerProfile p(settings_.get());
        QCOMPARE(p.load(QStringLiteral("Work")), 0);
        p.set_gateway(stored);
        p.set_batch_mode(true);
        p.set_password(QStringLiteral("pässwort 密码"));
        p.save();
    }
    // Exported from a newly loaded profile, this is the key as it reads before the editor touches
    // it.
    QByteArray key_pem;
    {
        ServerProfile p(settings_.get());
        QCOMPARE(p.load(QStringLiteral("Work")), 0);
        QCOMPARE(p.client.key.export_data(key_pem), 0);
    }

    auto d = open(QStringLiteral("Work"));
    // The dialog could open every value under the old text, so a failure after the save must come
    // from the save.
    QVERIFY(MessageBox::records().isEmpty());
    if (!typed.isEmpty())
        edit(d.get(), "gatewayEdit")->setText(typed);
    // Here the values opened with the old gateway have to be protected again with the new one.
    // Storing the changed gateway alone would leave secrets that no longer open.
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(MessageBox::records().isEmpty());
    QVERIFY(!d->isVisible());

    ServerProfile again(settings_.get());
    // A result of 0 already covers the secrets, since a value that cannot be opened makes the load
    // return -1. The comparisons below show that they are also the same secrets.
    QCOMPARE(again.load(QStringLiteral("Work")), 0);
    QCOMPARE(again.gateway(), saved);
    QCOMPARE(again.password(), QStringLiteral("pässwort 密码"));
    QCOMPARE(again.token_string(), QStringLiteral("base32:JBSWY3DPEHPK3PXP"));
    QByteArray key_again;
    QCOMPARE(again.client.key.export_data(key_again), 0);
    // Compared as exported text, because the protected form in the store may differ after the
    // gateway has changed.
    QCOMPARE(key_again, key_pem);
}

// Profiles are stored in a settings group with their name in it, and QSettings takes a slash as
// the start of a subgroup. "Office/Berlin" would become "Berlin" inside the group of "Office". The
// backslash is refused in the same way.
void TestEditDialog::names_with_group_separators_are_refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("slash") << "Office/Berlin";
    QTest::newRow("backslash") << "Office\\Berlin";
    QTest::newRow("slash at the end") << "Office/";
}

void TestEditDialog::names_with_group_separators_are_refused()
{
    QFETCH(QString, name);
    auto d = open(QStringLiteral("Office"));
    edit(d.get(), "labelEdit")->setText(name);
    MessageBox::set_next_answer(QMessageBox::Ok);
    click_standard_button(d.get(), QDialogButtonBox::Save);
    const auto boxes = MessageBox::records();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Halvex-vpn"));
    // The message has to show both characters, whichever of them was typed.
    QVERIFY2(boxes[0].text.contains(QStringLiteral("'/'")) && boxes[0].text.contains(QStringLiteral("'\\'")),
             qPrintable(boxes[0].text));
    QVERIFY(d->isVisible());
    QVERIFY(settings_->allKeys().isEmpty());

    // The same name without the separator saves.
    MessageBox::reset();
    // remove() changes `name` itself, so the comparison at the end uses the shortened name:
    // "Office/Berlin" becomes "OfficeBerlin", and "Office/" becomes "Office".
    edit(d.get(), "labelEdit")->setText(name.remove(QLatin1Char('/')).remove(QLatin1Char('\\')));
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(MessageBox::records().isEmpty());
    QCOMPARE(list_profiles(settings_.get()), QStringList{name});
}

void TestEditDialog::clear_buttons_empty_their_widgets()
{
    // Written before the full profile, whose load picks these values up and saves them along with
    // its own. The group name is checked on the label below to be sure it arrived.
    settings_->setValue(QStringLiteral("server:Work/batch"), true);
    settings_->setValue(QStringLiteral("server:Work/groupname"), QStringLiteral("Staff"));
    store_full_profile();
    auto d = open(QStringLiteral("Work"));
    QCOMPARE(child<QLabel>(d.get(), "groupnameEdit")->text(), QStringLiteral("Staff"));
    // These texts are no real paths. They only have to be gone after the clicks, or Save would try
    // to import them.
    edit(d.get(), "caCertEdit")->setText(QStringLiteral("typed"));
    edit(d.get(), "userCertEdit")->setText(QStringLiteral("typed"));

    // A button that empties two widgets appears once for each of them, so it is clicked twice; a
    // second click must do no harm.
    const struct {
        const char* button;
        const char* widget;
    } clears[] = {{"caCertClear", "caCertEdit"},     {"caCertClear", "caCertHash"},
                  {"userCertClear", "userCertEdit"}, {"userCertClear", "userCertHash"},
                  {"userKeyClear", "userKeyEdit"},   {"serverCertClear", "serverCertHash"},
                  {"toolButton", "groupnameEdit"}};
    for (const auto& c : clears) {
        child<QToolButton>(d.get(), c.button)->click();
        QWidget* w = child<QWidget>(d.get(), c.widget);
        // A widget that is not a line edit is taken to be a label, without a check. An entry with
        // another kind of widget needs a branch of its own here.
        const QString text = qobject_cast<QLineEdit*>(w) ? static_cast<QLineEdit*>(w)->text()
                                                         : static_cast<QLabel*>(w)->text();
        QVERIFY2(text.isEmpty(), c.widget);
    }

    // Everything cleared is saved as cleared; the group name stays cleared too.
    click_standard_button(d.get(), QDialogButtonBox::Save);
    QVERIFY(MessageBox::records().isEmpty());
    ServerProfile stored(settings_.get());
    QCOMPARE(stored.load(QStringLiteral("Work")), 0);
    // Empty labels would not prove much: the values must be gone from the store, so they are read
    // back through a new profile.
    QVERIFY(!stored.ca_cert.is_set());
    QVERIFY(!stored.client.cert.is_set());
    QVERIFY(!stored.client.key.is_set());
    QVERIFY(stored.server_hash_text().isEmpty());
    QVERIFY(stored.group_name().isEmpty());
}

// Brings up a QApplication before the tests run, which the dialogs need.
QTEST_MAIN(TestEditDialog)
#include "test_editdialog.moc"
