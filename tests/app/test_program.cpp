// The program's life as main() runs it: start-up from the settings store, and
// the teardown order at quit while a session's worker is still busy.

#include "app/mainwindow.h"
#include "tests/support/mainwindow_probe.h"
#include "app/program.h"
#include "profiles/server_profile.h"

#include <QFile>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(images); }

    // Quitting while the tunnel is being set up: the window's destructor
    // cancels the session and waits for the worker, which still saves its
    // profile through the settings store. The store must outlive the window,
    // and the geometry must be on disk before the window goes (its
    // destructor may end the process at once when the worker hangs).
    void quit_during_set_up_keeps_the_store_for_the_worker()
    {
        // A fresh store: the test's home is kept between runs.
        QFile::remove(QSettings(QStringLiteral("Pellmoor"), QStringLiteral("Quorvel")).fileName());
        int fds[2];
        QCOMPARE(pipe(fds), 0);
        auto program = std::make_unique<Program>();
        MainWindowProbe probe(program->window());
        probe.command_channel() = channel_on(fds[1]);
        QSettings* store = program->settings();
        const QString path = store->fileName();

        std::atomic<int> geometry_on_disk{-1};
        std::atomic<bool> cancelled{false};
        probe.session_watcher().setFuture(QtConcurrent::run([&] {
            pollfd wait = {fds[0], POLLIN, 0};
            char command = 0;
            cancelled = poll(&wait, 1, 10000) == 1 && read(fds[0], &command, 1) == 1 && command == 'x';
            // The file itself: settings objects of one process share unsaved values.
            QFile file(path);
            geometry_on_disk = file.open(QIODevice::ReadOnly) && file.readAll().contains("[mainwindow]");
            // The window is going away meanwhile.
            QThread::msleep(300);
            ServerProfile profile(store);
            profile.set_profile_name(QStringLiteral("office"));
            profile.set_gateway(QStringLiteral("vpn.example.com"));
            profile.save();
        }));

        QTimer::singleShot(50, qApp, &QCoreApplication::quit);
        QCOMPARE(program->run(), 0);
        program.reset();
        close(fds[0]);
        close(fds[1]);

        QVERIFY(cancelled);
        QCOMPARE(geometry_on_disk.load(), 1);
        QSettings check(path, QSettings::NativeFormat);
        QCOMPARE(check.value("server:office/server").toString(), QStringLiteral("vpn.example.com"));
    }
};

QTEST_MAIN(TestProgram)
#include "test_program.moc"
