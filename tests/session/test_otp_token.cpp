// The text a stored one-time-password token becomes for the library, and the
// stored text after the library has used a HOTP token. The key the library
// ends up with must be the stored key, byte for byte; the codes themselves
// are compared with oathtool's in the token gateway test.

#include <openconnect.h>

#include <QTest>

#include "session/otp_token.h"

namespace {

// RFC 4226's test key, in every stored form.
const QByteArray rfc_key = "12345678901234567890";
// Spells the 20 bytes of rfc_key in hex, 31 for '1' up to 30 for '0'; all three forms must stay
// the same key, since the rows compare them with each other.
const char rfc_hex[] = "0x3132333435363738393031323334353637383930";
const char rfc_base32[] = "base32:GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

}  // namespace

class TestOtpToken : public QObject {
    Q_OBJECT

private slots:
    // Runs once per row of the _data slot below. A stored token must convert with result 0, the
    // exact expected text and no error message.
    void stored_form_becomes_the_librarys()
    {
        QFETCH(int, type);
        QFETCH(QString, stored);
        QFETCH(QByteArray, library);
        QByteArray text;
        QString error;
        QCOMPARE(library_token_text(type, stored, text, error), 0);
        QCOMPARE(text, library);
        QCOMPARE(error, QString());
        // And the library takes it.
        openconnect_info* handle =
            openconnect_vpninfo_new("test", nullptr, nullptr, nullptr, nullptr, nullptr);
        QVERIFY(handle);
        const int rc = openconnect_set_token_mode(handle, oc_token_mode_t(type), text.constData());
        // Freed before rc is compared, because a failing QCOMPARE returns from the slot at once
        // and would leak the handle.
        openconnect_vpninfo_free(handle);
        // The SecurID row skips this check: support for that token type is optional in the
        // library, so its answer depends on the build.
        if (type == OC_TOKEN_MODE_TOTP || type == OC_TOKEN_MODE_HOTP)
            QCOMPARE(rc, 0);
    }
    void stored_form_becomes_the_librarys_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("library");
        const int totp = OC_TOKEN_MODE_TOTP, hotp = OC_TOKEN_MODE_HOTP;
        // HMAC pads a key shorter than the hash block with zeros, so the extra 00 leaves the codes
        // unchanged: 20 key bytes become 21, well within SHA-1's 64-byte block.
        const QByteArray rfc = "0x" + rfc_key.toHex() + "00";
        // A plain key passes through as text, and a token that names no hash gets "sha1:".
        QTest::newRow("TOTP plain") << totp << QString(rfc_key) << "sha1:" + rfc_key;
        QTest::newRow("TOTP hex") << totp << rfc_hex << "sha1:" + rfc;
        QTest::newRow("TOTP base32") << totp << rfc_base32 << "sha1:" + rfc;
        // MFRGG decodes to "abc", 61 62 63 in hex. The prefix and the digits match in either case,
        // and the padding is optional.
        QTest::newRow("TOTP base32, lower case, padded")
            << totp << "BASE32:mfrgg===" << QByteArray("sha1:0x61626300");
        QTest::newRow("TOTP base32, unpadded") << totp << "base32:MFRGG" << QByteArray("sha1:0x61626300");
        QTest::newRow("TOTP sha256 hex") << totp << QString("sha256:") + rfc_hex << "sha256:" + rfc;
        // The hash name goes out in the case it was stored in; it is not lowered.
        QTest::newRow("TOTP SHA512 base32") << totp << QString("SHA512:") + rfc_base32 << "SHA512:" + rfc;
        QTest::newRow("TOTP sha1 plain") << totp << "sha1:" + QString(rfc_key) << "sha1:" + rfc_key;
        // An odd count of digits gets a leading zero: abc becomes the bytes 0a bc, then the added
        // 00.
        QTest::newRow("TOTP odd hex") << totp << "0xabc" << QByteArray("sha1:0x0abc00");
        // Keys as token issuers make them: bytes that are not UTF-8 text.
        QTest::newRow("TOTP binary base32")
            << totp << "base32:JBSWY3DPEHPK3PXP" << QByteArray("sha1:0x48656c6c6f21deadbeef00");
        QTest::newRow("TOTP zero byte") << totp << "0x31003233" << QByteArray("sha1:0x3100323300");
        // The key here is the four characters "0x41". It goes out as 0x3078343100, so it cannot be
        // mistaken for the single byte 41.
        QTest::newRow("TOTP key that reads as hex") << totp << QString("0x" + QByteArray("0x41").toHex())
                                                    << "sha1:0x" + QByteArray("0x41").toHex() + "00";
        QTest::newRow("TOTP non-ASCII plain key")
            << totp << QString::fromUtf8("schl\xc3\xbcssel") << QByteArray("sha1:schl\xc3\xbcssel");
        // A key of a block or more cannot take the zero byte: plain text.
        QTest::newRow("TOTP 64-byte hex key")
            << totp << QString("0x" + QByteArray(64, 'k').toHex()) << "sha1:" + QByteArray(64, 'k');
        // SHA-512 has a 128-byte block, so a 64-byte key still has room for the zero byte and can
        // stay in hex.
        QTest::newRow("TOTP sha512, 64-byte binary key")
            << totp << QString("sha512:0x" + QByteArray(64, '\xff').toHex())
            << "sha512:0x" + QByteArray(64, '\xff').toHex() + "00";
        QTest::newRow("HOTP hex with counter") << hotp << QString(rfc_hex) + ",7"
                                               << "sha1:" + rfc + ",7";
        // The trailing space is dropped, and a missing counter becomes 0.
        QTest::newRow("HOTP base32 without counter") << hotp << QString(rfc_base32) + " "
                                                     << "sha1:" + rfc + ",0";
        // The comma inside the key is hidden as 2c in hex, which leaves the one before 3 as the
        // sole separator.
        QTest::newRow("HOTP key with a comma")
            << hotp << QString("0x" + QByteArray("a,b").toHex() + ",3") << QByteArray("sha1:0x612c6200,3");
        QTest::newRow("HOTP sha256 plain") << hotp << "sha256:" + QString(rfc_key) + ",12"
                                           << "sha256:" + rfc_key + ",12";
        QTest::newRow("PSKC document as stored")
            << totp << "<KeyContainer/>" << QByteArray("<KeyContainer/>");
        // The type decides here: the same "0x" start that marks a hex key for TOTP is left alone.
        QTest::newRow("RSA SecurID token as stored")
            << int(OC_TOKEN_MODE_STOKEN) << "0x12" << QByteArray("0x12");
    }

    void key_the_library_cannot_take_is_refused()
    {
        QFETCH(QString, stored);
        // A marker value, to show that a refusal leaves the caller's text as it was.
        QByteArray text = "untouched";
        QString error;
        QCOMPARE(library_token_text(OC_TOKEN_MODE_TOTP, stored, text, error), -1);
        QCOMPARE(text, QByteArray("untouched"));
        QVERIFY2(error.contains("one-time password token"), qPrintable(error));
    }
    void key_the_library_cannot_take_is_refused_data()
    {
        QTest::addColumn<QString>("stored");
        // 63 bytes and a zero fill the 64-byte block, so no zero byte can be added, and plain C
        // text would end at the zero.
        QTest::newRow("64-byte key with a zero byte") << QString("0x" + QByteArray(63, 'k').toHex() + "00");
        QTest::newRow("64-byte key that is not UTF-8") << QString("0x" + QByteArray(64, '\xff').toHex());
        // "Base32:" and 57 letters make 64 bytes. Sent as plain text, the key would be taken for a
        // base32 prefix and decoded.
        QTest::newRow("64-byte key that reads as base32")
            << QString("0x" + ("Base32:" + QByteArray(57, 'A')).toHex());
        QTest::newRow("damaged hex") << "0x31zz";
        // The digit 1 is not in the base32 alphabet, which has A to Z and 2 to 7.
        QTest::newRow("damaged base32") << "base32:GEZ1";
        QTest::newRow("empty base32") << "base32:";
        QTest::newRow("empty hex") << "0x";
    }

    // The library's text supplies the new counter and nothing else; the key keeps the spelling and
    // prefix the user stored.
    void used_hotp_token_keeps_its_stored_form()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, used);
        QFETCH(QString, kept);
        QCOMPARE(stored_token_after_use(stored, used.constData()), kept);
    }
    void used_hotp_token_keeps_its_stored_form_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("used");
        QTest::addColumn<QString>("kept");
        QTest::newRow("hex") << QString(rfc_hex) + ",7"
                             << "sha1:" + rfc_key + ",8" << QString(rfc_hex) + ",8";
        // With no stored counter to replace, the new one is appended after a comma.
        QTest::newRow("base32 without counter")
            << QString(rfc_base32) << "sha1:" + rfc_key + ",1" << QString(rfc_base32) + ",1";
        QTest::newRow("prefix kept") << "SHA256:" + QString(rfc_hex) + ",9"
                                     << "sha256:" + rfc_key + ",10"
                                     << "SHA256:" + QString(rfc_hex) + ",10";
        // The counter follows the last comma: "a,b,3" splits into the key "a,b" and 3, which
        // becomes 4.
        QTest::newRow("key with a comma") << "a,b,3" << QByteArray("sha1:a,b,4") << "a,b,4";
        // Without a counter to take over, the stored token comes back unchanged, still at 7.
        QTest::newRow("no counter in the library's text")
            << QString(rfc_hex) + ",7" << rfc_key << QString(rfc_hex) + ",7";
    }
};

QTEST_GUILESS_MAIN(TestOtpToken)
#include "test_otp_token.moc"
