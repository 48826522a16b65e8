#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/protected_form.h"
#include "platform/secret_protection.h"
#include "platform/user_key_cipher.h"

namespace {

QByteArray tagged(const QByteArray& base64)
{
    return QByteArray("xxxx") + base64;
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t mode_of(const QString& path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

class TestSecretProtection : public QObject {
    Q_OBJECT

private slots:
    void round_trip_data();
    void round_trip();
    void stored_values_data();
    void stored_values();
    void wrong_entropy_does_not_open();
    void damaged_blob_does_not_open();
    void stored_form_is_tag_and_base64();
    void key_file_is_private_and_created_once();
    void other_key_does_not_open();
    void racing_first_use_agrees_on_one_key();
    void refused_key_files_data();
    void refused_key_files();
    void missing_key_is_made_only_to_seal();
    void unavailable_backend_stores_nothing();
    void base64_lenient_decoding();
    void wipe_clears_buffers();
};

void TestSecretProtection::round_trip_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << "vpn.example.com"
                           << "s3cret password";
    QTest::newRow("empty text") << "vpn.example.com"
                                << "";
    QTest::newRow("non-ascii text") << "vpn.example.com" << QString::fromUtf8("密码 pässwörd ✓");
    QTest::newRow("non-ascii gateway") << QString::fromUtf8("网关.例子.中国:443") << "token-state";
    QTest::newRow("empty gateway") << ""
                                   << "x";
    QTest::newRow("long text") << "gw" << QString(20000, QLatin1Char('k'));
}

void TestSecretProtection::round_trip()
{
    QFETCH(QString, gateway);
    QFETCH(QString, text);
    QVERIFY(protection_available());
    QByteArray stored = protect_value(gateway, text);
    QVERIFY(stored.startsWith("xxxx"));
    if (text.size() >= 8)
        QVERIFY(!stored.contains(text.toUtf8()));
    QString out = QStringLiteral("stale");
    QVERIFY(unprotect_value(gateway, stored, out));
    QCOMPARE(out, text);
}

void TestSecretProtection::stored_values_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain text") << QByteArray("written in the clear") << true << "written in the clear";
    QTest::newRow("plain utf-8") << QString::fromUtf8("明文").toUtf8() << true << QString::fromUtf8("明文");
    QTest::newRow("zero bytes") << QByteArray() << true << "";
    QTest::newRow("plain with NUL") << QByteArray("abc\0def", 7) << true << "abc";
    QTest::newRow("tag only") << QByteArray("xxxx") << false << "";
    QTest::newRow("undecodable base64") << tagged("!!!!****????") << false << "";
    QTest::newRow("short blob") << tagged("AAAAAAAA") << false << "";
    QTest::newRow("garbage blob") << tagged(QByteArray(300, 'Q')) << false << "";
}

void TestSecretProtection::stored_values()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, opens);
    QFETCH(QString, text);
    QString out = QStringLiteral("stale");
    QCOMPARE(unprotect_value(QStringLiteral("gw"), stored, out), opens);
    QCOMPARE(out, text);
}

void TestSecretProtection::wrong_entropy_does_not_open()
{
    QByteArray stored = protect_value(QStringLiteral("vpn.example.com"), QStringLiteral("pw"));
    QString out = QStringLiteral("stale");
    QVERIFY(!unprotect_value(QStringLiteral("vpn.example.org"), stored, out));
    QVERIFY(out.isEmpty());
    QVERIFY(!unprotect_value(QString(), stored, out));
}

void TestSecretProtection::damaged_blob_does_not_open()
{
    QByteArray stored = protect_value(QStringLiteral("gw"), QStringLiteral("a secret of some length"));
    QByteArray blob = QByteArray::fromBase64(stored.mid(4));
    QString out;
    for (int i = 0; i < blob.size(); ++i) {
        QByteArray damaged = blob;
        damaged[i] = char(damaged[i] ^ 0x01);
        QVERIFY2(!unprotect_value(QStringLiteral("gw"), tagged(damaged.toBase64()), out),
                 qPrintable(QString::number(i)));
        QVERIFY(out.isEmpty());
    }
    QByteArray truncated = stored.left(stored.size() - 6);
    QVERIFY(!unprotect_value(QStringLiteral("gw"), truncated, out));
    QVERIFY(out.isEmpty());
}

void TestSecretProtection::stored_form_is_tag_and_base64()
{
    QByteArray a = protect_value(QStringLiteral("gw"), QStringLiteral("same"));
    QByteArray b = protect_value(QStringLiteral("gw"), QStringLiteral("same"));
    QVERIFY(a != b);  // fresh nonce every time
    QByteArray body = a.mid(4);
    QCOMPARE(QByteArray::fromBase64(body).toBase64(), body);
    QVERIFY(!body.contains('\n'));
    // nonce + ciphertext + tag
    QCOMPARE(QByteArray::fromBase64(body).size(), 12 + 4 + 16);
}

void TestSecretProtection::key_file_is_private_and_created_once()
{
    protect_value(QStringLiteral("gw"), QStringLiteral("first"));
    const QString dir = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Pellmoor/keys");
    const QString key = dir + QStringLiteral("/secret.key");
    QCOMPARE(QString::fromStdString(UserKeyCipher::default_key_dir()), dir);
    QCOMPARE(QFileInfo(key).size(), 32);
    QCOMPARE(mode_of(key), mode_t(0600));
    QCOMPARE(mode_of(dir), mode_t(0700));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no leftovers

    // A second user of the same folder reads the same key.
    QByteArray stored = protect_value(QStringLiteral("gw"), QStringLiteral("pw"));
    UserKeyCipher again(dir.toStdString());
    std::string plain;
    QVERIFY(unprotect_bytes(again, "gw", stored.toStdString(), plain));
    QCOMPARE(plain, std::string("pw"));
}

void TestSecretProtection::other_key_does_not_open()
{
    QTemporaryDir other;
    UserKeyCipher other_user(other.filePath(QStringLiteral("keys")).toStdString());
    QVERIFY(other_user.available());
    std::string theirs = protect_bytes(other_user, "gw", "pw");
    QString out, why;
    QVERIFY(!unprotect_value(QStringLiteral("gw"), QByteArray::fromStdString(theirs), out, &why));
    QVERIFY2(why.contains("/Pellmoor/keys/secret.key does not open it") && why.contains("another machine"),
             qPrintable(why));
    QByteArray mine = protect_value(QStringLiteral("gw"), QStringLiteral("pw"));
    std::string plain = "stale";
    QVERIFY(!unprotect_bytes(other_user, "gw", mine.toStdString(), plain));
    QVERIFY(plain.empty());
}

void TestSecretProtection::racing_first_use_agrees_on_one_key()
{
    QTemporaryDir tmp;
    const std::string dir = tmp.filePath(QStringLiteral("a/b/keys")).toStdString();
    std::string sealed[4];
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&, i] {
            UserKeyCipher cipher(dir);
            sealed[i] = protect_bytes(cipher, "gw", "pw" + std::to_string(i));
        });
    for (auto& t : threads)
        t.join();
    UserKeyCipher cipher(dir);
    for (int i = 0; i < 4; ++i) {
        std::string plain;
        QVERIFY(unprotect_bytes(cipher, "gw", sealed[i], plain));
        QCOMPARE(plain, "pw" + std::to_string(i));
    }
}

void TestSecretProtection::refused_key_files_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("fault");  // in the reason, after the key file's path
    QTest::newRow("folder under a file") << "file-parent"
                                         << "cannot be opened";
    QTest::newRow("key readable by others") << "mode-0644"
                                            << "mode 0644";
    QTest::newRow("key of another user") << "owner"
                                         << "belongs to another user";
    QTest::newRow("key of wrong size") << "short"
                                       << "16 bytes, not 32";
    QTest::newRow("key is a folder") << "folder"
                                     << "is not a regular file";
    QTest::newRow("key is a symlink") << "symlink"
                                      << "is a symbolic link";
    QTest::newRow("key is a named pipe") << "fifo"
                                         << "is not a regular file";  // opened, it would block
    QTest::newRow("relative folder") << "relative"
                                     << "";
}

// A refused key file: nothing is sealed, no key is made in its place, and a value
// protected under the real key is never taken for its own text.
void TestSecretProtection::refused_key_files()
{
    QFETCH(QString, setup);
    QFETCH(QString, fault);
    QTemporaryDir tmp;
    QString dir = tmp.filePath(QStringLiteral("keys"));
    QString key = dir + QStringLiteral("/secret.key");
    QDir().mkpath(dir);
    auto write_key = [](const QString& path, int size, QFile::Permissions perms) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'k'));
        f.close();
        QVERIFY(f.setPermissions(perms));
    };
    if (setup == "file-parent") {
        write_key(tmp.filePath(QStringLiteral("plain")), 1, QFile::ReadOwner | QFile::WriteOwner);
        dir = tmp.filePath(QStringLiteral("plain/keys"));
        key = dir + QStringLiteral("/secret.key");
    } else if (setup == "mode-0644") {
        write_key(key, 32, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    } else if (setup == "owner") {
        write_key(key, 32, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(chown(QFile::encodeName(key).constData(), geteuid() + 1, getegid()) == 0);
    } else if (setup == "short") {
        write_key(key, 16, QFile::ReadOwner | QFile::WriteOwner);
    } else if (setup == "folder") {
        QVERIFY(QDir().mkpath(key));
    } else if (setup == "symlink") {
        write_key(tmp.filePath(QStringLiteral("elsewhere")), 32, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("elsewhere")), key));
    } else if (setup == "fifo") {
        QVERIFY(mkfifo(QFile::encodeName(key).constData(), 0600) == 0);
    } else if (setup == "relative") {
        dir = QStringLiteral("keys");
    }
    // Only a regular file is read here (a pipe would block the test).
    auto contents = [&key] { return QFileInfo(key).isFile() ? read_file(key) : QByteArray(); };
    const QByteArray before = contents();
    UserKeyCipher cipher(dir.toStdString());
    QVERIFY(!cipher.available());
    std::string blob;
    QVERIFY(!cipher.seal("gw", "pw", blob));
    QVERIFY(protect_bytes(cipher, "gw", "pw").empty());
    QCOMPARE(contents(), before);

    const std::string stored = protect_value(QStringLiteral("gw"), QStringLiteral("secret")).toStdString();
    std::string plain = "stale", reason;
    QVERIFY(!unprotect_bytes(cipher, "gw", stored, plain, &reason));
    QVERIFY(plain.empty());
    const QString why = QString::fromStdString(reason);
    if (setup == "relative") {
        QVERIFY2(why.contains("keys"), qPrintable(why));
    } else {
        QVERIFY2(why.contains(key + " ") && why.contains(fault), qPrintable(why));
    }
    // Plain stored text is still read as text.
    QVERIFY(unprotect_bytes(cipher, "gw", "clear", plain));
    QCOMPARE(plain, std::string("clear"));
}

// A missing key file is made only to seal a new secret, never to open an old one.
void TestSecretProtection::missing_key_is_made_only_to_seal()
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("keys"));
    const QString key = dir + QStringLiteral("/secret.key");
    const std::string stored = protect_value(QStringLiteral("gw"), QStringLiteral("secret")).toStdString();

    UserKeyCipher cipher(dir.toStdString());
    QVERIFY(cipher.available());
    std::string plain = "stale", reason;
    QVERIFY(!unprotect_bytes(cipher, "gw", stored, plain, &reason));
    QVERIFY(plain.empty());
    QCOMPARE(QString::fromStdString(reason), "the key file " + key + " is missing");
    QVERIFY(!QFileInfo::exists(key));

    const std::string fresh = protect_bytes(cipher, "gw", "new secret");
    QVERIFY(!fresh.empty());
    QCOMPARE(QFileInfo(key).size(), 32);
    QVERIFY(unprotect_bytes(cipher, "gw", fresh, plain));
    QCOMPARE(plain, std::string("new secret"));
    // The old value still does not open: it was made under the lost key.
    QVERIFY(!unprotect_bytes(cipher, "gw", stored, plain, &reason));
    QVERIFY2(QString::fromStdString(reason).contains(key + " does not open it"), reason.c_str());
}

void TestSecretProtection::unavailable_backend_stores_nothing()
{
    QTemporaryDir tmp;
    QFile file(tmp.filePath(QStringLiteral("plain")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    UserKeyCipher none(tmp.filePath(QStringLiteral("plain/keys")).toStdString());
    QVERIFY(protect_bytes(none, "gw", "secret").empty());
    QVERIFY(protect_bytes(none, "gw", "").empty());
    std::string plain = "stale";
    QByteArray mine = protect_value(QStringLiteral("gw"), QStringLiteral("pw"));
    QVERIFY(!unprotect_bytes(none, "gw", mine.toStdString(), plain));
    QVERIFY(plain.empty());  // never its own text form
    QVERIFY(unprotect_bytes(none, "gw", "clear", plain));
    QCOMPARE(plain, std::string("clear"));
}

void TestSecretProtection::base64_lenient_decoding()
{
    for (const char* sample : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        QByteArray expected = QByteArray(sample).toBase64();
        QCOMPARE(QByteArray::fromStdString(base64_encode(sample)), expected);
        QCOMPARE(base64_decode_lenient(expected.toStdString()), std::string(sample));
    }
    QCOMPARE(base64_decode_lenient("Zm9v\nYm\r\n Fy"), std::string("foobar"));
    QCOMPARE(base64_decode_lenient("Zm9vYmFy!"), std::string("foobar"));
    QCOMPARE(base64_decode_lenient("Zm9vYm"), std::string("foob"));  // truncated
}

void TestSecretProtection::wipe_clears_buffers()
{
    QByteArray bytes("secret bytes");
    const char* data = bytes.constData();
    QByteArray keep = bytes;  // shared: only emptied
    secure_wipe(bytes);
    QVERIFY(bytes.isEmpty());
    QCOMPARE(keep, QByteArray("secret bytes"));
    QCOMPARE(QByteArray(data, 12), QByteArray("secret bytes"));

    std::string s = "secret";
    wipe_string(s);
    QVERIFY(s.empty());
    char buffer[8] = "secret";
    wipe_memory(buffer, sizeof buffer);
    QCOMPARE(QByteArray(buffer, 8), QByteArray(8, '\0'));
}

QTEST_GUILESS_MAIN(TestSecretProtection)
#include "test_secret_protection.moc"
