// The System Store tab on Linux: certificates of a real SoftHSM2 token that
// have a private key beside them, picked in the editor and saved as URLs.

#include <memory>

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "dialog_driver.h"
#include "dialogs/editdialog.h"
#include "dialogs/message_box.h"
#include "platform/system_key_store.h"
#include "profiles/server_profile.h"
#include "tests/fixtures/fixture_scripts.h"

namespace {

// Puts three certificates on a SoftHSM2 token, each with a different kind of private key, and
// checks that only the one whose key shows without login reaches the store's entries and the
// editor. initTestCase() builds the token once for all tests, while init() gives each test an
// empty profile store. entry_for() finds the expected entry and its row, and open() shows an
// editor whose widgets are then compared with that entry. The token's label is part of every
// search, so that tokens from elsewhere on the machine do not disturb the results.
const QString token_label = QStringLiteral("halvex-test");

}  // namespace

class TestSystemStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lists_only_certificates_with_a_visible_key();
    void select_fills_both_urls_and_save_imports_them();
    void stored_key_url_selects_its_row();
    void select_without_a_row_does_nothing();

private:
    // Writes a certificate, and optionally its key readable without login, as
    // object `label` with id `id` onto the fixture's token (add-token-object).
    bool add_object(const QString& label, const QString& id, const QString& cert, const QString& key);
    QString pki(const QString& file) const { return dir_.path() + QStringLiteral("/pki/") + file; }
    // The store's entry of the token object `label`, or an empty entry.
    static SystemKeyEntry entry_for(const QString& label, int* row = nullptr);
    std::unique_ptr<EditDialog> open(const QString& name);

    // Holds the certificates and the token for the whole run; the directory below holds only one
    // test's profiles.
    QTemporaryDir dir_;
    std::unique_ptr<QTemporaryDir> store_dir_;
    std::unique_ptr<QSettings> settings_;
};

bool TestSystemStore::add_object(const QString& label, const QString& id, const QString& cert,
                                 const QString& key)
{
    // Options come first, then the token directory, label, id and certificate by position. An
    // empty `key` leaves out --key, which is how a certificate without a key is made.
    QStringList arguments{QStringLiteral("--label"), token_label};
    if (!key.isEmpty())
        arguments << QStringLiteral("--key") << key;
    arguments << dir_.path() + QStringLiteral("/token") << label << id << cert;
    QString output;
    const bool ok = run_fixture_script(QStringLiteral("../dialogs/add-token-object"), arguments, &output);
    if (!ok)
        qWarning("%s", qPrintable(output));
    return ok;
}

void TestSystemStore::initTestCase()
{
    // A failure in this function makes QtTest skip all the tests, as none of them means anything
    // without the token.
    QString output;
    QVERIFY2(make_pki_fixture(dir_.path() + QStringLiteral("/pki"), &output), qPrintable(output));
    // alice: certificate and key, the key behind the login (SoftHSM2's usual way).
    QVERIFY2(make_softhsm_fixture(
                 dir_.path() + QStringLiteral("/token"), pki(QStringLiteral("client-cert.pem")),
                 pki(QStringLiteral("client-key.pem")), &output, {QStringLiteral("--label"), token_label}),
             qPrintable(output));
    // carol: a key anyone may see, as smart cards show theirs; bob: no key at all.
    QVERIFY(add_object(QStringLiteral("carol"), QStringLiteral("03"), pki(QStringLiteral("server-cert.pem")),
                       pki(QStringLiteral("server-key.pem"))));
    QVERIFY(add_object(QStringLiteral("bob"), QStringLiteral("02"), pki(QStringLiteral("ca-cert.pem")),
                       QString()));
    // Before the first PKCS #11 call of this process.
    qputenv("SOFTHSM2_CONF", QFile::encodeName(dir_.path() + QStringLiteral("/token/softhsm2.conf")));
}

void TestSystemStore::init()
{
    MessageBox::reset();
    store_dir_ = std::make_unique<QTemporaryDir>();
    settings_ =
        std::make_unique<QSettings>(store_dir_->filePath(QStringLiteral("store.conf")), QSettings::IniFormat);
}

void TestSystemStore::cleanup()
{
    // The settings may still write their file when destroyed, so they go before its directory.
    settings_.reset();
    store_dir_.reset();
}

// Returns the first entry that matches both the object's and the token's label. `row` counts over
// all entries, not just this token's, so it can serve as the editor's list row. It is left
// untouched when nothing matches, which is why callers start it at -1 and check it.
SystemKeyEntry TestSystemStore::entry_for(const QString& label, int* row)
{
    const QList<SystemKeyEntry> entries = SystemKeyStore::entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].label == label &&
            entries[i].cert_url.contains(QStringLiteral("token=") + token_label)) {
            if (row)
                *row = i;
            return entries[i];
        }
    }
    return SystemKeyEntry();
}

std::unique_ptr<EditDialog> TestSystemStore::open(const QString& name)
{
    // Shown without exec(), so the call returns at once and the test works the widgets directly.
    // The caller's pointer ends with the test function, before cleanup() destroys the settings the
    // dialog was given.
    auto dialog = std::make_unique<EditDialog>(name, settings_.get());
    dialog->show();
    return dialog;
}

void TestSystemStore::lists_only_certificates_with_a_visible_key()
{
    QStringList on_token;
    for (const SystemKeyEntry& e : SystemKeyStore::entries()) {
        if (e.cert_url.contains(QStringLiteral("token=") + token_label))
            on_token << e.label;
    }
    // An exact match: alice's key is hidden behind the login and bob has none, so neither may
    // appear.
    QCOMPARE(on_token, QStringList{QStringLiteral("carol")});

    const SystemKeyEntry carol = entry_for(QStringLiteral("carol"));
    QVERIFY(carol.cert_url.startsWith(QStringLiteral("pkcs11:")));
    // The id was given to the script as hex "03" and appears in the URL as the percent-encoded
    // byte %03. The semicolons on both sides make sure that it is the whole id. The key's URL must
    // carry the same id, which ties the pair together.
    QVERIFY(carol.cert_url.contains(QStringLiteral(";id=%03;")));
    QVERIFY(carol.cert_url.endsWith(QStringLiteral(";type=cert")));
    QVERIFY(carol.key_url.contains(QStringLiteral(";id=%03;")));
    QVERIFY(carol.key_url.endsWith(QStringLiteral(";type=private")));

    CertificateHolder on_card;
    CertificateHolder from_file;
    QCOMPARE(on_card.import_file(carol.cert_url), 0);
    QCOMPARE(from_file.import_file(pki(QStringLiteral("server-cert.pem"))), 0);
    // Equal key ids show that the URL leads to the very certificate that was put on the token from
    // this file.
    QCOMPARE(on_card.key_id_text(), from_file.key_id_text());
}

void TestSystemStore::select_fills_both_urls_and_save_imports_them()
{
    int row = -1;
    const SystemKeyEntry carol = entry_for(QStringLiteral("carol"), &row);
    QVERIFY(row >= 0);

    auto d = open(QStringLiteral("Card"));
    QListWidget* list = child<QListWidget>(d.get(), "loadWinCertList");
    // Equal counts and the matching text below confirm that list rows follow the order of the
    // entries, which the use of `row` relies on.
    QCOMPARE(list->count(), SystemKeyStore::entries().size());
    QCOMPARE(list->item(row)->text(), QStringLiteral("carol"));
    list->setCurrentRow(row);
    child<QToolButton>(d.get(), "loadWinCert")->click();
    QCOMPARE(child<QLineEdit>(d.get(), "userCertEdit")->text(), carol.cert_url);
    QCOMPARE(child<QLineEdit>(d.get(), "userKeyEdit")->text(), carol.key_url);

    child<QLineEdit>(d.get(), "gatewayEdit")->setText(QStringLiteral("gw.lab.test"));
    click_standard_button(d.get(), QDialogButtonBox::Save);
    // A complaint would have been recorded here; no record and a hidden dialog mean that the save
    // was accepted.
    QVERIFY(MessageBox::records().isEmpty());
    QVERIFY(!d->isVisible());

    ServerProfile stored(settings_.get());
    QCOMPARE(stored.load(QStringLiteral("Card")), 0);
    QCOMPARE(stored.client_key_url(), carol.key_url);
    // For a key on a token there is no separate file, so the file name is the URL too.
    QCOMPARE(stored.client_key_file(), carol.key_url);
    CertificateHolder from_file;
    QCOMPARE(from_file.import_file(pki(QStringLiteral("server-cert.pem"))), 0);
    QCOMPARE(stored.client.cert.key_id_text(), from_file.key_id_text());
}

void TestSystemStore::stored_key_url_selects_its_row()
{
    int row = -1;
    const SystemKeyEntry carol = entry_for(QStringLiteral("carol"), &row);
    QVERIFY(row >= 0);
    {
        // Written without the editor, so that the selection checked below can come only from the
        // stored profile. The scope ends this profile object before the dialog reads the store.
        ServerProfile p(settings_.get());
        p.load(QStringLiteral("Card"));
        QCOMPARE(p.import_client_cert(carol.cert_url), 0);
        QCOMPARE(p.import_client_key(carol.key_url), 0);
        p.save();
    }
    auto d = open(QStringLiteral("Card"));
    QListWidget* list = child<QListWidget>(d.get(), "loadWinCertList");
    QCOMPARE(child<QLineEdit>(d.get(), "userKeyEdit")->text(), carol.key_url);
    QCOMPARE(list->currentRow(), row);
    // QListWidget keeps the current row and the selection apart, so both are checked.
    QVERIFY(list->item(row)->isSelected());
}

void TestSystemStore::select_without_a_row_does_nothing()
{
    auto d = open(QStringLiteral("Plain"));
    QListWidget* list = child<QListWidget>(d.get(), "loadWinCertList");
    // With an empty list the test would prove nothing; carol's entry makes sure there is a row
    // that could be picked wrongly.
    QVERIFY(list->count() > 0);
    QCOMPARE(list->currentRow(), -1);
    // No current row means no entry to take URLs from, so both fields must stay empty.
    child<QToolButton>(d.get(), "loadWinCert")->click();
    QVERIFY(child<QLineEdit>(d.get(), "userCertEdit")->text().isEmpty());
    QVERIFY(child<QLineEdit>(d.get(), "userKeyEdit")->text().isEmpty());
}

QTEST_MAIN(TestSystemStore)
#include "test_system_store.moc"
