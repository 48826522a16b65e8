// The server editor on a profile whose secrets cannot be opened because the
// user's key file is refused (open to other users): what it saves keeps the
// stored secrets usable, and a secret it cannot protect is said.

#include <memory>

#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "dialog_driver.h"
#include "dialogs/editdialog.h"
#include "dialogs/message_box.h"
#include "platform/protected_form.h"
#include "platform/user_key_cipher.h"
#include "profiles/server_profile.h"
#include "tests/fixtures/fixture_scripts.h"

// Every test starts from the same stored profile: its token and client key were protected with a
// good key, while the program's own copy of that key sits in a file with mode 0644. initTestCase()
// builds the key and the secrets once, and init() writes them back before each test, so a test may
// save over the profile freely.
class TestEditDialogKeyFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void token_that_does_not_open_stays_switched_on();
    void secret_that_cannot_be_saved_is_said();
    void key_that_does_not_open_lets_the_rest_be_saved();

private:
    QByteArray stored(const char* key) const
    {
        return settings_->value(QStringLiteral("server:Office/") + QLatin1String(key)).toByteArray();
    }
    // The stored value opened with the key it was protected with.
    QString open_with_good_key(const char* key) const
    {
        std::string plain;
        // The gateway passed here has to be the one given to protect_bytes() in initTestCase(). A
        // failure returns a visible text instead of an empty string, so a failed comparison shows
        // that the value did not open.
        return unprotect_bytes(*good_, gateway_.toStdString(), stored(key).toStdString(), plain)
                   ? QString::fromStdString(plain)
                   : QStringLiteral("(does not open)");
    }

    // Declared first and so destroyed last: settings_ may still write store.conf inside this
    // directory while it is being destroyed.
    QTemporaryDir tmp_;
    QString key_file_;
    // Keeps its own key file under "good", apart from the refused one, so stored values can still
    // be opened to check them.
    std::unique_ptr<UserKeyCipher> good_;
    std::unique_ptr<QSettings> settings_;
    QByteArray stored_token_;
    QByteArray client_cert_;
    QByteArray stored_key_;
    const QString gateway_ = QStringLiteral("vpn.example.com");
    const QString token_ = QStringLiteral("base32:JBSWY3DPEHPK3PXP");
};

void TestEditDialogKeyFaults::initTestCase()
{
    // Before the program's key is first used: its file is a good key, readable by others.
    const QString config = tmp_.filePath(QStringLiteral("config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    key_file_ = config + QStringLiteral("/Pellmoor/keys/secret.key");
    // QFile::copy() creates no directories, so the key's folder must exist before the copy at the
    // end.
    QVERIFY(QDir().mkpath(QFileInfo(key_file_).path()));
    good_.reset(new UserKeyCipher(tmp_.filePath(QStringLiteral("good")).toStdString()));
    stored_token_ =
        QByteArray::fromStdString(protect_bytes(*good_, gateway_.toStdString(), token_.toStdString()));
    QVERIFY(!stored_token_.isEmpty());
    QString output;
    const QString pki = tmp_.filePath(QStringLiteral("pki"));
    QVERIFY2(make_pki_fixture(pki, &output), qPrintable(output));
    QFile cert(pki + QStringLiteral("/client-cert.pem")), key(pki + QStringLiteral("/client-key.pem"));
    QVERIFY(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    client_cert_ = cert.readAll();
    stored_key_ =
        QByteArray::fromStdString(protect_bytes(*good_, gateway_.toStdString(), key.readAll().toStdString()));
    // The program gets the very key the secrets were protected with. Only the file's mode, set
    // next, stands between it and them, so the tests see a refused key and not a wrong one.
    QVERIFY(QFile::copy(tmp_.filePath(QStringLiteral("good/secret.key")), key_file_));
    QVERIFY(chmod(QFile::encodeName(key_file_).constData(), 0644) == 0);
}

void TestEditDialogKeyFaults::init()
{
    // The tests count boxes from zero, so records of the test before must go first.
    MessageBox::reset();
    // Every box is answered (and recorded), none left waiting.
    for (int i = 0; i < 3; ++i)
        MessageBox::set_next_answer(QMessageBox::Ok);
    settings_ =
        std::make_unique<QSettings>(tmp_.filePath(QStringLiteral("store.conf")), QSettings::IniFormat);
    // The same store.conf serves each test. Without this, what one test saved, such as the
    // username "bob", would still be there for the next.
    settings_->clear();
    // The group turns "server" into "server:Office/server", the form stored() reads. It must be
    // ended before the dialog gets this same settings object, or the dialog's keys would land
    // inside the group.
    settings_->beginGroup(QStringLiteral("server:Office"));
    settings_->setValue(QStringLiteral("server"), gateway_);
    settings_->setValue(QStringLiteral("username"), QStringLiteral("alice"));
    // Type 2 is the one the dialog shows as "TOTP (RFC6238)".
    settings_->setValue(QStringLiteral("token-type"), 2);
    settings_->setValue(QStringLiteral("token-str"), stored_token_);
    settings_->setValue(QStringLiteral("client-cert"), client_cert_);
    settings_->setValue(QStringLiteral("client-key"), stored_key_);
    settings_->endGroup();
}

void TestEditDialogKeyFaults::token_that_does_not_open_stays_switched_on()
{
    EditDialog d(QStringLiteral("Office"), settings_.get());
    d.show();
    // The client key fails to open as well, yet there is one box: the same record holds the text
    // about the private key that the last test looks for.
    QCOMPARE(MessageBox::records().size(), 1);
    QVERIFY2(MessageBox::records()[0].text.contains(QStringLiteral("The saved token could not be opened")),
             qPrintable(MessageBox::records()[0].text));
    QCOMPARE(child<QComboBox>(&d, "tokenBox")->currentText(), QStringLiteral("TOTP (RFC6238)"));
    // The field is empty because the token did not open. Saving with it empty must therefore not
    // be taken as the user removing the token.
    QVERIFY(child<QLineEdit>(&d, "tokenEdit")->text().isEmpty());

    child<QLineEdit>(&d, "usernameEdit")->setText(QStringLiteral("bob"));
    click_standard_button(&d, QDialogButtonBox::Save);
    QVERIFY(!d.isVisible());
    // Still the one box from opening: an untouched token needs no protecting, so saving has
    // nothing to complain about.
    QCOMPARE(MessageBox::records().size(), 1);

    // Once the key file is mended the token works as before.
    QCOMPARE(settings_->value(QStringLiteral("server:Office/username")).toString(), QStringLiteral("bob"));
    QCOMPARE(settings_->value(QStringLiteral("server:Office/token-type")).toInt(), 2);
    // Equal bytes show that the value was left alone, not protected anew; opening it then shows
    // that it is still usable.
    QCOMPARE(stored("token-str"), stored_token_);
    QCOMPARE(open_with_good_key("token-str"), token_);
}

void TestEditDialogKeyFaults::secret_that_cannot_be_saved_is_said()
{
    EditDialog d(QStringLiteral("Office"), settings_.get());
    d.show();
    // A newly typed token has to be protected on save, which needs the refused key. That is what
    // sets this test apart from the one before.
    child<QLineEdit>(&d, "tokenEdit")->setText(QStringLiteral("0x3132333435"));
    child<QLineEdit>(&d, "usernameEdit")->setText(QStringLiteral("bob"));
    click_standard_button(&d, QDialogButtonBox::Save);

    const auto boxes = MessageBox::records();
    // One box came on opening and one on saving. The size is checked first because a failed
    // QCOMPARE leaves the function before boxes[1] is read.
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[1].title, QStringLiteral("Halvex-vpn"));
    // The mode in the text is the 0644 set by chmod() in initTestCase(), and the path is the
    // program's key file, not the good one.
    QCOMPARE(boxes[1].text,
             QStringLiteral("The token was not saved: the key file %1 can be used by other users "
                            "(mode 0644).")
                 .arg(key_file_));
    // The rest is saved; the stored token stays.
    QCOMPARE(settings_->value(QStringLiteral("server:Office/username")).toString(), QStringLiteral("bob"));
    QCOMPARE(stored("token-str"), stored_token_);
    QCOMPARE(open_with_good_key("token-str"), token_);
}

// The certificate loads, its key does not: the stored key is not "no key".
void TestEditDialogKeyFaults::key_that_does_not_open_lets_the_rest_be_saved()
{
    EditDialog d(QStringLiteral("Office"), settings_.get());
    d.show();
    QVERIFY2(
        MessageBox::records()[0].text.contains(QStringLiteral("The saved private key could not be opened")),
        qPrintable(MessageBox::records()[0].text));
    child<QLineEdit>(&d, "usernameEdit")->setText(QStringLiteral("bob"));
    click_standard_button(&d, QDialogButtonBox::Save);

    // The box from opening is the only one: the unopened key does not stop the save, and the
    // dialog closes.
    QCOMPARE(MessageBox::records().size(), 1);
    QVERIFY(!d.isVisible());
    QCOMPARE(settings_->value(QStringLiteral("server:Office/username")).toString(), QStringLiteral("bob"));
    QCOMPARE(stored("client-cert"), client_cert_);
    QCOMPARE(stored("client-key"), stored_key_);
    // "PRIVATE KEY" is part of the PEM header line, so finding it shows that the whole way back to
    // the key file's text works.
    QVERIFY(open_with_good_key("client-key").contains(QStringLiteral("PRIVATE KEY")));
}

// The class is declared in a .cpp file, so its moc output has to be included below, under a name
// that follows this file's name.
QTEST_MAIN(TestEditDialogKeyFaults)
#include "test_editdialog_key_faults.moc"
