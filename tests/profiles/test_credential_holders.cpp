#include <memory>

#include <gnutls/gnutls.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "password_answer.h"
#include "profiles/client_key_pair.h"
#include "tests/fixtures/fixture_scripts.h"

namespace {

QString tls_text(int code)
{
    return QString::fromUtf8(gnutls_strerror(code));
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

// The holders' own reasons, as the user reads them.
const QString not_a_certificate = QStringLiteral("The file is not a certificate.");
const QString not_a_key = QStringLiteral("The file is not a private key.");
const QString not_a_bundle = QStringLiteral("The file is neither a certificate nor a PKCS #12 file.");
const QString prompt_cancelled = QStringLiteral("The password prompt was cancelled.");

QString key_id_of(const QString& cert_file)
{
    CertificateHolder h;
    return h.import_file(cert_file) == 0 ? h.key_id_text() : QString();
}

}  // namespace

class TestCredentialHolders : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString pki_;
    QWidget window_;

    QString pki(const char* name) const { return pki_ + QLatin1Char('/') + QLatin1String(name); }
    QString write_temp(const QString& name, const QByteArray& data)
    {
        QFile f(tmp_.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return f.fileName();
    }
    // A named pipe no one writes to: opening it for reading would wait for a writer.
    QString make_fifo(const QString& name)
    {
        const QString path = tmp_.filePath(name);
        return mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
    }

private slots:
    void initTestCase();

    // certificates
    void certificate_files_import_data();
    void certificate_files_import();
    void certificate_file_failures_data();
    void certificate_file_failures();
    void key_file_failures_data();
    void key_file_failures();
    void empty_name_changes_nothing();
    void non_ascii_paths_import();
    void stored_certificate_is_pem_only();
    void certificate_export_round_trip();
    void certificate_temp_file_is_rewritten_in_place();
    void system_url_fails_here();

    // private keys
    void plain_keys_import_without_prompt_data();
    void plain_keys_import_without_prompt();
    void encrypted_key_asks_once_data();
    void encrypted_key_asks_once();
    void encrypted_key_without_window_fails();
    void url_key_is_kept_not_opened();
    void key_after_url_leaves_no_url();
    void key_temp_file_is_private_and_removed();

    // PKCS #12 and the pair
    void pkcs12_forms_import_data();
    void pkcs12_forms_import();
    void pkcs12_refusals_data();
    void pkcs12_refusals();
    void pkcs12_needs_a_window();
    void pair_copies_holder_errors();
    void key_must_belong_to_the_certificate_data();
    void key_must_belong_to_the_certificate();

    // the real prompt
    // Nobody installed an answer (the program installs its box): a cancel.
    void unanswered_prompt_cancels();
};

void TestCredentialHolders::initTestCase()
{
    QVERIFY(tmp_.isValid());
    pki_ = tmp_.filePath(QStringLiteral("pki"));
    QString out;
    QVERIFY2(make_pki_fixture(pki_, &out), qPrintable(out));
}

void TestCredentialHolders::certificate_files_import_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("pem") << "client-cert.pem";
    QTest::newRow("der fallback") << "client-cert.der";
    QTest::newRow("first of a pem chain") << "client-chain.pem";
}

void TestCredentialHolders::certificate_files_import()
{
    QFETCH(QString, file);
    CertificateHolder h;
    QCOMPARE(h.import_file(pki_ + QLatin1Char('/') + file), 0);
    QVERIFY(h.is_set());
    QCOMPARE(h.key_id_text(), key_id_of(pki("client-cert.pem")));
    QVERIFY(QRegularExpression(QStringLiteral("^SHA1:[0-9a-f]{40}$")).match(h.key_id_text()).hasMatch());
    QVERIFY(h.last_error().isEmpty());
}

void TestCredentialHolders::certificate_file_failures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");  // empty: any text of the library
    QTest::newRow("key only") << pki("client-key.pem") << not_a_certificate;
    QTest::newRow("empty file") << write_temp(QStringLiteral("empty.pem"), QByteArray()) << not_a_certificate;
    QTest::newRow("missing file") << tmp_.filePath(QStringLiteral("nothing.pem"))
                                  << tls_text(GNUTLS_E_FILE_ERROR);
    QTest::newRow("garbage") << write_temp(QStringLiteral("garbage.pem"), QByteArray(5000, '\x93'))
                             << not_a_certificate;
    QTest::newRow("text") << write_temp(QStringLiteral("notes.txt"), "not a certificate at all\n")
                          << not_a_certificate;
    QTest::newRow("folder") << tmp_.path() << tls_text(GNUTLS_E_FILE_ERROR);
    QTest::newRow("named pipe") << make_fifo(QStringLiteral("cert.fifo")) << tls_text(GNUTLS_E_FILE_ERROR);
    QTest::newRow("truncated pem") << write_temp(QStringLiteral("cut.pem"),
                                                 read_file(pki("ca-cert.pem")).left(300))
                                   << "";
}

void TestCredentialHolders::certificate_file_failures()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    CertificateHolder h;
    QCOMPARE(h.import_file(pki("ca-cert.pem")), 0);
    const QString held = h.key_id_text();
    QCOMPARE(h.import_file(file), -1);
    QVERIFY(!h.last_error().isEmpty());
    if (!error.isEmpty())
        QCOMPARE(h.last_error(), error);
    // The certificate held before stays, whole.
    QVERIFY(h.is_set());
    QCOMPARE(h.key_id_text(), held);
    QByteArray pem;
    QCOMPARE(h.export_data(pem), 0);
    QCOMPARE(pem, read_file(pki("ca-cert.pem")));
}

void TestCredentialHolders::key_file_failures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QTest::newRow("certificate") << pki("client-cert.pem") << not_a_key;
    QTest::newRow("der certificate") << pki("client-cert.der") << not_a_key;
    QTest::newRow("text") << write_temp(QStringLiteral("key-notes.txt"), "not a key at all\n") << not_a_key;
    QTest::newRow("empty file") << write_temp(QStringLiteral("empty.key"), QByteArray()) << not_a_key;
    QTest::newRow("missing file") << tmp_.filePath(QStringLiteral("nothing.key"))
                                  << tls_text(GNUTLS_E_FILE_ERROR);
    QTest::newRow("missing, non-ASCII name")
        << tmp_.filePath(QStringLiteral("schl\u00fcssel-\u5bc6\u94a5.key")) << tls_text(GNUTLS_E_FILE_ERROR);
    QTest::newRow("folder") << tmp_.path() << tls_text(GNUTLS_E_FILE_ERROR);
    QTest::newRow("named pipe") << make_fifo(QStringLiteral("key.fifo")) << tls_text(GNUTLS_E_FILE_ERROR);
    QTest::newRow("10 MB of garbage")
        << write_temp(QStringLiteral("big.key"), QByteArray(10 << 20, '\x93')) << not_a_key;
}

void TestCredentialHolders::key_file_failures()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    PrivateKeyHolder h;
    QCOMPARE(h.import_file(pki("client-key.pem")), 0);
    QCOMPARE(h.import_file(file), -1);
    QCOMPARE(h.last_error(), error);
    // The key held before stays.
    QVERIFY(h.is_set());
    QByteArray pem;
    QCOMPARE(h.export_data(pem), 0);
    QCOMPARE(pem, read_file(pki("client-key.pem")));
}

void TestCredentialHolders::empty_name_changes_nothing()
{
    CertificateHolder c;
    QCOMPARE(c.import_file(pki("ca-cert.pem")), 0);
    QCOMPARE(c.import_file(QString()), -1);
    QVERIFY(c.is_set());
    QVERIFY(c.last_error().isEmpty());
    PrivateKeyHolder k;
    QCOMPARE(k.import_file(pki("client-key.pem")), 0);
    QCOMPARE(k.import_file(QString()), -1);
    QVERIFY(k.is_set());
    QVERIFY(k.last_error().isEmpty());
}

// The chooser's path reaches the library in the file system's encoding.
void TestCredentialHolders::non_ascii_paths_import()
{
    const QString folder = tmp_.filePath(QStringLiteral("\u8bc1\u4e66 M\u00fcller"));
    QVERIFY(QDir().mkpath(folder));
    const QString cert = folder + QStringLiteral("/\u5ba2\u6237-cert.pem");
    const QString key = folder + QStringLiteral("/cl\u00e9-key.pem");
    QVERIFY(QFile::copy(pki("client-cert.pem"), cert));
    QVERIFY(QFile::copy(pki("client-key.pem"), key));
    CertificateHolder c;
    QCOMPARE(c.import_file(cert), 0);
    QCOMPARE(c.key_id_text(), key_id_of(pki("client-cert.pem")));
    PrivateKeyHolder k;
    QCOMPARE(k.import_file(key), 0);
    QByteArray pem;
    QCOMPARE(k.export_data(pem), 0);
    QCOMPARE(pem, read_file(pki("client-key.pem")));
}

void TestCredentialHolders::stored_certificate_is_pem_only()
{
    CertificateHolder h;
    QCOMPARE(h.import_data(read_file(pki("ca-cert.pem"))), 0);
    const QString held = h.key_id_text();
    QCOMPARE(h.import_data(read_file(pki("ca-cert.der"))), -1);
    QCOMPARE(h.last_error(), tls_text(GNUTLS_E_BASE64_UNEXPECTED_HEADER_ERROR));
    QCOMPARE(h.import_data(QByteArray()), -1);
    QCOMPARE(h.last_error(), not_a_certificate);
    QCOMPARE(h.key_id_text(), held);  // refused bytes keep the certificate held
}

void TestCredentialHolders::certificate_export_round_trip()
{
    CertificateHolder a, b;
    QCOMPARE(a.import_file(pki("client-cert.der")), 0);
    QByteArray pem;
    QCOMPARE(a.export_data(pem), 0);
    QCOMPARE(pem, read_file(pki("client-cert.pem")));
    QCOMPARE(b.import_data(pem), 0);
    QCOMPARE(b.key_id_text(), a.key_id_text());
}

void TestCredentialHolders::certificate_temp_file_is_rewritten_in_place()
{
    QString first, second;
    {
        CertificateHolder h;
        QCOMPARE(h.import_file(pki("ca-cert.pem")), 0);
        QCOMPARE(h.export_to_temp_file(first), 0);
        // A memory file of that name, not a file in the temporary folder.
        QVERIFY2(first.startsWith(QLatin1String("/proc/self/fd/")) &&
                     QFile::symLinkTarget(first).contains(QLatin1String("memfd:tmp-cert")),
                 qPrintable(first));
        QCOMPARE(mode_of(first), mode_t(0600));
        QCOMPARE(h.import_file(pki("client-cert.pem")), 0);
        QCOMPARE(h.export_to_temp_file(second), 0);
        QCOMPARE(second, first);
        QCOMPARE(read_file(second), read_file(pki("client-cert.pem")));
    }
    QVERIFY(!QFile::exists(first));
}

void TestCredentialHolders::system_url_fails_here()
{
    // There is no system store on this platform: the library refuses the URL.
    CertificateHolder h;
    QCOMPARE(h.import_file(pki("ca-cert.pem")), 0);
    const QString held = h.key_id_text();
    QCOMPARE(h.import_file(QStringLiteral("system:id=1234")), -1);
    QVERIFY(!h.last_error().isEmpty());
    QCOMPARE(h.key_id_text(), held);
}

void TestCredentialHolders::plain_keys_import_without_prompt_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("pkcs1 pem") << "client-key.pem";
    QTest::newRow("pkcs8 pem") << "client-key-pkcs8.pem";
    QTest::newRow("der") << "client-key.der";
}

void TestCredentialHolders::plain_keys_import_without_prompt()
{
    QFETCH(QString, file);
    PasswordAnswer answer(QStringLiteral("unused"));
    PrivateKeyHolder h;
    h.set_window(&window_);
    QCOMPARE(h.import_file(pki_ + QLatin1Char('/') + file), 0);
    QCOMPARE(answer.asked, 0);
    QVERIFY(h.is_set());
    QVERIFY(h.key_url().isEmpty());
    QByteArray pem;
    QCOMPARE(h.export_data(pem), 0);
    QVERIFY(pem.startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    PrivateKeyHolder again;
    QCOMPARE(again.import_data(pem), 0);
}

void TestCredentialHolders::encrypted_key_asks_once_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");
    QTest::newRow("right") << "secret" << 0 << "";
    QTest::newRow("wrong") << "wrong" << -1 << tls_text(GNUTLS_E_DECRYPTION_FAILED);
    QTest::newRow("cancel") << QString() << -1 << prompt_cancelled;
}

void TestCredentialHolders::encrypted_key_asks_once()
{
    QFETCH(QString, password);
    QFETCH(int, result);
    QFETCH(QString, error);
    PasswordAnswer answer(password);
    PrivateKeyHolder h;
    h.set_window(&window_);
    QCOMPARE(h.import_file(pki("client-key-encrypted.pem")), result);
    QCOMPARE(answer.asked, 1);
    QCOMPARE(h.is_set(), result == 0);
    QCOMPARE(h.last_error(), error);
    if (result == 0) {
        QByteArray pem;
        QCOMPARE(h.export_data(pem), 0);  // held and exported unencrypted
        QCOMPARE(pem, read_file(pki("client-key.pem")));
    }
}

void TestCredentialHolders::encrypted_key_without_window_fails()
{
    PasswordAnswer answer(QStringLiteral("secret"));
    PrivateKeyHolder h;
    QCOMPARE(h.import_file(pki("client-key-encrypted.pem")), -1);
    QCOMPARE(answer.asked, 0);
    QCOMPARE(h.last_error(), tls_text(GNUTLS_E_DECRYPTION_FAILED));
}

void TestCredentialHolders::url_key_is_kept_not_opened()
{
    for (const QString& url :
         {QStringLiteral("system:id=ab12"), QStringLiteral("pkcs11:token=none;object=x;type=private")}) {
        PrivateKeyHolder h;
        QCOMPARE(h.import_file(url), 0);
        QVERIFY(h.is_set());
        QCOMPARE(h.key_url(), url);
        QByteArray bytes;
        QCOMPARE(h.export_data(bytes), 0);
        QCOMPARE(bytes, url.toUtf8());
        QString name;
        QCOMPARE(h.export_to_temp_file(name), 0);
        QCOMPARE(name, url);
    }
}

void TestCredentialHolders::key_after_url_leaves_no_url()
{
    PrivateKeyHolder h;
    QCOMPARE(h.import_file(QStringLiteral("system:id=ab12")), 0);
    QCOMPARE(h.import_file(pki("client-key.pem")), 0);
    QVERIFY(h.key_url().isEmpty());
    QByteArray bytes;
    QCOMPARE(h.export_data(bytes), 0);
    QCOMPARE(bytes, read_file(pki("client-key.pem")));

    QCOMPARE(h.import_file(QStringLiteral("pkcs11:object=k")), 0);
    h.clear();
    QVERIFY(!h.is_set());
    QVERIFY(h.key_url().isEmpty());
    QCOMPARE(h.export_data(bytes), -1);
    QString name = QStringLiteral("untouched");
    QCOMPARE(h.export_to_temp_file(name), -1);
    QCOMPARE(name, QStringLiteral("untouched"));
}

void TestCredentialHolders::key_temp_file_is_private_and_removed()
{
    QString name, again;
    {
        PrivateKeyHolder h;
        QCOMPARE(h.import_file(pki("client-key-pkcs8.pem")), 0);
        QCOMPARE(h.export_to_temp_file(name), 0);
        QVERIFY2(name.startsWith(QLatin1String("/proc/self/fd/")) &&
                     QFile::symLinkTarget(name).contains(QLatin1String("memfd:tmp-key")),
                 qPrintable(name));
        QCOMPARE(mode_of(name), mode_t(0600));
        QCOMPARE(read_file(name), read_file(pki("client-key.pem")));
        QCOMPARE(h.export_to_temp_file(again), 0);
        QCOMPARE(again, name);
        QCOMPARE(read_file(again), read_file(pki("client-key.pem")));
    }
    QVERIFY(!QFile::exists(name));
}

void TestCredentialHolders::pkcs12_forms_import_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("der") << "client.p12";
    QTest::newRow("pem") << "client-p12.pem";
}

void TestCredentialHolders::pkcs12_forms_import()
{
    QFETCH(QString, file);
    PasswordAnswer answer(QStringLiteral("secret"));
    ClientKeyPair pair;
    pair.set_window(&window_);
    QCOMPARE(pair.import_pkcs12(pki_ + QLatin1Char('/') + file), 0);
    QCOMPARE(answer.asked, 1);
    // The key and the first certificate of the three-certificate chain.
    QVERIFY(pair.key.is_set());
    QVERIFY(pair.cert.is_set());
    QCOMPARE(pair.cert.key_id_text(), key_id_of(pki("client-cert.pem")));
    QByteArray key;
    QCOMPARE(pair.key.export_data(key), 0);
    QCOMPARE(key, read_file(pki("client-key.pem")));
}

void TestCredentialHolders::pkcs12_refusals_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("error");  // "-": the pair's text stays as it was
    QTest::newRow("wrong password") << pki("client.p12") << "wrong" << 1
                                    << tls_text(GNUTLS_E_MAC_VERIFY_FAILED);
    QTest::newRow("cancel") << pki("client.p12") << QString() << 1 << prompt_cancelled;
    QTest::newRow("pem certificate") << pki("client-cert.pem") << "secret" << 0 << "-";
    QTest::newRow("pem key") << pki("client-key.pem") << "secret" << 0 << "-";
    QTest::newRow("pem boundary then pkcs12 label")
        << write_temp(QStringLiteral("mixed.pem"),
                      "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n-----BEGIN "
                      "PKCS12-----\nAAAA\n-----END PKCS12-----\n")
        << "secret" << 0 << "";
    QTest::newRow("der garbage") << write_temp(QStringLiteral("garbage.p12"), QByteArray(2000, '\x30'))
                                 << "secret" << 0 << not_a_bundle;
    QTest::newRow("url") << "pkcs11:object=alice"
                         << "secret" << 0 << "-";
    QTest::newRow("missing file") << tmp_.filePath(QStringLiteral("none.p12")) << "secret" << 0
                                  << tls_text(GNUTLS_E_FILE_ERROR);
}

void TestCredentialHolders::pkcs12_refusals()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(int, asked);
    QFETCH(QString, error);
    PasswordAnswer answer(password);
    ClientKeyPair pair;
    pair.set_window(&window_);
    QCOMPARE(pair.import_key(pki("client-key-pkcs8.pem")), 0);
    QCOMPARE(pair.import_cert(tmp_.filePath(QStringLiteral("missing"))), -1);  // sets an earlier text
    const QString earlier = pair.last_error();
    QCOMPARE(pair.import_pkcs12(file), -1);
    QCOMPARE(answer.asked, asked);
    if (error == QLatin1String("-"))
        QCOMPARE(pair.last_error(), earlier);
    else if (error.isEmpty())
        QVERIFY(pair.last_error() != earlier && !pair.last_error().isEmpty());
    else
        QCOMPARE(pair.last_error(), error);
    QVERIFY(pair.key.is_set());  // a refused bundle changes neither holder
}

void TestCredentialHolders::pkcs12_needs_a_window()
{
    PasswordAnswer answer(QStringLiteral("secret"));
    ClientKeyPair pair;
    QCOMPARE(pair.import_pkcs12(tmp_.filePath(QStringLiteral("does-not-exist.p12"))), -1);
    QVERIFY(pair.last_error().isEmpty());  // the file was not even read
    QCOMPARE(pair.import_pkcs12(pki("client.p12")), -1);
    QCOMPARE(answer.asked, 0);
    QVERIFY(!pair.key.is_set());
}

void TestCredentialHolders::pair_copies_holder_errors()
{
    ClientKeyPair pair;
    QCOMPARE(pair.import_cert(pki("client-key.pem")), -1);
    QCOMPARE(pair.last_error(), pair.cert.last_error());
    QCOMPARE(pair.import_key(pki("ca-cert.pem")), -1);
    QCOMPARE(pair.last_error(), pair.key.last_error());
    const QString kept = pair.last_error();
    QCOMPARE(pair.import_cert(pki("client-cert.pem")), 0);
    QCOMPARE(pair.import_key(pki("client-key.pem")), 0);
    QCOMPARE(pair.last_error(), kept);  // success clears nothing
}

void TestCredentialHolders::key_must_belong_to_the_certificate_data()
{
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("own key") << pki("client-cert.pem") << pki("client-key.pem") << 0;
    QTest::newRow("own key, der and pkcs #8") << pki("client-cert.der") << pki("client-key.der") << 0;
    QTest::newRow("gateway's key") << pki("client-cert.pem") << pki("server-key.pem") << -1;
    QTest::newRow("ca's key") << pki("client-cert.pem") << pki("ca-key.pem") << -1;
    // A key kept in a token or store is opened only by the VPN library.
    QTest::newRow("key url") << pki("client-cert.pem") << "pkcs11:object=alice;type=private" << 0;
    QTest::newRow("no key") << pki("client-cert.pem") << "" << 0;
    QTest::newRow("no certificate") << "" << pki("server-key.pem") << 0;
}

void TestCredentialHolders::key_must_belong_to_the_certificate()
{
    QFETCH(QString, cert);
    QFETCH(QString, key);
    QFETCH(int, result);
    ClientKeyPair pair;
    if (!cert.isEmpty())
        QCOMPARE(pair.import_cert(cert), 0);
    if (!key.isEmpty())
        QCOMPARE(pair.import_key(key), 0);
    QCOMPARE(pair.check_key_matches_cert(), result);
    QCOMPARE(pair.last_error(),
             result == 0 ? QString() : QStringLiteral("The private key does not belong to the certificate."));
}

void TestCredentialHolders::unanswered_prompt_cancels()
{
    PasswordPrompt::set_answerer(nullptr);
    PrivateKeyHolder key;
    key.set_window(&window_);
    QCOMPARE(key.import_file(pki("client-key-encrypted.pem")), -1);
    QVERIFY(!key.is_set());
    QCOMPARE(key.last_error(), prompt_cancelled);
    ClientKeyPair pair;
    pair.set_window(&window_);
    QCOMPARE(pair.import_pkcs12(pki("client.p12")), -1);
    QVERIFY(!pair.cert.is_set() && !pair.key.is_set());
    QCOMPARE(pair.last_error(), prompt_cancelled);
}

QTEST_MAIN(TestCredentialHolders)
#include "test_credential_holders.moc"
