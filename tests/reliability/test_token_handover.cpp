// A one-time-password token goes to the library and back out with the
// session: a secret in every stored form ("0x" hex, "base32:", plain text,
// with an HMAC prefix, HOTP with a counter, and one the library cannot take)
// is handed over and the session is freed cleanly. The library keeps hex and
// base32 secrets as bare bytes that its free function overruns; under
// AddressSanitizer that shows here.

#include <gnutls/gnutls.h>
#include <openconnect.h>

#include <QApplication>
#include <QSettings>
#include <QTest>

#include "app/mainwindow.h"
#include "profiles/server_profile.h"
#include "session/vpn_info.h"

class TestTokenHandover : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        gnutls_global_init();
        openconnect_init_ssl();
    }

    void session_with_a_token_is_freed_cleanly_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("token");
        QTest::newRow("TOTP, hex") << 2 << "0x3132333435363738393031323334353637383930";
        QTest::newRow("TOTP, base32") << 2 << "base32:GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
        QTest::newRow("TOTP, plain text") << 2 << "12345678901234567890";
        QTest::newRow("TOTP, sha512 hex") << 2 << "sha512:0x3132333435363738393031323334353637383930";
        QTest::newRow("HOTP, hex with counter") << 3 << "0x3132333435363738393031323334353637383930,12";
        QTest::newRow("HOTP, sha256 base32") << 3 << "sha256:base32:GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ,0";
        QTest::newRow("TOTP, zero byte (refused)") << 2 << "0x3100323334";
    }

    void session_with_a_token_is_freed_cleanly()
    {
        QFETCH(int, type);
        QFETCH(QString, token);
        QSettings settings("Pellmoor", "Quorvel");
        MainWindow window;
        auto* profile = new ServerProfile(&settings);
        profile->set_gateway("gw.example.com");
        profile->set_token_type(type);
        profile->set_token_string(token);
        auto* vpn = new VpnInfo("Halvex-vpn 1.3", profile, &window);
        QVERIFY(vpn->handle);
        QCOMPARE(vpn->parse_url("gw.example.com"), 0);
        delete vpn;
    }
};

QTEST_MAIN(TestTokenHandover)
#include "test_token_handover.moc"
