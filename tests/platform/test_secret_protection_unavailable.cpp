#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/secret_protection.h"

// The process-wide backend when the user's key cannot be created: nothing secret is
// stored, a protected value never opens (and is never read as its own text), plain
// stored values are read as text.
class TestSecretProtectionUnavailable : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;

private slots:
    void initTestCase()
    {
        QFile blocker(tmp_.filePath(QStringLiteral("config")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Before the first use: the key folder would have to be below a regular file.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName()));
    }

    void protects_nothing()
    {
        QVERIFY(!protection_available());
        QVERIFY(protect_value(QStringLiteral("gw"), QStringLiteral("secret")).isEmpty());
        QVERIFY(protect_value(QStringLiteral("gw"), QString()).isEmpty());
    }

    void reads_only_plain_values()
    {
        QString out = QStringLiteral("stale"), reason;
        QVERIFY(!unprotect_value(QStringLiteral("gw"), QByteArray("xxxxAAAABBBB"), out, &reason));
        QVERIFY(out.isEmpty());
        QVERIFY2(reason.contains(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Pellmoor/keys/secret.key"),
                 qPrintable(reason));
        QVERIFY(unprotect_value(QStringLiteral("gw"), QByteArray("clear\0rest", 10), out));
        QCOMPARE(out, QStringLiteral("clear"));
    }
};

QTEST_GUILESS_MAIN(TestSecretProtectionUnavailable)
#include "test_secret_protection_unavailable.moc"
