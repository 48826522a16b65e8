/*
 * Checks the text that format_bytes gives for a byte count, with formats() run once for each row
 * of formats_data(). The rows pin decimal units with the fraction cut off, a switch to KB only
 * above 1000 but to MB and GB at exactly a million and a thousand million, and GB as the largest
 * unit.
 */
#include <cstdint>
#include <limits>

#include <QTest>

#include "app/format_bytes.h"

class TestFormatBytes : public QObject {
    Q_OBJECT

private slots:
    void formats_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << quint64(0) << "0 bytes";
        QTest::newRow("999") << quint64(999) << "999 bytes";
        QTest::newRow("exactly 1000 stays bytes") << quint64(1000) << "1000 bytes";
        QTest::newRow("1001 is a kilobyte") << quint64(1001) << "1 KB";
        QTest::newRow("1999 truncates") << quint64(1999) << "1 KB";
        QTest::newRow("999999") << quint64(999999) << "999 KB";
        QTest::newRow("exactly a million") << quint64(1000000) << "1 MB";
        QTest::newRow("just below two million") << quint64(1999999) << "1 MB";
        QTest::newRow("999999999") << quint64(999999999) << "999 MB";
        QTest::newRow("exactly a thousand million") << quint64(1000000000) << "1 GB";
        QTest::newRow("beyond 32 bits") << quint64(5000000000ULL) << "5 GB";
        // 18446744073709551615 divided by 1000000000, with the fraction dropped.
        QTest::newRow("largest count") << quint64(std::numeric_limits<uint64_t>::max()) << "18446744073 GB";
    }

    void formats()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(format_bytes(bytes), text);
    }
};

QTEST_GUILESS_MAIN(TestFormatBytes)
#include "test_format_bytes.moc"
