#include "dialogs/editdialog.h"

#include <QMessageBox>

#include "dialogs/file_chooser.h"
#include "dialogs/gateway_address.h"
#include "dialogs/message_box.h"
#include "profiles/server_profile.h"
#include "platform/system_key_store.h"
#include "dialogs/ui_editdialog.h"

namespace {

// The library's token modes, by tokenBox index: HOTP, TOTP, RSA SecurID.
const int token_types[] = {3, 2, 1};
const int token_kinds = int(sizeof(token_types) / sizeof(token_types[0]));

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

EditDialog::EditDialog(const QString& name, QSettings* settings, QWidget* parent)
    : QDialog(parent), ui(new Ui::EditDialog), profile(new ServerProfile(settings)), settings(settings),
      opened_name(name)
{
    ui->setupUi(this);

    // A part that did not load (a certificate, a secret that cannot be opened)
    // is said before the user edits and saves over it.
    const int loaded = profile->load(name);
    const QString error = profile->last_error();
    if (loaded < 0 || !error.isEmpty())
        show_information(error.isEmpty() ? tr("Some server information failed to load") : error);
    profile->set_window(this);

    ui->labelEdit->setText(profile->profile_name().isEmpty() ? name : profile->profile_name());
    ui->groupnameEdit->setText(profile->group_name());
    ui->usernameEdit->setText(profile->username());
    ui->gatewayEdit->setText(profile->gateway());
    ui->userCertHash->setText(profile->client.cert.key_id_text());
    ui->caCertHash->setText(profile->ca_cert.key_id_text());
    ui->batchModeBox->setChecked(profile->batch_mode());
    ui->minimizeBox->setChecked(profile->minimize_on_connect());
    ui->proxyBox->setChecked(profile->use_proxy());
    ui->disableUDP->setChecked(profile->disable_udp());

    load_win_certs();

    if (profile->token_type() >= 0) {
        ui->tokenBox->setCurrentIndex(token_index(profile->token_type()));
        ui->tokenEdit->setText(profile->token_string());
    }

    ui->serverCertHash->setText(profile->server_hash_text());
}

EditDialog::~EditDialog()
{
    delete ui;
    delete profile;
}

void EditDialog::load_win_certs()
{
    const QString stored_key_url = profile->client_key_url();
    if (!stored_key_url.isEmpty())
        ui->userKeyEdit->setText(stored_key_url);

    store_entries.clear();
    ui->loadWinCertList->clear();

    int stored_row = -1;
    for (const SystemKeyEntry& found : SystemKeyStore::entries()) {
        StoreEntry entry;
        entry.display_text = found.label.isEmpty() ? found.cert_url : found.label;
        entry.key_url = found.key_url;
        entry.cert_url = found.cert_url;
        ui->loadWinCertList->addItem(entry.display_text);
        if (!stored_key_url.isEmpty() && stored_key_url == found.key_url)
            stored_row = store_entries.size();
        store_entries.append(entry);
    }

    if (stored_row >= 0) {
        ui->loadWinCertList->setCurrentRow(stored_row);
        ui->loadWinCertList->item(stored_row)->setSelected(true);
    }
}

void EditDialog::refuse_names(std::function<bool(const QString&)> in_use, const QString& why)
{
    name_in_use = std::move(in_use);
    name_in_use_text = why;
}

void EditDialog::on_buttonBox_accepted()
{
    if (ui->gatewayEdit->text().trimmed().isEmpty()) {
        show_information(tr("You need to specify a gateway. E.g. ") + QStringLiteral("vpn.example.com:443"));
        return;
    }
    QString gateway;
    if (!normalize_gateway(ui->gatewayEdit->text(), gateway)) {
        show_information(tr("The gateway must be a host name or an address, optionally followed by ':' and a port "
                            "from 1 to 65535, e.g. vpn.example.com:443, [2001:db8::1]:443 or "
                            "https://vpn.example.com/group"));
        ui->gatewayEdit->setFocus();
        ui->gatewayEdit->selectAll();
        return;
    }
    if (ui->labelEdit->text().isEmpty()) {
        show_information(tr("You need to specify a name for this connection. E.g. 'My company'"));
        return;
    }
    // The name is the settings group's name, where both would start a subgroup.
    if (ui->labelEdit->text().contains(QLatin1Char('/')) || ui->labelEdit->text().contains(QLatin1Char('\\'))) {
        show_information(tr("The name of the connection cannot contain '/' or '\\'."));
        ui->labelEdit->setFocus();
        return;
    }
    if (name_in_use && name_in_use(ui->labelEdit->text())) {
        show_information(name_in_use_text);
        ui->labelEdit->setFocus();
        return;
    }
    // Saving under the name of another stored profile overwrites all of its keys.
    if (ui->labelEdit->text() != opened_name && list_profiles(settings).contains(ui->labelEdit->text())
        && !MessageBox::confirm(tr("A connection named %1 already exists. Do you want to replace it?")
                                    .arg(ui->labelEdit->text()),
                                tr("Replace"))) {
        ui->labelEdit->setFocus();
        ui->labelEdit->selectAll();
        return;
    }

    if (!ui->caCertEdit->text().isEmpty()) {
        if (profile->import_ca_cert(ui->caCertEdit->text()) != 0) {
            show_import_error(tr("Cannot import CA certificate."));
            return;
        }
        ui->caCertHash->setText(profile->ca_cert.key_id_text());
    }

    if (!ui->userKeyEdit->text().isEmpty()) {
        if (profile->import_client_key(ui->userKeyEdit->text()) != 0) {
            show_import_error(tr("Cannot import user key."));
            return;
        }
        imported_key_file = ui->userKeyEdit->text();
    }

    if (!ui->userCertEdit->text().isEmpty()) {
        if (profile->import_client_cert(ui->userCertEdit->text()) != 0) {
            show_import_error(tr("Cannot import user certificate."));
            return;
        }
        ui->userCertHash->setText(profile->client.cert.key_id_text());
        imported_cert_file = ui->userCertEdit->text();
    }

    // A saved key that could not be opened is kept with its saved certificate.
    const bool key_kept = profile->client_key_not_opened() && ui->userCertEdit->text().isEmpty()
        && profile->client.cert.is_set();
    if (profile->client.cert.is_set() != (profile->client.key.is_set() || key_kept)) {
        show_information(tr("There is a client certificate specified but no key!"));
        return;
    }
    if (profile->client.check_key_matches_cert() != 0) {
        show_information(tr("The private key does not belong to the certificate.\n\nKey: %1\nCertificate: %2")
                             .arg(imported_key_file.isEmpty() ? tr("the key saved with this connection")
                                                              : imported_key_file,
                                  imported_cert_file.isEmpty() ? tr("the certificate saved with this connection")
                                                               : imported_cert_file));
        return;
    }

    profile->set_profile_name(ui->labelEdit->text());
    profile->set_username(ui->usernameEdit->text());
    ui->gatewayEdit->setText(gateway);
    profile->set_gateway(gateway);
    profile->set_batch_mode(ui->batchModeBox->isChecked());
    profile->set_minimize_on_connect(ui->minimizeBox->isChecked());
    profile->set_use_proxy(ui->proxyBox->isChecked());
    profile->set_disable_udp(ui->disableUDP->isChecked());

    const int kind = ui->tokenBox->currentIndex();
    if (kind >= 0 && kind < token_kinds && !ui->tokenEdit->text().isEmpty()) {
        profile->set_token_string(ui->tokenEdit->text());
        profile->set_token_type(token_types[kind]);
    } else if (kind >= 0 && kind < token_kinds && profile->token_not_opened()) {
        // The saved token could not be opened, so its field is empty: it is kept
        // as stored and stays switched on.
        profile->set_token_type(token_types[kind]);
    } else {
        profile->set_token_string(QString());
        profile->set_token_type(-1);
    }

    // What could not be saved (a secret the key file refuses to protect) is said;
    // everything else has been written.
    if (profile->save() != 0)
        show_information(profile->last_error());
    close();
}

void EditDialog::on_buttonBox_rejected()
{
    close();
}

void EditDialog::on_userCertButton_clicked()
{
    ui->userCertEdit->setText(FileChooser::open_file(
        this, tr("Open certificate"), tr("Certificate Files (*.crt *.pem *.der *.p12)"), ui->userCertEdit->text()));
}

void EditDialog::on_userKeyButton_clicked()
{
    ui->userKeyEdit->setText(FileChooser::open_file(
        this, tr("Open private key"), tr("Private key Files (*.key *.pem *.der *.p8 *.p12)"), ui->userKeyEdit->text()));
}

void EditDialog::on_caCertButton_clicked()
{
    ui->caCertEdit->setText(FileChooser::open_file(
        this, tr("Open certificate"), tr("Certificate Files (*.crt *.pem *.der)"), ui->caCertEdit->text()));
}

void EditDialog::on_userCertClear_clicked()
{
    profile->clear_client_cert();
    imported_cert_file.clear();
    ui->userCertEdit->clear();
    ui->userCertHash->clear();
}

void EditDialog::on_userKeyClear_clicked()
{
    profile->clear_client_key();
    imported_key_file.clear();
    ui->userKeyEdit->clear();
}

void EditDialog::on_caCertClear_clicked()
{
    profile->clear_ca_cert();
    ui->caCertEdit->clear();
    ui->caCertHash->clear();
}

void EditDialog::on_serverCertClear_clicked()
{
    profile->clear_server_hash();
    ui->serverCertHash->clear();
}

void EditDialog::on_tokenClear_clicked()
{
    ui->tokenBox->setCurrentIndex(-1);
    ui->tokenEdit->clear();
}

void EditDialog::on_toolButton_clicked()
{
    profile->clear_group_name();
    ui->groupnameEdit->clear();
}

void EditDialog::on_loadWinCert_clicked()
{
    const int row = ui->loadWinCertList->currentRow();
    if (row < 0 || row >= store_entries.size())
        return;
    ui->userCertEdit->setText(store_entries.at(row).cert_url);
    ui->userKeyEdit->setText(store_entries.at(row).key_url);
}

void EditDialog::show_information(const QString& text)
{
    MessageBox::information(this, message_title, text);
}

void EditDialog::show_import_error(const QString& message)
{
    QMessageBox box;
    box.setText(message);
    const QString error = profile->last_error();
    if (!error.isEmpty())
        box.setInformativeText(error);
    box.setStandardButtons(QMessageBox::Ok);
    MessageBox::exec(box);
}
