// Credential files for the VPN library: the key never lands in the temporary
// folder, the name handed out always reaches the bytes written through it (not a
// file put in its place), and nothing readable is left once the holder is gone.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "profiles/temp_pem_file.h"

namespace {

QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray key_pem =
    "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\n"
    "-----END PRIVATE KEY-----\n";

}  // namespace

class TestTempPemFile : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;

private slots:
    void initTestCase()
    {
        qputenv("TMPDIR", QFile::encodeName(tmp_.path()));  // a temporary folder of this test's own
        QCOMPARE(QDir::tempPath(), tmp_.path());
    }

    void key_stays_out_of_the_temporary_folder()
    {
        const QStringList before = QDir::temp().entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
        QString name, again;
        {
            TempPemFile file;
            QCOMPARE(file.write(QStringLiteral("tmp-keyXXXXXX"), key_pem, name), 0);
            QCOMPARE(read_file(name), key_pem);  // opened by name, as the library does
            struct stat st;
            QVERIFY(stat(QFile::encodeName(name).constData(), &st) == 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
            QCOMPARE(QDir::temp().entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
            QVERIFY2(name.startsWith(QLatin1String("/proc/self/fd/")), qPrintable(name));

            // Rewritten in place, shorter, under the same name.
            QCOMPARE(file.write(QStringLiteral("tmp-keyXXXXXX"), "short", again), 0);
            QCOMPARE(again, name);
            QCOMPARE(read_file(name), QByteArray("short"));
        }
        QVERIFY(read_file(name).isEmpty());
        QCOMPARE(QDir::temp().entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
    }

    void all_files_go_at_once()
    {
        TempPemFile cert, key;
        QString cert_name, key_name;
        QCOMPARE(cert.write(QStringLiteral("tmp-certXXXXXX"), "certificate", cert_name), 0);
        QCOMPARE(key.write(QStringLiteral("tmp-keyXXXXXX"), key_pem, key_name), 0);
        remove_all_temp_pem_files();
        QVERIFY(read_file(cert_name).isEmpty() && read_file(key_name).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTempPemFile)
#include "test_temp_pem_file.moc"
