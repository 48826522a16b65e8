/*
 * Checks that a ServerProfile written to a QSettings store comes back whole, and that damaged,
 * foreign or outdated stored values cost no more than the fields they belong to. QtTest calls
 * initTestCase() once to make the certificates and keys, then init() before each test function or
 * data row to open an empty INI store. A typical test fills a profile, saves it, alters the store
 * or saves from a second profile, then loads into a new object and compares. Two tests use the
 * program's own store instead and clear it first, because they run a worker thread beside the GUI
 * thread. The group "server:" plus the profile name is the meeting point of the profiles, the
 * listing and removal functions and the raw checks here.
 */
#include <atomic>
#include <memory>
#include <thread>

#include <gnutls/gnutls.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "password_answer.h"
#include "platform/secret_protection.h"
#include "platform/user_key_cipher.h"
#include "profiles/server_profile.h"
#include "tests/fixtures/fixture_scripts.h"

namespace {

// A file that cannot be opened reads as empty, the same as a file with no content.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the raw keys of one profile's group. childKeys() gives direct keys alone, so the keys of a
// profile nested below this one are not counted. The sort lets callers compare with a literal list
// in alphabetical order.
QStringList group_keys(QSettings& s, const QString& name)
{
    s.beginGroup(QStringLiteral("server:") + name);
    QStringList keys = s.childKeys();
    s.endGroup();
    keys.sort();
    return keys;
}

// Exports the key into a buffer so that two keys, or a key and a PEM file, can be compared byte by
// byte. The buffer starts empty, and whatever export_data() reports is dropped.
QByteArray key_bytes(PrivateKeyHolder& h)
{
    QByteArray out;
    h.export_data(out);
    return out;
}

}  // namespace

// The members are shared by the tests, but the store is replaced before each one, so no test
// depends on what another saved in it. tmp_ is declared first and is therefore destroyed last:
// settings_ can still write its file before the directory goes.
class TestServerProfile : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    // Directory of the generated certificates and keys, set once in initTestCase() and only read
    // afterwards.
    QString pki_;
    QWidget window_;
    // Store of the current test or data row. Profiles get the raw pointer, so they must not use it
    // after a reset().
    std::unique_ptr<QSettings> settings_;
    // Grows over the whole run, which gives each test and each data row a file of its own:
    // store-1.ini, store-2.ini and so on.
    int store_count_ = 0;

    QString pki(const char* name) const { return pki_ + QLatin1Char('/') + QLatin1String(name); }

    // A profile with every field set, the secrets and texts non-ASCII.
    void fill(ServerProfile& p, const QString& name)
    {
        p.set_profile_name(name);
        p.set_gateway(QString::fromUtf8("vpn.例子.com:8443"));
        p.set_username(QString::fromUtf8("用户 alice"));
        p.set_password(QString::fromUtf8("пароль 密码"));
        p.set_group_name(QString::fromUtf8("Staff 员工"));
        // Batch mode has to be on here: with it off, save() leaves out the password and group name
        // and load() does not read them.
        p.set_batch_mode(true);
        p.set_minimize_on_connect(true);
        p.set_use_proxy(true);
        p.set_disable_udp(true);
        p.set_token_string(QString::fromUtf8("token-state-é"));
        p.set_token_type(2);
        // 40 hex digits make the 20 bytes of a SHA-1 digest.
        p.set_server_hash(GNUTLS_MAC_SHA1, QByteArray::fromHex("00112233445566778899aabbccddeeff00112233"));
        // A failing QCOMPARE returns from this helper and not from the test that called it. The
        // test is still marked as failed, but it goes on with a partly filled profile.
        QCOMPARE(p.import_ca_cert(pki("ca-cert.pem")), 0);
        QCOMPARE(p.import_client_cert(pki("client-cert.pem")), 0);
        // The key goes in from the PKCS#8 file, while the tests expect the exported bytes to equal
        // client-key.pem. The round trip therefore covers the change of encoding as well.
        QCOMPARE(p.import_client_key(pki("client-key-pkcs8.pem")), 0);
    }

    // Leaves out the password, group name, token string and client key, which callers compare
    // themselves because many tests expect them to differ or be empty. Certificates are compared
    // by key ID text, not by their bytes. As in fill(), a mismatch ends this helper but not the
    // calling test.
    void compare_unsecret_fields(ServerProfile& a, ServerProfile& b)
    {
        QCOMPARE(a.profile_name(), b.profile_name());
        QCOMPARE(a.gateway(), b.gateway());
        QCOMPARE(a.username(), b.username());
        QCOMPARE(a.batch_mode(), b.batch_mode());
        QCOMPARE(a.minimize_on_connect(), b.minimize_on_connect());
        QCOMPARE(a.use_proxy(), b.use_proxy());
        QCOMPARE(a.disable_udp(), b.disable_udp());
        QCOMPARE(a.token_type(), b.token_type());
        QCOMPARE(a.server_hash(), b.server_hash());
        QCOMPARE(a.server_hash_algorithm(), b.server_hash_algorithm());
        QCOMPARE(a.ca_cert.key_id_text(), b.ca_cert.key_id_text());
        QCOMPARE(a.client.cert.key_id_text(), b.client.cert.key_id_text());
    }

private slots:
    // QtTest treats these two by name: the first runs once before the tests, the second before
    // each test function and each row of a data-driven one.
    void initTestCase();
    void init();

    void round_trip_keeps_every_field();
    void batch_mode_off_keeps_secrets_out();
    void missing_group_is_a_fresh_profile();
    void changed_gateway_text_fails_the_secrets();
    void bad_stored_ca_cert();
    void damaged_values_data();
    void damaged_values();
    void damaged_settings_file();
    void rename_leaves_the_old_group();
    void remove_touches_one_group_only();
    void group_without_server_is_not_listed();
    void server_hash_text();
    void import_client_cert_falls_back_to_pkcs12();
    void import_errors_reach_the_profile();
    void library_file_names();
    void worker_thread_leaves_the_shared_object_alone();
    void worker_thread_saves_beside_gui_thread();
    void secrets_of_another_key_are_kept();
    void session_and_editor_saves_keep_each_other();
    void retry_saves_keep_the_saved_login();
    void nested_names_list_load_and_survive_removal();
    void last_error_is_cleared_by_success();
    void changed_gateway_protects_every_secret_anew();
};

void TestServerProfile::initTestCase()
{
    // The secrets can't be saved without working protection. A failure here makes QtTest skip the
    // tests instead of letting each fail for the same cause.
    QVERIFY(protection_available());
    pki_ = tmp_.filePath(QStringLiteral("pki"));
    QString out;
    // The helper's output is used as the failure message, so a broken fixture run shows its reason
    // in the test log.
    QVERIFY2(make_pki_fixture(pki_, &out), qPrintable(out));
}

void TestServerProfile::init()
{
    // The counter is raised before use, so the name is new within this run and the store starts
    // without keys.
    settings_.reset(new QSettings(tmp_.filePath(QStringLiteral("store-%1.ini").arg(++store_count_)),
                                  QSettings::IniFormat));
}

// Covers both sides of a save: the values read back through a second profile, and the raw form
// they take in the store and in the file on disk.
void TestServerProfile::round_trip_keeps_every_field()
{
    const QString name = QString::fromUtf8("办公室 Office");
    ServerProfile saved(settings_.get());
    fill(saved, name);
    QCOMPARE(saved.save(), 0);

    ServerProfile loaded(settings_.get());
    QCOMPARE(loaded.load(name), 0);
    compare_unsecret_fields(loaded, saved);
    QCOMPARE(loaded.password(), saved.password());
    QCOMPARE(loaded.group_name(), saved.group_name());
    QCOMPARE(loaded.token_string(), saved.token_string());
    QCOMPARE(key_bytes(loaded.client.key), read_file(pki("client-key.pem")));

    // The full list of 15 keys. A field added to the profile's stored form must be added here and
    // in the counts of 15 and 13 used by other tests.
    QCOMPARE(group_keys(*settings_, name),
             QStringList({"batch", "ca-cert", "client-cert", "client-key", "disable-udp", "groupname",
                          "minimize-on-connect", "password", "proxy", "server", "server-hash",
                          "server-hash-algo", "token-str", "token-type", "username"}));
    // Secrets are stored protected, never in the clear.
    settings_->beginGroup(QStringLiteral("server:") + name);
    // The leading tag marks a value as protected. The certificate checked below has no tag, as it
    // is public and stored as plain PEM.
    for (const char* key : {"password", "token-str", "client-key"})
        QVERIFY(settings_->value(QLatin1String(key)).toByteArray().startsWith("xxxx"));
    QCOMPARE(settings_->value(QStringLiteral("ca-cert")).toByteArray(), read_file(pki("ca-cert.pem")));
    settings_->endGroup();
    // QSettings holds back its writes, so the file must be brought up to date before it is read
    // directly. Otherwise the two checks below could pass on an empty or old file.
    settings_->sync();
    const QByteArray file = read_file(settings_->fileName());
    QVERIFY(!file.contains("PRIVATE KEY"));
    QVERIFY(!file.contains(saved.password().toUtf8()));
}

// Turning batch mode off must neither erase the stored password and group name nor load them. The
// token string does not depend on batch mode and still comes back.
void TestServerProfile::batch_mode_off_keeps_secrets_out()
{
    ServerProfile first(settings_.get());
    fill(first, QStringLiteral("Office"));
    QCOMPARE(first.save(), 0);
    first.set_batch_mode(false);
    first.set_password(QStringLiteral("changed"));
    QCOMPARE(first.save(), 0);  // the earlier password and group stay, unread

    ServerProfile loaded(settings_.get());
    QCOMPARE(loaded.load(QStringLiteral("Office")), 0);
    QVERIFY(!loaded.batch_mode());
    QVERIFY(loaded.password().isEmpty());
    QVERIFY(loaded.group_name().isEmpty());
    QCOMPARE(loaded.token_string(), first.token_string());
    // Still 15 keys: the 13 written in either mode plus the password and groupname left from the
    // first save.
    QCOMPARE(group_keys(*settings_, QStringLiteral("Office")).size(), 15);

    ServerProfile fresh(settings_.get());
    fresh.set_profile_name(QStringLiteral("NoBatch"));
    QCOMPARE(fresh.save(), 0);
    QStringList keys = group_keys(*settings_, QStringLiteral("NoBatch"));
    // 15 keys less password and groupname. A profile that never had batch mode on gets no such
    // keys, not even empty ones.
    QCOMPARE(keys.size(), 13);
    QVERIFY(!keys.contains(QStringLiteral("password")) && !keys.contains(QStringLiteral("groupname")));
}

// Loading an unknown name is no error. It gives default values, with the name itself as the
// gateway, so a bare host name such as gw.example.net works as a profile.
void TestServerProfile::missing_group_is_a_fresh_profile()
{
    ServerProfile p(settings_.get());
    QCOMPARE(p.load(QStringLiteral("gw.example.net")), 0);
    QCOMPARE(p.profile_name(), QStringLiteral("gw.example.net"));
    QCOMPARE(p.gateway(), QStringLiteral("gw.example.net"));
    QVERIFY(!p.batch_mode() && !p.use_proxy() && !p.disable_udp() && !p.minimize_on_connect());
    QVERIFY(p.username().isEmpty() && p.password().isEmpty() && p.token_string().isEmpty());
    QCOMPARE(p.token_type(), 0);
    QCOMPARE(p.server_hash_algorithm(), 0u);
    QVERIFY(!p.ca_cert.is_set() && !p.client.cert.is_set() && !p.client.key.is_set());
    QVERIFY(p.ca_cert_file().isEmpty() && p.client_cert_file().isEmpty() && p.client_key_file().isEmpty());
    QVERIFY(settings_->allKeys().isEmpty());  // loading writes nothing
}

// The gateway text is part of what protects the secrets, so changing it in the store behind the
// profile's back makes them impossible to open. The load reports -1 but still fills in the rest.
void TestServerProfile::changed_gateway_text_fails_the_secrets()
{
    ServerProfile saved(settings_.get());
    fill(saved, QStringLiteral("Office"));
    QCOMPARE(saved.save(), 0);
    // Written straight to the store and not through save(), which would protect the secrets again
    // for the new gateway.
    settings_->setValue(QStringLiteral("server:Office/server"), QStringLiteral("other.example.com"));

    ServerProfile loaded(settings_.get());
    QCOMPARE(loaded.load(QStringLiteral("Office")), -1);
    QVERIFY(loaded.password().isEmpty());
    QVERIFY(loaded.token_string().isEmpty());
    QVERIFY(!loaded.client.key.is_set());
    QCOMPARE(loaded.gateway(), QStringLiteral("other.example.com"));
    // Gives the reference profile the altered gateway too, so that the shared comparison can check
    // all the other fields.
    saved.set_gateway(loaded.gateway());
    compare_unsecret_fields(loaded, saved);
    // The group name is stored without protection, so unlike the password it survives the change
    // of gateway.
    QCOMPARE(loaded.group_name(), saved.group_name());
}

void TestServerProfile::bad_stored_ca_cert()
{
    ServerProfile saved(settings_.get());
    fill(saved, QStringLiteral("Office"));
    QCOMPARE(saved.save(), 0);
    // A stored certificate has to be PEM. The same certificate in DER form is refused, which gives
    // a bad value with a known GnuTLS error.
    settings_->setValue(QStringLiteral("server:Office/ca-cert"), read_file(pki("ca-cert.der")));

    ServerProfile loaded(settings_.get());
    QCOMPARE(loaded.load(QStringLiteral("Office")), -1);
    QCOMPARE(loaded.last_error(),
             QString::fromUtf8(gnutls_strerror(GNUTLS_E_BASE64_UNEXPECTED_HEADER_ERROR)));
    // The holder stays unset after the failure, while the checks below show that the fields beside
    // it were still loaded.
    QVERIFY(!loaded.ca_cert.is_set());
    QVERIFY(loaded.client.cert.is_set());
    QCOMPARE(loaded.password(), saved.password());
    QCOMPARE(key_bytes(loaded.client.key), read_file(pki("client-key.pem")));
}

// Each row names one key to overwrite, the raw value to put there and the result expected from
// load(). The value column is a QVariant so that a row can also store the wrong type.
void TestServerProfile::damaged_values_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("result");
    // 8 MiB, or 8,388,608 bytes, to show that an oversized value is handled like other bad input.
    const QByteArray huge(8 * 1024 * 1024, 'A');
    const QVariant list = QStringList({"a", "b"});
    // The explicit length is needed because the first byte is zero, where a plain C string would
    // end. The literal has 12 written bytes (4, then the 7 of "garbage", then 1), and 13 takes in
    // its terminating zero as well.
    const QByteArray garbage("\x00\xff\xfe\x80garbage\x01", 13);
    // For secrets the tag decides the result. A value that starts with xxxx must open, or the load
    // gives -1; a value without the tag, like the garbage in the next row, leaves the result at 0.
    QTest::newRow("password truncated base64") << "password" << QVariant(QByteArray("xxxxQUJD")) << -1;
    QTest::newRow("password garbage untagged") << "password" << QVariant(garbage) << 0;
    QTest::newRow("password huge") << "password" << QVariant(QByteArray("xxxx") + huge) << -1;
    QTest::newRow("password wrong type") << "password" << list << 0;
    QTest::newRow("client-key truncated") << "client-key" << QVariant(QByteArray("xxxxQUJDREVGR0hJ")) << -1;
    QTest::newRow("client-key plain garbage") << "client-key" << QVariant(garbage) << 0;
    QTest::newRow("client-key huge") << "client-key" << QVariant(huge) << 0;
    // Certificates have no such tag: whatever is stored under their keys must parse, so each
    // damaged certificate row expects -1.
    QTest::newRow("ca-cert der") << "ca-cert" << QVariant(read_file(pki("ca-cert.der"))) << -1;
    QTest::newRow("ca-cert garbage") << "ca-cert" << QVariant(garbage) << -1;
    QTest::newRow("ca-cert huge") << "ca-cert" << QVariant(QByteArray("-----BEGIN CERTIFICATE-----\n") + huge)
                                  << -1;
    QTest::newRow("ca-cert wrong type") << "ca-cert" << QVariant(12345) << -1;
    // The first 400 bytes keep the BEGIN line but cut the certificate off in the middle.
    QTest::newRow("client-cert truncated")
        << "client-cert" << QVariant(read_file(pki("client-cert.pem")).left(400)) << -1;
    QTest::newRow("token-str garbage") << "token-str" << QVariant(QByteArray("xxxx") + garbage) << -1;
    // Plain settings do not make a load fail. A wrong type, text in place of a number or an 8 MiB
    // name still gives 0.
    QTest::newRow("token-type wrong type") << "token-type" << list << 0;
    QTest::newRow("server-hash-algo text") << "server-hash-algo" << QVariant(QStringLiteral("sha1?")) << 0;
    QTest::newRow("server-hash huge") << "server-hash" << QVariant(huge) << 0;
    QTest::newRow("username huge") << "username" << QVariant(QString::fromLatin1(huge)) << 0;
    QTest::newRow("batch wrong type") << "batch" << list << 0;
}

// Saves a good profile, damages one key and loads again. The result must match the row, and each
// field other than the damaged one must equal what was saved, so the conditions below skip just
// the fields that the damaged key affects.
void TestServerProfile::damaged_values()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(int, result);
    ServerProfile saved(settings_.get());
    fill(saved, QStringLiteral("Office"));
    QCOMPARE(saved.save(), 0);
    settings_->setValue(QStringLiteral("server:Office/") + key, value);

    ServerProfile loaded(settings_.get());
    QCOMPARE(loaded.load(QStringLiteral("Office")), result);
    // Every other field is loaded all the same.
    QCOMPARE(loaded.gateway(), saved.gateway());
    if (key != QLatin1String("username"))
        QCOMPARE(loaded.username(), saved.username());
    // The batch value also decides whether the password is read at all, so a damaged one rules out
    // this comparison too.
    if (key != QLatin1String("batch") && key != QLatin1String("password"))
        QCOMPARE(loaded.password(), saved.password());
    if (key != QLatin1String("token-str"))
        QCOMPARE(loaded.token_string(), saved.token_string());
    if (key != QLatin1String("token-type"))
        QCOMPARE(loaded.token_type(), saved.token_type());
    if (key != QLatin1String("ca-cert"))
        QCOMPARE(loaded.ca_cert.key_id_text(), saved.ca_cert.key_id_text());
    if (key != QLatin1String("client-cert"))
        QCOMPARE(loaded.client.cert.key_id_text(), saved.client.cert.key_id_text());
    if (key != QLatin1String("client-key"))
        QCOMPARE(key_bytes(loaded.client.key), key_bytes(saved.client.key));
    // The text joins the algorithm name and the digest, so damage to either key can change it.
    if (key != QLatin1String("server-hash") && key != QLatin1String("server-hash-algo"))
        QCOMPARE(loaded.server_hash_text(), saved.server_hash_text());
    // No row damages these three flags, so they are checked without a condition.
    QVERIFY(loaded.disable_udp() && loaded.use_proxy() && loaded.minimize_on_connect());
}

// Goes one level below damaged_values(): the INI text itself is broken, so QSettings has to parse
// malformed entries before the profile sees a value.
void TestServerProfile::damaged_settings_file()
{
    ServerProfile saved(settings_.get());
    fill(saved, QStringLiteral("Office"));
    QCOMPARE(saved.save(), 0);
    settings_->sync();
    const QString path = settings_->fileName();
    // Closes the store before its file is rewritten, so the object can't later write its own view
    // over the broken text. settings_ is null from here until the next init(), which is why a
    // local QSettings is used below.
    settings_.reset();

    // Break the stored text itself: unterminated and garbage typed values.
    QByteArray text = read_file(path);
    // Only four lines are replaced and the rest are written back unchanged. That is why the user
    // name, password, token string and client key must still load.
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines) {
        if (line.startsWith("ca-cert="))
            line = "ca-cert=@ByteArray(-----BEGIN CERT";
        else if (line.startsWith("token-type="))
            line = "token-type=@Variant(\\0\\0\\0\\x7f\\xff\\xff\\xff\\xff\\0garbage)";
        else if (line.startsWith("client-cert="))
            line = "client-cert=@Variant(\\0\\0\\0\\f\\xff\\xff\\xff\\xf0)";
        else if (line.startsWith("server-hash="))
            line = "server-hash=@ByteArray(\\xzz";
    }
    QFile f(path);
    // Truncate drops the old content, as the new text may be shorter than the old.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join('\n'));
    f.close();

    QSettings settings(path, QSettings::IniFormat);
    ServerProfile loaded(&settings);
    // The certificate entries no longer hold usable certificates, which is enough for -1 although
    // the secrets all open.
    QCOMPARE(loaded.load(QStringLiteral("Office")), -1);
    QCOMPARE(loaded.username(), saved.username());
    QCOMPARE(loaded.password(), saved.password());
    QCOMPARE(loaded.token_string(), saved.token_string());
    QVERIFY(!loaded.ca_cert.is_set());
    QCOMPARE(key_bytes(loaded.client.key), key_bytes(saved.client.key));
}

// A save under a new name writes a second group and leaves the first as it was. Code that means to
// rename a profile has to remove the old name itself.
void TestServerProfile::rename_leaves_the_old_group()
{
    ServerProfile p(settings_.get());
    fill(p, QStringLiteral("Work"));
    QCOMPARE(p.save(), 0);
    p.set_profile_name(QStringLiteral("Home"));
    QCOMPARE(p.save(), 0);
    QCOMPARE(list_profiles(settings_.get()), QStringList({"Home", "Work"}));
    ServerProfile old(settings_.get());
    QCOMPARE(old.load(QStringLiteral("Work")), 0);
    QCOMPARE(old.username(), p.username());
}

// The names are chosen to catch loose matching: two begin with "Work", and "A/Work" has it as its
// last part. Removing "Work" must leave those and the window settings alone.
void TestServerProfile::remove_touches_one_group_only()
{
    for (const char* name : {"Work", "Work2", "WorkX", "A/Work"}) {
        ServerProfile p(settings_.get());
        p.set_profile_name(QLatin1String(name));
        p.set_username(QStringLiteral("u"));
        QCOMPARE(p.save(), 0);
    }
    settings_->setValue(QStringLiteral("mainwindow/geometry"), QByteArray("geometry"));
    // Taken after all writes, as the baseline for both removals. Removing an unknown name must
    // leave this list exactly as it is.
    const QStringList before = settings_->allKeys();

    remove_profile(settings_.get(), QStringLiteral("Nope"));
    QCOMPARE(settings_->allKeys(), before);

    remove_profile(settings_.get(), QStringLiteral("Work"));
    QStringList names = list_profiles(settings_.get());
    names.sort();
    QCOMPARE(names, QStringList({"A/Work", "Work2", "WorkX"}));
    // Each of these profiles was saved without batch mode and so has 13 keys. Exactly that many
    // must go.
    QCOMPARE(settings_->allKeys().size(), before.size() - 13);
    QCOMPARE(settings_->value(QStringLiteral("mainwindow/geometry")).toByteArray(), QByteArray("geometry"));
    // A store without groups gives an empty list. The QSettings object is a child of the test
    // object, which deletes it.
    QVERIFY(
        list_profiles(new QSettings(tmp_.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat, this))
            .isEmpty());
}

void TestServerProfile::group_without_server_is_not_listed()
{
    // One group for each half of the rule: "Hand" has the server: prefix but no server key, and
    // "other" has a server key but no prefix. Neither counts as a profile.
    settings_->setValue(QStringLiteral("server:Hand/username"), QStringLiteral("bob"));
    settings_->setValue(QStringLiteral("other/server"), QStringLiteral("x"));
    ServerProfile p(settings_.get());
    p.set_profile_name(QStringLiteral("Saved"));
    QCOMPARE(p.save(), 0);
    QCOMPARE(list_profiles(settings_.get()), QStringList({"Saved"}));
}

void TestServerProfile::server_hash_text()
{
    ServerProfile p(settings_.get());
    QVERIFY(p.server_hash_text().isEmpty());
    // Algorithm 3 is SHA-1 in GnuTLS. The digest is given in mixed case, and the text below must
    // come out in lower case.
    p.set_server_hash(3, QByteArray::fromHex("0123456789abcdef0123456789ABCDEF01234567"));
    QCOMPARE(p.server_hash_text(), QStringLiteral("SHA1:0123456789abcdef0123456789abcdef01234567"));
    p.clear_server_hash();
    QVERIFY(p.server_hash_text().isEmpty());
    QVERIFY(p.server_hash().isEmpty());
    p.set_server_hash(0x7fffffff, QByteArray("\x01", 1));  // unknown number: no crash
    // A number with no known algorithm leaves the name empty, so the one byte 0x01 gives ":01".
    QCOMPARE(p.server_hash_text(), QStringLiteral(":01"));
}

void TestServerProfile::import_client_cert_falls_back_to_pkcs12()
{
    // One answer object serves both imports below, so its count of prompts runs on from the first
    // to the second.
    PasswordAnswer answer(QStringLiteral("secret"));
    ServerProfile p(settings_.get());
    p.set_window(&window_);
    // One import of a bundle sets both the certificate and the private key, at the cost of one
    // password prompt.
    QCOMPARE(p.import_client_cert(pki("client.p12")), 0);
    QCOMPARE(answer.asked, 1);
    QVERIFY(p.client.cert.is_set());
    QCOMPARE(key_bytes(p.client.key), read_file(pki("client-key.pem")));

    ServerProfile q(settings_.get());
    q.set_window(&window_);
    QCOMPARE(q.import_client_cert(pki("client-key.pem")), -1);
    QCOMPARE(answer.asked, 1);  // a PEM key is no bundle: no prompt
    QVERIFY(!q.last_error().isEmpty());
    QCOMPARE(q.last_error(), q.client.cert.last_error());  // the certificate import's text
}

// The profile passes on the error text of the holder that failed, so a caller can ask the profile
// without knowing which import went wrong.
void TestServerProfile::import_errors_reach_the_profile()
{
    ServerProfile p(settings_.get());
    QCOMPARE(p.import_ca_cert(pki("client-key.pem")), -1);
    QCOMPARE(p.last_error(), p.ca_cert.last_error());
    QCOMPARE(p.import_client_key(pki("ca-cert.pem")), -1);
    QCOMPARE(p.last_error(), p.client.key.last_error());
    p.clear_ca_cert();
    QVERIFY(!p.ca_cert.is_set());
}

// The profile provides its certificates and key as files for code that wants paths. The test
// follows those files from creation to removal.
void TestServerProfile::library_file_names()
{
    QString ca, cert, key;
    {
        // The inner block ends the profile's life before the last check, since the files must be
        // gone once the profile is destroyed.
        ServerProfile p(settings_.get());
        fill(p, QStringLiteral("Files"));
        ca = p.ca_cert_file();
        cert = p.client_cert_file();
        key = p.client_key_file();
        QCOMPARE(read_file(ca), read_file(pki("ca-cert.pem")));
        QCOMPARE(read_file(cert), read_file(pki("client-cert.pem")));
        QCOMPARE(read_file(key), read_file(pki("client-key.pem")));
        QVERIFY(p.client_key_url().isEmpty());
        // A second call returns the same path and does not make another file.
        QCOMPARE(p.ca_cert_file(), ca);
        p.clear_client_key();
        p.clear_client_cert();
        QVERIFY(p.client_key_file().isEmpty());
        QVERIFY(p.client_cert_file().isEmpty());
        p.clear_password();
        p.clear_group_name();
        QVERIFY(p.password().isEmpty() && p.group_name().isEmpty());
    }
    // The certificate and key were cleared beforehand, but the CA certificate was still set when
    // the profile was destroyed, so its file shows what destruction cleans up.
    QVERIFY(!QFile::exists(ca) && !QFile::exists(cert) && !QFile::exists(key));
}

void TestServerProfile::worker_thread_leaves_the_shared_object_alone()
{
    // The GUI thread's object is inside a group of its own: a save that used it from
    // the worker would land below that group.
    settings_->beginGroup(QStringLiteral("mainwindow"));
    // The shared settings object is left untouched by this thread until join(). The worker makes
    // no checks of its own; the store is examined afterwards.
    std::thread worker([this] {
        ServerProfile p(settings_.get());
        p.set_profile_name(QStringLiteral("Worker"));
        p.save();
        ServerProfile back(settings_.get());
        back.load(QStringLiteral("Worker"));
    });
    worker.join();
    // childGroups() is relative to the open "mainwindow" group, so a profile saved through the
    // shared object would show up here.
    QVERIFY(settings_->childGroups().isEmpty());
    settings_->endGroup();
    QCOMPARE(list_profiles(settings_.get()), QStringList({"Worker"}));
}

// Two threads save and load different profiles in one store at the same time. Each must see its
// own saves at once, and the GUI thread must see the worker's profile whole and not going back to
// an older state.
void TestServerProfile::worker_thread_saves_beside_gui_thread()
{
    // The program's own store, as main() opens it (this test has a HOME of its own).
    QSettings store(QStringLiteral("Pellmoor"), QStringLiteral("Quorvel"));
    store.clear();
    // Both loops end after 1.5 seconds or 3000 rounds, whichever comes first, so a slow machine
    // does fewer rounds instead of taking longer.
    const QDeadlineTimer deadline(1500);
    const int max_rounds = 3000;
    std::atomic<int> worker_saved{0};
    // Failures are collected in flags and checked after join(). A QVERIFY between start and join
    // would return with the thread still joinable, and the std::thread destructor would then end
    // the program.
    std::atomic<bool> worker_ok{true};

    std::thread worker([&] {
        ServerProfile p(&store);  // saved from the worker, as the session does
        p.set_profile_name(QStringLiteral("Worker"));
        p.set_gateway(QStringLiteral("worker.example.com"));
        p.set_batch_mode(true);
        for (int i = 1; i <= max_rounds && !deadline.hasExpired(); ++i) {
            // Password and token string get the same number in each round. A reader that finds
            // them different has caught a save half done.
            p.set_password(QString::number(i));
            p.set_token_string(QString::number(i));
            p.save();
            // Set after save() has returned, so at the end it holds the number of the last
            // completed round.
            worker_saved = i;
            ServerProfile back(&store);
            // The worker is the only writer of this profile, so a number below i would mean that
            // its own save was not yet visible to its load.
            if (back.load(QStringLiteral("Worker")) != 0 || back.password().toInt() < i)
                worker_ok = false;
        }
    });

    int gui_rounds = 0, last_seen = 0;
    bool gui_ok = true;
    for (; gui_rounds < max_rounds && !deadline.hasExpired(); ++gui_rounds) {
        ServerProfile mine(&store);
        fill(mine, QStringLiteral("Gui"));
        mine.set_token_type(gui_rounds);
        mine.save();
        // The names are read before the profile is loaded. If Worker is listed here, its first
        // save has been seen, so the load that follows must find a matching pair.
        const QStringList names = list_profiles(&store);
        ServerProfile seen(&store);
        if (seen.load(QStringLiteral("Worker")) != 0)
            gui_ok = false;
        // Before the worker's first save the token string is empty and gives 0. After that the
        // number may stay or grow: reading 6 after 7 is a failure.
        const int n = seen.token_string().toInt();
        if (n < last_seen ||
            (names.contains(QStringLiteral("Worker")) && seen.password() != seen.token_string()))
            gui_ok = false;
        last_seen = n;
    }
    worker.join();
    QVERIFY(gui_ok);
    QVERIFY(worker_ok);
    // Guards against passing without real overlap, for example when one thread hardly got to run.
    QVERIFY(gui_rounds > 10 && worker_saved > 10);

    ServerProfile worker_final(&store), gui_final(&store);
    QCOMPARE(worker_final.load(QStringLiteral("Worker")), 0);
    QCOMPARE(worker_final.password(), QString::number(worker_saved));
    QCOMPARE(gui_final.load(QStringLiteral("Gui")), 0);
    // Token types count from 0 and gui_rounds is raised after each round, so after 40 rounds the
    // last one saved is 39.
    QCOMPARE(gui_final.token_type(), gui_rounds - 1);
    QStringList names = list_profiles(&store);
    names.sort();
    QCOMPARE(names, QStringList({"Gui", "Worker"}));
    qInfo("rounds: gui %d, worker %d", gui_rounds, int(worker_saved));
}

// Values protected under another key (another machine, the Windows program) load
// empty with the reason, and stay as stored through every save until replaced.
void TestServerProfile::secrets_of_another_key_are_kept()
{
    ServerProfile saved(settings_.get());
    fill(saved, QStringLiteral("Office"));
    QCOMPARE(saved.save(), 0);
    QTemporaryDir elsewhere;
    // A cipher with its key in a different directory stands for another machine.
    UserKeyCipher other_machine(elsewhere.filePath(QStringLiteral("keys")).toStdString());
    // The same gateway text as the saved profile has, so the key is the one thing that keeps these
    // values from opening.
    const std::string entropy = saved.gateway().toStdString();
    settings_->beginGroup(QStringLiteral("server:Office"));
    QMap<QString, QByteArray> foreign;
    for (const char* key : {"password", "token-str", "client-key"}) {
        foreign[QLatin1String(key)] = QByteArray::fromStdString(protect_bytes(other_machine, entropy, key));
        settings_->setValue(QLatin1String(key), foreign[QLatin1String(key)]);
    }
    settings_->endGroup();
    auto stored = [this](const char* key) {
        return settings_->value(QStringLiteral("server:Office/") + QLatin1String(key)).toByteArray();
    };
    // Compares the raw stored bytes. A value that had been opened and protected again would not
    // do; it has to be the very same one.
    auto kept = [&](const char* key) { return stored(key) == foreign[QLatin1String(key)]; };

    ServerProfile p(settings_.get());
    QCOMPARE(p.load(QStringLiteral("Office")), -1);
    QVERIFY(p.password().isEmpty() && p.token_string().isEmpty() && !p.client.key.is_set());
    QVERIFY(p.client.cert.is_set());
    const QString key_file = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Pellmoor/keys/secret.key";
    // One error text has to name all three secrets, so a later failure must not replace the
    // message of an earlier one.
    for (const char* what : {"saved password", "saved token", "saved private key"})
        QVERIFY2(p.last_error().contains(QLatin1String(what)), qPrintable(p.last_error()));
    QVERIFY2(p.last_error().contains(key_file + " does not open it"), qPrintable(p.last_error()));

    // An editor Save that changes something else, as the editor makes it.
    p.set_username(QStringLiteral("edited"));
    // Setting an empty token string over one that could not be opened does not count as replacing
    // it. The stored value has to stay.
    p.set_token_string(QString());
    QCOMPARE(p.save(), 0);
    QVERIFY(kept("password") && kept("token-str") && kept("client-key"));
    QCOMPARE(stored("username").constData(), "edited");
    // A session's save of a new pin.
    p.set_server_hash(GNUTLS_DIG_SHA1, QByteArray(20, 'h'));
    // Saving the server hash alone must leave the unopened secrets as they are, just like a full
    // save.
    QCOMPARE(p.save_server_hash(), 0);
    QVERIFY(kept("password") && kept("token-str") && kept("client-key"));

    // The user re-enters the password: only that one is replaced.
    p.set_password(QStringLiteral("re-entered"));
    QCOMPARE(p.save(), 0);
    QString open;
    // The new password opens with this user's key, while the other two secrets are still the
    // foreign bytes.
    QVERIFY(unprotect_value(p.gateway(), stored("password"), open));
    QCOMPARE(open, QStringLiteral("re-entered"));
    QVERIFY(kept("token-str") && kept("client-key"));

    // Copied as they are under a new name; dropped only when the user clears them.
    p.set_profile_name(QStringLiteral("Copy"));
    // The gateway has not changed, so the copied bytes keep the entropy they were protected with.
    QCOMPARE(p.save(), 0);
    QCOMPARE(settings_->value("server:Copy/token-str").toByteArray(), foreign["token-str"]);
    p.clear_client_key();
    QCOMPARE(p.save(), 0);
    // Clearing writes a protected empty value, not the foreign one. The variable still holds
    // "re-entered" from above, so its being empty afterwards shows that the value was really
    // opened.
    QVERIFY(unprotect_value(p.gateway(), settings_->value("server:Copy/client-key").toByteArray(), open));
    QVERIFY(open.isEmpty());
}

// The session's profile and the editor's, on two threads, interleaved: a pin and a
// token step saved by the session and an edit saved by the editor all survive.
void TestServerProfile::session_and_editor_saves_keep_each_other()
{
    QSettings store(QStringLiteral("Pellmoor"), QStringLiteral("Quorvel"));
    store.clear();
    {
        ServerProfile first(&store);
        fill(first, QStringLiteral("Office"));
        // The hash is cleared and the proxy turned off so that the values set later by each side
        // can be told from the starting state.
        first.clear_server_hash();
        first.set_use_proxy(false);
        QCOMPARE(first.save(), 0);
    }
    ServerProfile session(&store), editor(&store);
    // Both profiles load before either saves. From then on each holds old values for what the
    // other changes, and a save that wrote all its fields would undo the other's work.
    QCOMPARE(session.load(QStringLiteral("Office")), 0);  // on the GUI thread, as connect does
    QCOMPARE(editor.load(QStringLiteral("Office")), 0);
    // The semaphores fix the order: the session saves the pin, the editor saves its edit, then the
    // session saves the token and the rest. No check that could return early stands between
    // starting the worker and join().
    QSemaphore pinned, edited;
    const QByteArray pin(20, 'p');
    std::thread worker([&] {
        session.set_server_hash(GNUTLS_DIG_SHA1, pin);
        session.save_server_hash();
        pinned.release();
        edited.acquire();
        session.set_token_string(QStringLiteral("token step"));
        session.save_token_string();
        session.set_group_name(QStringLiteral("typed group"));  // what the login established
        // A full save after the editor's, from a profile that still has the old user name and
        // proxy setting. Both of the editor's changes must outlast it.
        session.save();
    });
    pinned.acquire();
    editor.set_username(QStringLiteral("edited while connected"));
    editor.set_use_proxy(true);
    // The editor loaded before the pin existed, so its own server hash is empty and must not be
    // written over the new one.
    editor.save();
    edited.release();
    worker.join();

    ServerProfile back(&store);
    QCOMPARE(back.load(QStringLiteral("Office")), 0);
    QCOMPARE(back.server_hash(), pin);
    QCOMPARE(back.username(), QStringLiteral("edited while connected"));
    QVERIFY(back.use_proxy());
    QCOMPARE(back.token_string(), QStringLiteral("token step"));
    QCOMPARE(back.group_name(), QStringLiteral("typed group"));
    QCOMPARE(back.password(), editor.password());
    // Leaves the program's store empty for whatever uses it next.
    store.clear();
}

// A batch login retried without the saved credentials: the saves made meanwhile
// (a new pin, a token step) and after a failed retry never erase them.
void TestServerProfile::retry_saves_keep_the_saved_login()
{
    ServerProfile saved(settings_.get());
    fill(saved, QStringLiteral("Batch"));
    QCOMPARE(saved.save(), 0);

    ServerProfile session(settings_.get());
    QCOMPARE(session.load(QStringLiteral("Batch")), 0);
    // Empties the password and group name in this object but leaves the stored ones. The partial
    // saves below must not take the empty fields for a wish to erase them.
    session.set_aside_saved_login();
    QVERIFY(session.password().isEmpty() && session.group_name().isEmpty());
    session.set_server_hash(GNUTLS_DIG_SHA1, QByteArray(20, 'n'));
    QCOMPARE(session.save_server_hash(), 0);
    session.set_token_string(QStringLiteral("next step"));
    QCOMPARE(session.save_token_string(), 0);

    ServerProfile back(settings_.get());
    QCOMPARE(back.load(QStringLiteral("Batch")), 0);
    QCOMPARE(back.password(), saved.password());
    QCOMPARE(back.group_name(), saved.group_name());
    QCOMPARE(back.server_hash(), QByteArray(20, 'n'));
    QCOMPARE(back.token_string(), QStringLiteral("next step"));

    // A retry that succeeds saves what the user typed, and only that.
    session.set_password(QStringLiteral("typed"));
    // The password was typed and replaces the stored one. The group name is still empty from being
    // set aside, so the stored one has to stay.
    QCOMPARE(session.save(), 0);
    QCOMPARE(back.load(QStringLiteral("Batch")), 0);
    QCOMPARE(back.password(), QStringLiteral("typed"));
    QCOMPARE(back.group_name(), saved.group_name());
}

// Names holding a group separator (written before the editor refused them) list
// and load, and removing "a" leaves "a/b" alone.
void TestServerProfile::nested_names_list_load_and_survive_removal()
{
    // Three names nest inside each other, since QSettings reads a slash as a group separator. The
    // fourth has a backslash, which must come back from the listing unchanged.
    for (const char* name : {"a", "a/b", "a/b/c", "x\\y"}) {
        ServerProfile p(settings_.get());
        p.set_profile_name(QLatin1String(name));
        p.set_gateway(QLatin1String(name) + QStringLiteral(".example.com"));
        p.set_username(QStringLiteral("u"));
        QCOMPARE(p.save(), 0);
    }
    QStringList names = list_profiles(settings_.get());
    names.sort();
    QCOMPARE(names, QStringList({"a", "a/b", "a/b/c", "x\\y"}));
    for (const QString& name : names) {
        ServerProfile p(settings_.get());
        QCOMPARE(p.load(name), 0);
        QCOMPARE(p.username(), QStringLiteral("u"));
    }
    // QSettings::remove() on a group takes its subgroups along, so removing "a" needs more care
    // than one such call on its group.
    remove_profile(settings_.get(), QStringLiteral("a"));
    names = list_profiles(settings_.get());
    names.sort();
    QCOMPARE(names, QStringList({"a/b", "a/b/c", "x\\y"}));
    ServerProfile nested(settings_.get());
    QCOMPARE(nested.load(QStringLiteral("a/b")), 0);
    QCOMPARE(nested.gateway(), QStringLiteral("a/b.example.com"));
    // The same for a profile in the middle: "a/b" goes and "a/b/c" below it stays.
    remove_profile(settings_.get(), QStringLiteral("a/b"));
    QCOMPARE(list_profiles(settings_.get()), QStringList({"a/b/c", "x\\y"}));
}

// Alternates failing and succeeding calls on one profile. Imports, save() and load() must each
// leave an empty error text when they succeed, so a caller never shows the reason of an earlier
// failure.
void TestServerProfile::last_error_is_cleared_by_success()
{
    ServerProfile saved(settings_.get());
    fill(saved, QStringLiteral("Office"));
    QCOMPARE(saved.save(), 0);
    settings_->setValue(QStringLiteral("server:Office/ca-cert"), QByteArray("not a certificate"));

    ServerProfile p(settings_.get());
    QCOMPARE(p.load(QStringLiteral("Office")), -1);
    QVERIFY(!p.last_error().isEmpty());
    QCOMPARE(p.import_ca_cert(pki("ca-cert.pem")), 0);
    QCOMPARE(p.last_error(), QString());
    QCOMPARE(p.import_client_key(pki("ca-cert.pem")), -1);
    QVERIFY(!p.last_error().isEmpty());
    QCOMPARE(p.import_client_key(pki("client-key.pem")), 0);
    QCOMPARE(p.last_error(), QString());
    QCOMPARE(p.import_client_cert(pki("client-key.pem")), -1);
    QCOMPARE(p.import_client_cert(pki("client-cert.pem")), 0);
    QCOMPARE(p.last_error(), QString());
    QCOMPARE(p.import_ca_cert(pki("client-key.pem")), -1);
    // A failed import does not stop a later save, and the save's success clears the import's
    // message.
    QCOMPARE(p.save(), 0);
    QCOMPARE(p.last_error(), QString());
    QCOMPARE(p.import_ca_cert(pki("client-key.pem")), -1);
    // With the bad certificate gone, the group holds nothing that fails to load. A missing
    // certificate is not an error.
    settings_->remove(QStringLiteral("server:Office/ca-cert"));
    QCOMPARE(p.load(QStringLiteral("Office")), 0);
    QCOMPARE(p.last_error(), QString());
}

// The gateway is the secrets' entropy: a save that changes only the gateway
// writes every secret again, so that all of them still open.
void TestServerProfile::changed_gateway_protects_every_secret_anew()
{
    ServerProfile saved(settings_.get());
    fill(saved, QStringLiteral("Office"));
    QCOMPARE(saved.save(), 0);
    ServerProfile p(settings_.get());
    QCOMPARE(p.load(QStringLiteral("Office")), 0);
    // The loaded secrets are protected for the old gateway. Were they left in the store as
    // unchanged, the next load would fail like the one in
    // changed_gateway_text_fails_the_secrets().
    p.set_gateway(QStringLiteral("moved.example.com"));
    QCOMPARE(p.save(), 0);

    ServerProfile back(settings_.get());
    QCOMPARE(back.load(QStringLiteral("Office")), 0);
    QCOMPARE(back.gateway(), QStringLiteral("moved.example.com"));
    QCOMPARE(back.password(), saved.password());
    QCOMPARE(back.token_string(), saved.token_string());
    QCOMPARE(key_bytes(back.client.key), read_file(pki("client-key.pem")));
}

// Creates the application object before the test object, which the QWidget member needs.
QTEST_MAIN(TestServerProfile)
#include "test_server_profile.moc"
