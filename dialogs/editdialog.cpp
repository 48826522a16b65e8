/*
 * Lets the user edit one stored VPN connection. The constructor loads the profile into memory and
 * fills the form from it; accepting checks the form, imports the chosen certificates and keys,
 * copies the remaining fields back and calls save(). Certificate and key fields hold a file path
 * or store URL still to be imported, while the hash labels show what the profile already holds, so
 * an empty field means "keep what is there". Removing a stored part therefore goes through its
 * clear button, which acts on the profile in memory, or for the token on the widgets that
 * accepting reads.
 */
#include "dialogs/editdialog.h"

#include <QMessageBox>

#include "dialogs/file_chooser.h"
#include "dialogs/gateway_address.h"
#include "dialogs/message_box.h"
#include "dialogs/ui_editdialog.h"
#include "platform/system_key_store.h"
#include "profiles/server_profile.h"

namespace {

// The library's token modes, by tokenBox index: HOTP, TOTP, RSA SecurID.
const int token_types[] = {3, 2, 1};
// Also the upper bound for a tokenBox index before it is used to look up token_types.
const int token_kinds = int(sizeof(token_types) / sizeof(token_types[0]));

// Turns a stored token type back into its tokenBox row, the reverse of token_types[row]: type 2
// gives row 1. A type not in the table gives -1, which QComboBox takes as no selection.
int token_index(int token_type)
{
    for (int i = 0; i < token_kinds; ++i) {
        if (token_types[i] == token_type)
            return i;
    }
    return -1;
}

const QString message_title = QStringLiteral("Halvex-vpn");

}  // namespace

// The dialog owns ui_ and profile_, while settings is borrowed and must outlive it. The name is
// kept in opened_name_ so that accepting can tell saving the same connection from taking over
// another one's name.
EditDialog::EditDialog(const QString& name, QSettings* settings, QWidget* parent)
    : QDialog(parent),
      ui_(new Ui::EditDialog),
      profile_(new ServerProfile(settings)),
      settings_(settings),
      opened_name_(name)
{
    ui_->setupUi(this);

    // A part that did not load (a certificate, a secret that cannot be opened)
    // is said before the user edits and saves over it.
    const int loaded = profile_->load(name);
    // A load that returns 0 or more can still leave a text here, so both are tested; the general
    // message is used for a failure without a text.
    const QString error = profile_->last_error();
    if (loaded < 0 || !error.isEmpty())
        show_information(error.isEmpty() ? tr("Some server information failed to load") : error);
    profile_->set_window(this);

    // A profile without a name of its own shows the name the dialog was opened with.
    ui_->labelEdit->setText(profile_->profile_name().isEmpty() ? name : profile_->profile_name());
    ui_->groupnameEdit->setText(profile_->group_name());
    ui_->usernameEdit->setText(profile_->username());
    ui_->gatewayEdit->setText(profile_->gateway());
    ui_->userCertHash->setText(profile_->client.cert.key_id_text());
    ui_->caCertHash->setText(profile_->ca_cert.key_id_text());
    ui_->batchModeBox->setChecked(profile_->batch_mode());
    ui_->minimizeBox->setChecked(profile_->minimize_on_connect());
    ui_->proxyBox->setChecked(profile_->use_proxy());
    ui_->disableUDP->setChecked(profile_->disable_udp());

    // Has to come after load(), because it reads the client key URL from the profile.
    load_win_certs();

    // A negative type means no token; the box and the field then stay as setupUi left them.
    if (profile_->token_type() >= 0) {
        ui_->tokenBox->setCurrentIndex(token_index(profile_->token_type()));
        ui_->tokenEdit->setText(profile_->token_string());
    }

    ui_->serverCertHash->setText(profile_->server_hash_text());
}

// ui_ holds just pointers to the widgets; the widgets themselves are children of the dialog and go
// with the QDialog base afterwards.
EditDialog::~EditDialog()
{
    delete ui_;
    delete profile_;
}

// Fills the list of certificates from the system key store and marks the one whose key this
// profile uses. Row n of the list and store_entries_[n] must describe the same entry, since
// on_loadWinCert_clicked looks entries up by row; both are cleared and appended to together. A
// stored key URL also goes into the key field, so accepting imports that key again.
void EditDialog::load_win_certs()
{
    const QString stored_key_url = profile_->client_key_url();
    if (!stored_key_url.isEmpty())
        ui_->userKeyEdit->setText(stored_key_url);

    store_entries_.clear();
    ui_->loadWinCertList->clear();

    int stored_row = -1;
    for (const SystemKeyEntry& found : SystemKeyStore::entries()) {
        StoreEntry entry;
        entry.display_text = found.label.isEmpty() ? found.cert_url : found.label;
        entry.key_url = found.key_url;
        entry.cert_url = found.cert_url;
        ui_->loadWinCertList->addItem(entry.display_text);
        // Taken before the append, so size() is the row this entry is about to get: with two
        // entries already stored it is 2. If several entries share the URL, the last one is
        // marked.
        if (!stored_key_url.isEmpty() && stored_key_url == found.key_url)
            stored_row = store_entries_.size();
        store_entries_.append(entry);
    }

    if (stored_row >= 0) {
        ui_->loadWinCertList->setCurrentRow(stored_row);
        ui_->loadWinCertList->item(stored_row)->setSelected(true);
    }
}

// Sets a further test that on_buttonBox_accepted runs on the typed name, with the text to show
// when it fails. Unlike a clash with a stored profile, which the user may confirm, this refusal is
// final. An empty function switches the test off.
void EditDialog::refuse_names(std::function<bool(const QString&)> in_use, const QString& why)
{
    name_in_use_ = std::move(in_use);
    name_in_use_text_ = why;
}

// Goes from cheap checks to imports to saving, and each failed step returns with the dialog still
// open. The imports already change the profile in memory, so after a later failure they stay there
// unsaved, and the next attempt imports the filled fields again.
void EditDialog::on_buttonBox_accepted()
{
    if (ui_->gatewayEdit->text().trimmed().isEmpty()) {
        show_information(tr("You need to specify a gateway. E.g. ") + QStringLiteral("vpn.example.com:443"));
        return;
    }
    // The normalized form is kept aside and reaches the field and the profile after the remaining
    // checks have passed.
    QString gateway;
    if (!normalize_gateway(ui_->gatewayEdit->text(), gateway)) {
        show_information(
            tr("The gateway must be a host name or an address, optionally followed by ':' and a port "
               "from 1 to 65535, e.g. vpn.example.com:443, [2001:db8::1]:443 or "
               "https://vpn.example.com/group"));
        ui_->gatewayEdit->setFocus();
        ui_->gatewayEdit->selectAll();
        return;
    }
    if (ui_->labelEdit->text().isEmpty()) {
        show_information(tr("You need to specify a name for this connection. E.g. 'My company'"));
        return;
    }
    // The name is the settings group's name, where both would start a subgroup.
    if (ui_->labelEdit->text().contains(QLatin1Char('/')) ||
        ui_->labelEdit->text().contains(QLatin1Char('\\'))) {
        show_information(tr("The name of the connection cannot contain '/' or '\\'."));
        ui_->labelEdit->setFocus();
        return;
    }
    if (name_in_use_ && name_in_use_(ui_->labelEdit->text())) {
        show_information(name_in_use_text_);
        ui_->labelEdit->setFocus();
        return;
    }
    // Saving under the name of another stored profile overwrites all of its keys.
    if (ui_->labelEdit->text() != opened_name_ && list_profiles(settings_).contains(ui_->labelEdit->text()) &&
        !MessageBox::confirm(tr("A connection named %1 already exists. Do you want to replace it?")
                                 .arg(ui_->labelEdit->text()),
                             tr("Replace"))) {
        ui_->labelEdit->setFocus();
        ui_->labelEdit->selectAll();
        return;
    }

    if (!ui_->caCertEdit->text().isEmpty()) {
        if (profile_->import_ca_cert(ui_->caCertEdit->text()) != 0) {
            show_import_error(tr("Cannot import CA certificate."));
            return;
        }
        // Updated at once, so the label matches the profile even if a later check keeps the dialog
        // open.
        ui_->caCertHash->setText(profile_->ca_cert.key_id_text());
    }

    if (!ui_->userKeyEdit->text().isEmpty()) {
        if (profile_->import_client_key(ui_->userKeyEdit->text()) != 0) {
            show_import_error(tr("Cannot import user key."));
            return;
        }
        // Remembered for the mismatch message below, which names the file a key came from, or says
        // that it was saved with the connection.
        imported_key_file_ = ui_->userKeyEdit->text();
    }

    if (!ui_->userCertEdit->text().isEmpty()) {
        if (profile_->import_client_cert(ui_->userCertEdit->text()) != 0) {
            show_import_error(tr("Cannot import user certificate."));
            return;
        }
        ui_->userCertHash->setText(profile_->client.cert.key_id_text());
        imported_cert_file_ = ui_->userCertEdit->text();
    }

    // A saved key that could not be opened is kept with its saved certificate.
    const bool key_kept = profile_->client_key_not_opened() && ui_->userCertEdit->text().isEmpty() &&
                          profile_->client.cert.is_set();
    // Certificate and key must be both present or both absent. A saved certificate whose key could
    // not be opened has key.is_set() false but key_kept true, so both sides are true and the check
    // passes.
    if (profile_->client.cert.is_set() != (profile_->client.key.is_set() || key_kept)) {
        show_information(tr("There is a client certificate specified but no key!"));
        return;
    }
    if (profile_->client.check_key_matches_cert() != 0) {
        show_information(tr("The private key does not belong to the certificate.\n\nKey: %1\nCertificate: %2")
                             .arg(imported_key_file_.isEmpty() ? tr("the key saved with this connection")
                                                               : imported_key_file_,
                                  imported_cert_file_.isEmpty()
                                      ? tr("the certificate saved with this connection")
                                      : imported_cert_file_));
        return;
    }

    // The checks are done; from here on the form is copied into the profile without another early
    // return.
    profile_->set_profile_name(ui_->labelEdit->text());
    profile_->set_username(ui_->usernameEdit->text());
    ui_->gatewayEdit->setText(gateway);
    profile_->set_gateway(gateway);
    profile_->set_batch_mode(ui_->batchModeBox->isChecked());
    profile_->set_minimize_on_connect(ui_->minimizeBox->isChecked());
    profile_->set_use_proxy(ui_->proxyBox->isChecked());
    profile_->set_disable_udp(ui_->disableUDP->isChecked());

    // The index is -1 when no token kind is selected. Row 0 with a filled field stores type 3; a
    // typed token takes precedence over a saved one that could not be opened.
    const int kind = ui_->tokenBox->currentIndex();
    if (kind >= 0 && kind < token_kinds && !ui_->tokenEdit->text().isEmpty()) {
        profile_->set_token_string(ui_->tokenEdit->text());
        profile_->set_token_type(token_types[kind]);
    } else if (kind >= 0 && kind < token_kinds && profile_->token_not_opened()) {
        // The saved token could not be opened, so its field is empty: it is kept
        // as stored and stays switched on.
        profile_->set_token_type(token_types[kind]);
    } else {
        // No usable token was entered and none has to be kept, so it is removed; -1 is the type
        // the constructor reads as "no token".
        profile_->set_token_string(QString());
        profile_->set_token_type(-1);
    }

    // What could not be saved (a secret the key file refuses to protect) is said;
    // everything else has been written.
    if (profile_->save() != 0)
        show_information(profile_->last_error());
    close();
}

// Leaves without save(), so imports and clears made in this dialog are dropped with profile_.
void EditDialog::on_buttonBox_rejected()
{
    close();
}

// Just puts the path in the field; the file is imported when the dialog is accepted. The key and
// CA choosers work the same way.
void EditDialog::on_userCertButton_clicked()
{
    ui_->userCertEdit->setText(FileChooser::open_file(this, tr("Open certificate"),
                                                      tr("Certificate Files (*.crt *.pem *.der *.p12)"),
                                                      ui_->userCertEdit->text()));
}

void EditDialog::on_userKeyButton_clicked()
{
    ui_->userKeyEdit->setText(FileChooser::open_file(this, tr("Open private key"),
                                                     tr("Private key Files (*.key *.pem *.der *.p8 *.p12)"),
                                                     ui_->userKeyEdit->text()));
}

void EditDialog::on_caCertButton_clicked()
{
    ui_->caCertEdit->setText(FileChooser::open_file(
        this, tr("Open certificate"), tr("Certificate Files (*.crt *.pem *.der)"), ui_->caCertEdit->text()));
}

// The field is emptied along with the profile's certificate, as accepting would otherwise import
// it again. The key stays, so it has to be cleared as well before a connection without a client
// certificate can be saved.
void EditDialog::on_userCertClear_clicked()
{
    profile_->clear_client_cert();
    imported_cert_file_.clear();
    ui_->userCertEdit->clear();
    ui_->userCertHash->clear();
}

// Emptying the field matters even if no file was chosen, because load_win_certs may have put the
// saved key's URL there.
void EditDialog::on_userKeyClear_clicked()
{
    profile_->clear_client_key();
    imported_key_file_.clear();
    ui_->userKeyEdit->clear();
}

void EditDialog::on_caCertClear_clicked()
{
    profile_->clear_ca_cert();
    ui_->caCertEdit->clear();
    ui_->caCertHash->clear();
}

// Accepting does not read this label, so the hash has to be cleared in the profile itself.
void EditDialog::on_serverCertClear_clicked()
{
    profile_->clear_server_hash();
    ui_->serverCertHash->clear();
}

// Touches the widgets alone: with index -1, accepting takes the branch that removes the token from
// the profile.
void EditDialog::on_tokenClear_clicked()
{
    ui_->tokenBox->setCurrentIndex(-1);
    ui_->tokenEdit->clear();
}

void EditDialog::on_toolButton_clicked()
{
    profile_->clear_group_name();
    ui_->groupnameEdit->clear();
}

// Copies the selected entry's URLs into the fields used for file paths, so accepting imports them
// the same way. With no row selected currentRow() is -1 and nothing changes.
void EditDialog::on_loadWinCert_clicked()
{
    const int row = ui_->loadWinCertList->currentRow();
    if (row < 0 || row >= store_entries_.size())
        return;
    ui_->userCertEdit->setText(store_entries_.at(row).cert_url);
    ui_->userKeyEdit->setText(store_entries_.at(row).key_url);
}

void EditDialog::show_information(const QString& text)
{
    MessageBox::information(this, message_title, text);
}

// Call it straight after the failed import, since the detail text comes from the profile's
// last_error().
void EditDialog::show_import_error(const QString& message)
{
    QMessageBox box;
    box.setText(message);
    const QString error = profile_->last_error();
    if (!error.isEmpty())
        box.setInformativeText(error);
    box.setStandardButtons(QMessageBox::Ok);
    MessageBox::exec(box);
}
