// Profiles whose secrets cannot be opened because the user's key file is missing
// or refused: the fields load empty with the reason, the stored values survive
// every save, and a secret the user enters again is protected under a key made
// then (missing key) or left unsaved with the reason (refused key).

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/protected_form.h"
#include "platform/secret_protection.h"
#include "platform/user_key_cipher.h"
#include "profiles/server_profile.h"
#include "tests/fixtures/fixture_scripts.h"

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Settings keys of the protected values. The order must match texts in init(), which pairs the two
// lists by index.
const char* const secret_keys[] = {"password", "token-str", "client-key"};

}  // namespace

// Two key files are in play. The good key lives in its own directory, protects the stored values
// and is never damaged; the program's key file is the one each test breaks or removes. Because the
// good key survives, a test can prove after a save that the stored bytes still open, even when the
// profile itself cannot open them.
class TestProfileKeyFaults : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString pki_;
    QString key_file_;  // the program's key file
    QString good_key_;  // the key the stored values were protected with
    std::unique_ptr<UserKeyCipher> good_;
    std::unique_ptr<QSettings> settings_;
    QMap<QString, QByteArray> stored_;
    const QString gateway_ = QStringLiteral("vpn.example.com");

    // Reads the stored bytes directly, without going through ServerProfile. The profiles write to
    // this same QSettings object, so a save shows here at once.
    QByteArray value(const char* key)
    {
        return settings_->value(QStringLiteral("server:Office/") + QLatin1String(key)).toByteArray();
    }
    // Gives a marker text on failure, so that a failed comparison shows that the value did not
    // open instead of showing an empty string.
    QString open_with_good_key(const char* key)
    {
        std::string plain;
        return unprotect_bytes(*good_, gateway_.toStdString(), value(key).toStdString(), plain)
                   ? QString::fromStdString(plain)
                   : QStringLiteral("(does not open)");
    }

private slots:
    void initTestCase()
    {
        const QString config = tmp_.filePath(QStringLiteral("config"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));  // before the first use
        key_file_ = config + QStringLiteral("/Pellmoor/keys/secret.key");
        // The tests copy or link a key into this directory, and QFile::copy does not create
        // missing directories.
        QVERIFY(QDir().mkpath(QFileInfo(key_file_).path()));
        good_.reset(new UserKeyCipher(tmp_.filePath(QStringLiteral("good")).toStdString()));
        // Protecting a throwaway value makes the cipher use its key before good/secret.key is
        // copied or linked by the tests; an empty result means protecting failed.
        QVERIFY(!protect_bytes(*good_, "gw", "x").empty());
        good_key_ = tmp_.filePath(QStringLiteral("good/secret.key"));
        pki_ = tmp_.filePath(QStringLiteral("pki"));
        QString out;
        QVERIFY2(make_pki_fixture(pki_, &out), qPrintable(out));
    }

    // Qt Test calls this before each test function and each data row, so every row starts with the
    // same stored profile. The program's key file is not reset here; the tests set that up
    // themselves.
    void init()
    {
        settings_.reset(new QSettings(tmp_.filePath(QStringLiteral("store.ini")), QSettings::IniFormat));
        settings_->clear();
        settings_->beginGroup(QStringLiteral("server:Office"));
        settings_->setValue(QStringLiteral("server"), gateway_);
        settings_->setValue(QStringLiteral("batch"), true);
        settings_->setValue(QStringLiteral("username"), QStringLiteral("alice"));
        settings_->setValue(QStringLiteral("client-cert"),
                            read_file(pki_ + QStringLiteral("/client-cert.pem")));
        const QByteArray pem = read_file(pki_ + QStringLiteral("/client-key.pem"));
        const std::string texts[] = {"saved password", "saved token", pem.toStdString()};
        // Each secret is protected together with the gateway text, and the exact bytes are kept in
        // stored_ for later comparison.
        for (int i = 0; i < 3; ++i) {
            stored_[secret_keys[i]] =
                QByteArray::fromStdString(protect_bytes(*good_, gateway_.toStdString(), texts[i]));
            settings_->setValue(QLatin1String(secret_keys[i]), stored_[secret_keys[i]]);
        }
        // Without this, the profiles, which share the object, would have their own keys prefixed
        // with the group a second time.
        settings_->endGroup();
    }

    // The kept secrets open only with the gateway text they were protected with:
    // a changed gateway is not saved while they wait for the key file.
    void changed_gateway_waits_for_the_key_file()
    {
        // QFile::copy does not overwrite, so a key file left by an earlier test has to go first.
        QFile::remove(key_file_);
        QVERIFY(QFile::copy(good_key_, key_file_));
        // The content is the right key; only the mode, which lets group and others read it, gets
        // it refused.
        QVERIFY(chmod(QFile::encodeName(key_file_).constData(), 0644) == 0);

        ServerProfile p(settings_.get());
        QCOMPARE(p.load(QStringLiteral("Office")), -1);
        p.set_gateway(QStringLiteral("moved.example.com"));
        p.set_username(QStringLiteral("bob"));
        // A result of -1 does not mean that nothing was written: the checks below expect the new
        // username in the settings, while the gateway goes back to the old one in both the profile
        // and the settings.
        QCOMPARE(p.save(), -1);
        QCOMPARE(
            p.last_error(),
            QStringLiteral("The gateway was not changed: the saved password, private key, token could not be "
                           "opened, and only opens with the gateway %1. Mend the key file or enter the "
                           "password, private key, token again, then change the gateway.")
                .arg(gateway_));
        QCOMPARE(p.gateway(), gateway_);
        QCOMPARE(value("server"), gateway_.toUtf8());
        QCOMPARE(value("username"), QByteArray("bob"));
        for (const char* key : secret_keys)
            QVERIFY2(value(key) == stored_[key], key);
        QCOMPARE(open_with_good_key("password"), QStringLiteral("saved password"));
        QVERIFY(open_with_good_key("client-key").contains("PRIVATE KEY"));
    }

    // Rows run in order: the missing key comes last, since re-entering makes it.
    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("readable by others") << "mode"
                                            << "can be used by other users (mode 0644)";
        // This row needs the right to give files away: on Linux, chown to another uid fails for an
        // ordinary user.
        QTest::newRow("another user's") << "owner"
                                        << "belongs to another user (uid 1)";
        QTest::newRow("wrong size") << "size"
                                    << "has the wrong size (31 bytes, not 32)";
        QTest::newRow("symbolic link") << "symlink"
                                       << "is a symbolic link";
        QTest::newRow("missing") << "missing"
                                 << "is missing";
    }

    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const QByteArray path = QFile::encodeName(key_file_);
        // Clears what the previous row left; for a symbolic link this removes the link and not the
        // good key behind it. For the "missing" row it is the whole setup, and the result is
        // ignored because there may be nothing to remove.
        QFile::remove(key_file_);
        if (fault == "symlink") {
            QVERIFY(QFile::link(good_key_, key_file_));
        } else if (fault != "missing") {
            QVERIFY(QFile::copy(good_key_, key_file_));
            if (fault == "size")
                QVERIFY(truncate(path.constData(), 31) == 0);
            // Each row gets one fault only. The "size" row, for example, has 31 bytes but mode
            // 0600, so the reason reported can only be the size.
            QVERIFY(chmod(path.constData(), fault == "mode" ? 0644 : 0600) == 0);
            if (fault == "owner")
                QVERIFY(chown(path.constData(), 1, getegid()) == 0);
        }

        ServerProfile p(settings_.get());
        // A load that returns -1 still fills the fields that need no key, such as the username.
        QCOMPARE(p.load(QStringLiteral("Office")), -1);
        QVERIFY(p.password().isEmpty() && p.token_string().isEmpty() && !p.client.key.is_set());
        QCOMPARE(p.username(), QStringLiteral("alice"));
        for (const char* what : {"password", "token", "private key"}) {
            // The three-argument arg() replaces the markers in one pass, so a percent sign in the
            // path is not taken for a marker. Comparing whole lines requires one line per secret
            // but leaves their order open.
            const QString line = QStringLiteral("The saved %1 could not be opened: the key file %2 %3.")
                                     .arg(QLatin1String(what), key_file_, reason);
            QVERIFY2(p.last_error().split('\n').contains(line),
                     qPrintable(p.last_error() + "\n-- not: " + line));
        }

        // Saves that do not replace them keep them.
        p.set_username(QStringLiteral("bob"));
        // The token is already empty after the failed load; setting it empty again must not erase
        // the stored one.
        p.set_token_string(QString());
        QCOMPARE(p.save(), 0);
        p.set_server_hash(3, QByteArray(20, 'k'));
        // This is a second way of writing the profile, and it too must leave the protected values
        // alone.
        QCOMPARE(p.save_server_hash(), 0);
        for (const char* key : secret_keys)
            QVERIFY2(value(key) == stored_[key], key);
        // Saving without a new secret must not create a key file. exists() follows links, so
        // isSymLink() is asked as well to count the link itself.
        QCOMPARE(QFileInfo::exists(key_file_) || QFileInfo(key_file_).isSymLink(), fault != "missing");

        // The user enters the password again.
        p.set_password(QStringLiteral("entered again"));
        if (fault == "missing") {
            QCOMPARE(p.save(), 0);
            QCOMPARE(QFileInfo(key_file_).size(), 32);  // made now
            QString open;
            // The password now opens under the key made by this save, while the token and private
            // key remain under the good key, so one profile can hold values of two different keys.
            QVERIFY(unprotect_value(gateway_, value("password"), open));
            QCOMPARE(open, QStringLiteral("entered again"));
        } else {
            // With a refused key file the old protected password stays in the settings. The
            // message names the password alone, because the other two secrets were not entered
            // again.
            QCOMPARE(p.save(), -1);
            QCOMPARE(
                p.last_error(),
                QStringLiteral("The password was not saved: the key file %1 %2.").arg(key_file_, reason));
            QCOMPARE(value("password"), stored_["password"]);
        }
        // Holds for both branches: entering one secret again leaves the other two unchanged byte
        // for byte.
        QCOMPARE(value("token-str"), stored_["token-str"]);
        QCOMPARE(value("client-key"), stored_["client-key"]);
        // Nothing was lost: the values still open with their key.
        QCOMPARE(open_with_good_key("token-str"), QStringLiteral("saved token"));
        QVERIFY(open_with_good_key("client-key").contains("PRIVATE KEY"));
    }
};

// The guiless form creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestProfileKeyFaults)
#include "test_profile_key_faults.moc"
