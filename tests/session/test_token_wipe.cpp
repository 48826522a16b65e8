// No copy of a token's secret is left in freed memory by the code that turns
// the stored token into the library's text and back. Every block freed while
// that code runs is searched for the secret before it goes back to the heap
// (free and realloc are replaced in this program; not built with the
// sanitizers, which replace them themselves).

#include <cstring>

#include <malloc.h>
#include <openconnect.h>

#include <QTest>

#include "session/otp_token.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* block);

namespace {

bool watching = false;
QByteArray secret;
int blocks_holding_it = 0;

}  // namespace

extern "C" void free(void* block)
{
    if (watching && block &&
        memmem(block, malloc_usable_size(block), secret.constData(), size_t(secret.size())))
        ++blocks_holding_it;
    __libc_free(block);
}

// Moves every block, so that the old one goes through free() above.
extern "C" void* realloc(void* block, size_t size)
{
    void* moved = __libc_malloc(size);
    if (block && moved) {
        const size_t old_size = malloc_usable_size(block);
        std::memcpy(moved, block, old_size < size ? old_size : size);
        free(block);
    }
    return moved;
}

class TestTokenWipe : public QObject {
    Q_OBJECT

private slots:
    void handover_leaves_no_copy()
    {
        QFETCH(int, type);
        QFETCH(QString, stored);
        QFETCH(QByteArray, watched);
        secret = watched;
        blocks_holding_it = 0;
        watching = true;
        {
            QByteArray text;
            QString error;
            library_token_text(type, stored, text, error);
            text.fill('\0');  // the caller's copy, wiped by the caller
        }
        watching = false;
        QCOMPARE(blocks_holding_it, 0);
    }
    void handover_leaves_no_copy_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("watched");  // a piece of the secret in any form
        const int totp = OC_TOKEN_MODE_TOTP, hotp = OC_TOKEN_MODE_HOTP;
        QTest::newRow("plain, mixed case")
            << totp << "Sha1:MySecretKey-1234" << QByteArray("mysecretkey-1234");
        QTest::newRow("hex") << totp << "0x3132333435363738393031323334353637383930"
                             << QByteArray("3132333435363738393031323334353637383930");
        QTest::newRow("odd hex") << totp << "0x132333435363738393031323334353637383930"
                                 << QByteArray("132333435363738393031323334353637383930");
        QTest::newRow("base32") << totp << "base32:GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
                                << QByteArray("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
        QTest::newRow("base32, lower case") << totp << "base32:gezdgnbvgy3tqojqgezdgnbvgy3tqojq"
                                            << QByteArray("gezdgnbvgy3tqojqgezdgnbvgy3tqojq");
        QTest::newRow("HOTP hex with prefix") << hotp << "sha1:0x3132333435363738393031323334353637383930,5"
                                              << QByteArray("3132333435363738393031323334353637383930");
        QTest::newRow("HOTP plain with prefix, no counter")
            << hotp << "sha256:12345678901234567890 " << QByteArray("12345678901234567890");
    }

    void used_token_leaves_no_copy()
    {
        const QString stored = "0x3132333435363738393031323334353637383930,5";
        const QByteArray used = "sha1:0x313233343536373839303132333435363738393000,6";
        secret = "3132333435363738393031323334353637383930";
        blocks_holding_it = 0;
        watching = true;
        QString kept = stored_token_after_use(stored, used.constData());
        watching = false;
        QCOMPARE(kept, QString("0x3132333435363738393031323334353637383930,6"));
        QCOMPARE(blocks_holding_it, 0);
    }
};

QTEST_GUILESS_MAIN(TestTokenWipe)
#include "test_token_wipe.moc"
