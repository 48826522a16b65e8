// Credential files after a kill -9: a memory file leaves nothing; a file on disk
// (where memory files are not used) is removed by the next start-up's clean-up,
// which touches only the program's own, unused, regular files of the user.

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/private_temp_file.h"

namespace {

QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const std::string secret = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC kill-me-not\n";

// Every file under `dir` that holds the secret.
QStringList holding_secret(const QString& dir)
{
    QStringList found;
    for (const QString& name :
         QDir(dir).entryList(QDir::Files | QDir::Hidden))  // regular files: a pipe would block
        if (read_file(dir + "/" + name).contains(QByteArray::fromStdString(secret)))
            found << name;
    return found;
}

}  // namespace

class TestPrivateTempFile : public QObject {
    Q_OBJECT

private slots:
    void disk_file_is_private_and_written_through_its_descriptor()
    {
        QTemporaryDir dir;
        const mode_t old_mask = umask(0);
        PrivateTempFile file;
        QCOMPARE(file.write(dir.path().toStdString(), "tmp-key", secret.data(), secret.size(),
                            PrivateTempFile::Storage::Disk),
                 0);
        umask(old_mask);
        const QString path = QString::fromStdString(file.path());
        QVERIFY(file.on_disk());
        QCOMPARE(QFileInfo(path).fileName().size(), 13);
        struct stat st;
        QVERIFY(lstat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(read_file(path).toStdString(), secret);

        // A file put in its place by name is not written to.
        const QString victim = dir.filePath("victim");
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly) && v.write("untouched") == 9);
        v.close();
        int keep = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        QVERIFY(keep >= 0);
        QVERIFY(QFile::remove(path) && QFile::link(victim, path));
        QCOMPARE(file.write(dir.path().toStdString(), "tmp-key", "new", 3), 0);
        QCOMPARE(read_file(victim), QByteArray("untouched"));
        QFile::remove(path);

        // Overwritten before removal: a reader still holding it sees zeros only.
        file.destroy();
        char buffer[3] = {1, 1, 1};
        QCOMPARE(pread(keep, buffer, 3, 0), ssize_t(3));
        QCOMPARE(QByteArray(buffer, 3), QByteArray(3, '\0'));
        close(keep);
        QVERIFY(file.path().empty());
    }

    void memory_file_is_named_in_proc()
    {
        QTemporaryDir dir;
        PrivateTempFile file;
        QCOMPARE(file.write(dir.path().toStdString(), "tmp-key", secret.data(), secret.size()), 0);
        QVERIFY(!file.on_disk());
        const QString path = QString::fromStdString(file.path());
        QVERIFY2(path.startsWith("/proc/self/fd/"), qPrintable(path));
        QCOMPARE(read_file(path).toStdString(), secret);
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    void kill_leaves_no_key_and_leftovers_go()
    {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        int ready[2];
        QVERIFY(pipe(ready) == 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            PrivateTempFile in_memory, on_disk;
            bool ok = in_memory.write(folder, "tmp-key", secret.data(), secret.size()) == 0 &&
                      on_disk.write(folder, "tmp-cert", secret.data(), secret.size(),
                                    PrivateTempFile::Storage::Disk) == 0;
            if (write(ready[1], ok ? "y" : "n", 1) != 1)
                _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char answer = 0;
        const bool started = read(ready[0], &answer, 1) == 1;
        close(ready[0]);
        kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(started && answer == 'y');
        QVERIFY(WIFSIGNALED(status));

        // Only the file on disk remains; beside it, what the clean-up must leave alone.
        QCOMPARE(holding_secret(dir.path()).size(), 1);
        QVERIFY(holding_secret(dir.path()).first().startsWith("tmp-cert"));
        auto make = [&](const char* name, const QByteArray& data) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
        };
        make("target", "linked to");
        QVERIFY(QFile::link(dir.filePath("target"), dir.filePath("tmp-keyLINKED")));
        make("tmp-keyOTHERS", "another user's");
        QVERIFY(chown(QFile::encodeName(dir.filePath("tmp-keyOTHERS")).constData(), 1, 1) == 0);
        make("tmp-keyTOOLONG7", "not the pattern");
        QVERIFY(mkfifo(QFile::encodeName(dir.filePath("tmp-keyFIFO00")).constData(), 0600) == 0);
        make("my-tmp-keyABCDEF", "not the pattern");
        PrivateTempFile alive;  // in use by a running program
        QCOMPARE(alive.write(folder, "tmp-key", "live", 4, PrivateTempFile::Storage::Disk), 0);

        QCOMPARE(remove_stale_private_files(folder, {"tmp-cert", "tmp-key"}), 1);
        QVERIFY(holding_secret(dir.path()).isEmpty());
        QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        QStringList expected = {"my-tmp-keyABCDEF",
                                "target",
                                "tmp-keyFIFO00",
                                "tmp-keyLINKED",
                                "tmp-keyOTHERS",
                                "tmp-keyTOOLONG7",
                                QFileInfo(QString::fromStdString(alive.path())).fileName()};
        left.sort();
        expected.sort();
        QCOMPARE(left, expected);
        QCOMPARE(read_file(dir.filePath("target")), QByteArray("linked to"));
        QCOMPARE(read_file(QString::fromStdString(alive.path())), QByteArray("live"));
    }
};

QTEST_GUILESS_MAIN(TestPrivateTempFile)
#include "test_private_temp_file.moc"
