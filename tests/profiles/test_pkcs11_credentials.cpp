/*
 * Imports certificates and a private key by PKCS #11 URL from SoftHSM2 tokens and checks them
 * against the same certificate read from a PEM file. initTestCase has to run first: it makes the
 * PEM files, loads them into two tokens, then points the process at the token configuration. The
 * data-driven test covers which URLs import and which fail, and the last test sends a token key's
 * URL through a profile save and load. The slots share only the temporary directory.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "profiles/server_profile.h"
#include "tests/fixtures/fixture_scripts.h"

// Credentials on a real SoftHSM2 token: one token whose certificate anyone may read,
// one whose certificate needs a login.
class TestPkcs11Credentials : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;

    QString pki(const char* name) const
    {
        return tmp_.filePath(QStringLiteral("pki/")) + QLatin1String(name);
    }

private slots:
    void initTestCase()
    {
        QString out;
        QVERIFY2(make_pki_fixture(tmp_.filePath(QStringLiteral("pki")), &out), qPrintable(out));
        const QString hsm = tmp_.filePath(QStringLiteral("hsm"));
        // Both tokens go under the same hsm directory, so the single softhsm2.conf named below
        // serves them both.
        QVERIFY2(make_softhsm_fixture(hsm, pki("client-cert.pem"), pki("client-key.pem"), &out,
                                      {QStringLiteral("--label"), QStringLiteral("open-cert")}),
                 qPrintable(out));
        QVERIFY2(make_softhsm_fixture(hsm, pki("client-cert.pem"), pki("client-key.pem"), &out,
                                      {QStringLiteral("--label"), QStringLiteral("closed-cert"),
                                       QStringLiteral("--private-cert")}),
                 qPrintable(out));
        // Before the first PKCS #11 use in this process.
        qputenv("SOFTHSM2_CONF", QFile::encodeName(hsm + QStringLiteral("/softhsm2.conf")));
    }

    void certificate_urls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("imports");
        QTest::newRow("readable without login") << "pkcs11:token=open-cert;object=alice;type=cert" << true;
        // The part before the question mark picks the token and object; the PIN travels in the
        // query part after it. With 1234 the closed certificate imports, with 9999 it must not.
        QTest::newRow("needs login, PIN in the URL")
            << "pkcs11:token=closed-cert;object=alice;type=cert?pin-value=1234" << true;
        QTest::newRow("needs login, no PIN") << "pkcs11:token=closed-cert;object=alice;type=cert" << false;
        QTest::newRow("wrong PIN") << "pkcs11:token=closed-cert;object=alice;type=cert?pin-value=9999"
                                   << false;
        QTest::newRow("no such object") << "pkcs11:token=open-cert;object=nobody;type=cert" << false;
    }

    void certificate_urls()
    {
        QFETCH(QString, url);
        QFETCH(bool, imports);
        CertificateHolder file_cert, h;
        QCOMPARE(file_cert.import_file(pki("client-cert.pem")), 0);
        // import_file takes a URL as well as a path. A failed import has to return -1, leave the
        // holder unset and give an error text.
        QCOMPARE(h.import_file(url), imports ? 0 : -1);
        QCOMPARE(h.is_set(), imports);
        if (imports) {
            // Equal key ids and equal exported bytes show that the URL fetched this very
            // certificate, not merely some certificate.
            QCOMPARE(h.key_id_text(), file_cert.key_id_text());
            QByteArray a, b;
            QCOMPARE(h.export_data(a), 0);
            QCOMPARE(file_cert.export_data(b), 0);
            QCOMPARE(a, b);
        } else {
            QVERIFY(!h.last_error().isEmpty());
        }
    }

    void token_key_is_kept_as_url()
    {
        const QString url = QStringLiteral("pkcs11:token=open-cert;object=alice;type=private");
        QSettings settings(tmp_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        {
            // The inner scope destroys this profile before the load, so the second one can get its
            // values only through settings.
            ServerProfile p(&settings);
            p.set_profile_name(QStringLiteral("Token"));
            p.set_gateway(QStringLiteral("gw.lab.test"));
            QCOMPARE(p.import_client_cert(QStringLiteral("pkcs11:token=open-cert;object=alice;type=cert")),
                     0);
            QCOMPARE(p.import_client_key(url), 0);
            QCOMPARE(p.client_key_url(), url);
            // For a token key the file accessor gives back the URL itself, both before saving and
            // after loading.
            QCOMPARE(p.client_key_file(), url);
            QCOMPARE(p.save(), 0);
        }
        ServerProfile loaded(&settings);
        QCOMPARE(loaded.load(QStringLiteral("Token")), 0);
        QCOMPARE(loaded.client_key_url(), url);
        QCOMPARE(loaded.client_key_file(), url);
        QVERIFY(loaded.client.cert.is_set());
    }
};

QTEST_MAIN(TestPkcs11Credentials)
#include "test_pkcs11_credentials.moc"
