// One program per user: a second start brings the running window to the
// front and ends. In-process with two claims on one folder, and with the real
// program started twice (run in a network namespace of its own, see the CMake
// file; the program never connects here).

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/mainwindow.h"
#include "app/single_instance.h"

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(images); }

    void a_second_claim_brings_the_first_window_forward()
    {
        QTemporaryDir dir;
        SingleInstance first(dir.path());
        QVERIFY(first.claim());
        MainWindow w;
        connect(&first, &SingleInstance::activation_requested, &w, &MainWindow::bring_to_front);
        w.show();
        w.hide();

        SingleInstance second(dir.path());
        QVERIFY(!second.claim());
        QTRY_VERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
    }

    // The real program: the second start ends at once with success, the
    // first keeps running; once the first is gone, a start runs again.
    void the_program_started_twice_runs_once()
    {
        const QString program = qEnvironmentVariable("HALVEX_VPN_PROGRAM");
        QVERIFY(!program.isEmpty());
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(program, QStringList());
        QVERIFY(first.waitForStarted());
        // Running once its lock names it and it listens (a killed run of an
        // earlier test may have left both files).
        const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const auto claimed = [&] {
            QFile lock(folder + "/halvex-vpn.lock");
            return lock.open(QIODevice::ReadOnly) &&
                   lock.readLine().trimmed().toLongLong() == first.processId() &&
                   QFile::exists(folder + "/halvex-vpn.socket");
        };
        QTRY_VERIFY_WITH_TIMEOUT(claimed(), 30000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program, QStringList());
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        // Killed, it leaves its lock and socket behind: the next start runs.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        SingleInstance next(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        QVERIFY(next.claim());
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
