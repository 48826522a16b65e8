// Connection control as far as the window goes: the command channel, the
// disconnect and statistics slots, the connect slot's refusals and the
// destructor's bounded wait for the worker.

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtConcurrent>

#include "app/connection_state.h"
#include "app/mainwindow.h"
#include "dialogs/message_box.h"
#include "platform/command_channel.h"
#include "profiles/server_profile.h"
#include "session/vpn_info.h"
#include "tests/support/mainwindow_probe.h"

namespace {

// A pipe standing in for the library's command channel.
struct Pipe {
    // Both ends stay -1 when pipe() fails, which is why tests can check write_end before they rely
    // on it.
    int read_end = -1;
    int write_end = -1;
    Pipe()
    {
        int fds[2];
        if (pipe(fds) == 0) {
            read_end = fds[0];
            write_end = fds[1];
            // Without this, drain() would hang on an empty pipe while the write end is still open;
            // with it, read() returns -1 and the loop ends.
            fcntl(read_end, F_SETFL, O_NONBLOCK);
        }
    }
    ~Pipe()
    {
        close_write();
        if (read_end >= 0)
            close(read_end);
    }
    void close_write()
    {
        if (write_end >= 0)
            close(write_end);
        // Marks the end as closed, so that a second call, such as the destructor's, does not close
        // a number that may belong to another file by then.
        write_end = -1;
    }
    // What was written so far.
    QByteArray drain()
    {
        QByteArray bytes;
        char c;
        while (read(read_end, &c, 1) == 1)
            bytes.append(c);
        return bytes;
    }
};

// A descriptor number that is surely not open.
int closed_descriptor()
{
    Pipe p;
    // The number is copied out before the destructor closes it. It stays unused only until
    // something opens a descriptor, so callers build their window first and ask for the number
    // right before using it.
    const int fd = p.write_end;
    return fd;  // closed when p goes
}

bool ends_with_line(const QStringList& log, const QString& text)
{
    // Log lines start with a timestamp, so only the end is compared. The added space keeps
    // "Connected" from matching a line that ends in "Disconnected".
    return !log.isEmpty() && log.last().endsWith(QLatin1Char(' ') + text);
}

}  // namespace

class TestConnectionControl : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The message box records are
    // static and would otherwise carry over from one test to the next.
    void init() { MessageBox::reset(); }

    void command_byte_goes_through_the_channel()
    {
        Pipe p;
        QVERIFY(p.write_end >= 0);
        int error = 0;
        QCOMPARE(send_command_byte(p.write_end, 's', &error), 0);
        // The error pointer is optional: a caller that does not need the system error passes null.
        QCOMPARE(send_command_byte(p.write_end, 'x', nullptr), 0);
        QCOMPARE(p.drain(), QByteArray("sx"));
    }

    void command_channel_failures_carry_the_system_error()
    {
        const int fd = closed_descriptor();
        int error = 0;
        QCOMPARE(send_command_byte(fd, 'x', &error), -1);
        QCOMPARE(error, EBADF);
        // Cleared so that the EBADF checked below must come from the second call and not be left
        // from the first.
        error = 0;
        QCOMPARE(set_command_channel_blocking(fd, &error), -1);
        QCOMPARE(error, EBADF);
    }

    void channel_is_made_blocking()
    {
        Pipe p;
        fcntl(p.write_end, F_SETFL, O_NONBLOCK);
        QCOMPARE(set_command_channel_blocking(p.write_end, nullptr), 0);
        // F_GETFL returns all status flags, so the one of interest is masked out; 0 means that the
        // O_NONBLOCK set above is gone.
        QCOMPARE(fcntl(p.write_end, F_GETFL) & O_NONBLOCK, 0);
    }

    void statistics_are_requested_while_the_channel_works()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        Pipe p;
        probe.command_channel() = channel_on(p.write_end);
        // Ten seconds is far longer than the test runs, so the two bytes expected below come from
        // the two direct requests and not from a tick.
        probe.stats_timer()->start(10000);
        probe.request_update_stats();
        probe.request_update_stats();
        QCOMPARE(p.drain(), QByteArray("ss"));
        QVERIFY(probe.stats_timer()->isActive());
        // The pipe is declared after the window and so destroyed before it. Dropping the channel
        // here keeps the window's destructor from finding one whose descriptor is already closed.
        probe.command_channel().reset();
    }

    void failed_statistics_request_stops_the_timer_data()
    {
        QTest::addColumn<bool>("with_socket");
        QTest::addColumn<QString>("line");
        QTest::newRow("no socket") << false << "update_stats: invalid socket";
        // The channel exists in this row but its descriptor is closed, so the write itself fails
        // and the system's error number ends up in the log line.
        QTest::newRow("broken socket") << true << QStringLiteral("update_stats: IPC error: %1").arg(EBADF);
    }

    void failed_statistics_request_stops_the_timer()
    {
        QFETCH(bool, with_socket);
        QFETCH(QString, line);
        MainWindow w;
        MainWindowProbe probe(&w);
        if (with_socket)
            probe.command_channel() = channel_on(closed_descriptor());
        // The timer has to run first, or the check that it was stopped would pass without proving
        // anything.
        probe.stats_timer()->start(10000);
        probe.request_update_stats();
        QVERIFY(ends_with_line(w.log_lines(), line));
        QVERIFY(!probe.stats_timer()->isActive());
        probe.command_channel().reset();
    }

    // A tick the timer fired just before Disconnected was handled arrives
    // after it: it must not replace the status text or log anything.
    void a_statistics_tick_behind_disconnected_does_nothing()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        Pipe p;
        probe.command_channel() = channel_on(p.write_end);
        probe.change_status(Connected);
        emit w.vpn_status_changed_sig(Disconnected);
        // Fires the timer's signal by hand after Disconnected was emitted, which gives the late
        // order without waiting for a real interval.
        QMetaObject::invokeMethod(probe.stats_timer(), "timeout");
        // Runs the event loop so that queued calls are delivered before the log and the status bar
        // are looked at.
        QTest::qWait(50);
        for (const QString& line : w.log_lines())
            QVERIFY2(!line.contains(QStringLiteral("update_stats")), qPrintable(line));
        QVERIFY(!w.statusBar()->currentMessage().contains(QStringLiteral("update_stats")));
        QVERIFY(!probe.stats_timer()->isActive());
    }

    // The session frees its channel when it ends; the window hears of it only
    // with the queued Disconnected. A command sent in that gap must reach no
    // descriptor, not even another file that got the same number.
    void nothing_is_written_into_a_channel_the_session_closed()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        Pipe p;
        // The session takes ownership of the profile, so deleting the session frees it too.
        auto* profile = new ServerProfile(nullptr);
        auto* session = new VpnInfo(QStringLiteral("test"), profile, &w);
        QVERIFY(session->command_channel);
        probe.command_channel() = session->command_channel;
        probe.change_status(Connected);
        // Read now, because the session object is gone when the number is needed again.
        const int number = session->command_socket;
        delete session;  // as the worker does when the session ends
        // F_GETFD fails on a number that is not open, so -1 shows that the library closed its end
        // along with the session.
        QCOMPARE(fcntl(number, F_GETFD), -1);
        QTemporaryDir dir;
        const QByteArray path = dir.filePath("other").toLocal8Bit();
        const int other = open(path.constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(other >= 0);
        // open() takes the lowest free number, which need not be the session's old one. dup2 then
        // puts the file on exactly that number, and the spare descriptor is closed.
        if (other != number) {
            QCOMPARE(dup2(other, number), number);
            close(other);
        }
        // Both commands would land in the file if the window still wrote to the bare number: 's'
        // from the statistics request, 'x' from the disconnect.
        probe.request_update_stats();
        probe.disconnect_clicked();
        close(number);
        QCOMPARE(QFileInfo(QString::fromLocal8Bit(path)).size(), 0);
        // The number is open again when the cancel is sent, so a real write would succeed. EBADF
        // can therefore only come from the closed channel object refusing to send.
        QVERIFY(ends_with_line(w.log_lines(), QStringLiteral("term_thread: IPC error: %1").arg(EBADF)));
    }

    void disconnect_sends_cancel_and_forgets_the_socket()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        Pipe p;
        probe.command_channel() = channel_on(p.write_end);
        probe.stats_timer()->start(10000);
        probe.disconnect_clicked();
        QCOMPARE(p.drain(), QByteArray("x"));
        // Forgetting the channel is what keeps later commands from reaching a session that was
        // already told to end.
        QVERIFY(!probe.command_channel());
        QVERIFY(!probe.stats_timer()->isActive());
        QVERIFY(ends_with_line(w.log_lines(), "Disconnecting..."));
    }

    void disconnect_on_a_broken_socket_still_forgets_it()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        probe.command_channel() = channel_on(closed_descriptor());
        probe.disconnect_clicked();
        QVERIFY(!probe.command_channel());
        QVERIFY(ends_with_line(w.log_lines(), QStringLiteral("term_thread: IPC error: %1").arg(EBADF)));
    }

    void disconnect_without_session_shows_disconnected()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        // There is neither a channel nor a worker here, so no session will ever report the end;
        // the window has to get to Disconnected by itself.
        probe.change_status(Connecting);
        probe.disconnect_clicked();
        QVERIFY(ends_with_line(w.log_lines(), "Disconnecting..."));
        // Polled with the event loop running, because this line comes later than the click.
        // "Disconnecting..." is checked first, as it is the last line only until then.
        QTRY_VERIFY(ends_with_line(w.log_lines(), "Disconnected"));
        QVERIFY(w.findChild<QPushButton*>("connectBtn")->isEnabled());
        QVERIFY(!w.findChild<QPushButton*>("disconnectBtn")->isEnabled());
    }

    // The worker may need a moment to end (the library finishes its step
    // first): the window is disconnected at once all the same, and a connect
    // meanwhile is refused.
    void disconnect_shows_disconnected_before_the_worker_ends()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        Pipe p;
        // Holds the worker in its loop until the test sets it to 1, so the worker is surely
        // running during the checks below.
        QAtomicInt release(0);
        probe.change_status(Connecting);
        probe.command_channel() = channel_on(p.write_end);
        probe.session_watcher().setFuture(QtConcurrent::run([&release] {
            while (!release.loadAcquire())
                QThread::msleep(5);
        }));
        probe.disconnect_clicked();
        // Delivers what the disconnect queued without waiting for anything, so the worker is still
        // held when the window is checked.
        QCoreApplication::sendPostedEvents();
        QVERIFY(probe.session_watcher().isRunning());
        QVERIFY(ends_with_line(w.log_lines(), "Disconnected"));
        QVERIFY(w.findChild<QPushButton*>("connectBtn")->isEnabled());
        QVERIFY(!w.findChild<QPushButton*>("disconnectBtn")->isEnabled());
        QVERIFY(!probe.blink_timer()->isActive());

        // A gateway is filled in so that the refusal below is about the worker and not about an
        // empty field.
        w.findChild<QComboBox*>("comboBox")->setEditText(QStringLiteral("office"));
        MessageBox::set_next_answer(QMessageBox::Ok);
        probe.connect_clicked();
        release.storeRelease(1);
        // The worker reads a local variable by reference, so it has to end before the test
        // returns.
        probe.session_watcher().waitForFinished();
        QCOMPARE(MessageBox::records().size(), 1);
        QCOMPARE(MessageBox::records().first().text,
                 QStringLiteral("A previous VPN instance is still running"));
        // A single cancel byte: the refused connect sent nothing down the channel.
        QCOMPARE(p.drain(), QByteArray("x"));
    }

    void connect_refusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("text");
        QTest::newRow("socket alive") << "socket"
                                      << "A previous VPN instance is still running (socket is active)";
        QTest::newRow("worker alive") << "worker"
                                      << "A previous VPN instance is still running";
        QTest::newRow("no gateway") << "empty"
                                    << "You need to specify a gateway. E.g. vpn.example.com:443";
    }

    void connect_refusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, text);
        MainWindow w;
        MainWindowProbe probe(&w);
        // Only the "empty" row leaves the field blank; the others fill it, so each row has just
        // one reason to be refused.
        w.findChild<QComboBox*>("comboBox")
            ->setEditText(setup == "empty" ? QString() : QStringLiteral("office"));
        QAtomicInt release(0);
        // The channel's mere presence is what gets the connect refused. The number 42 is never
        // written to, since the channel is dropped before the window's destructor could send a
        // cancel.
        if (setup == "socket")
            probe.command_channel() = channel_on(42);
        if (setup == "worker")
            probe.session_watcher().setFuture(QtConcurrent::run([&release] {
                while (!release.loadAcquire())
                    QThread::msleep(5);
            }));

        MessageBox::set_next_answer(QMessageBox::Ok);
        probe.connect_clicked();
        release.storeRelease(1);
        // Returns at once in the rows that started no worker.
        probe.session_watcher().waitForFinished();
        probe.command_channel().reset();

        QCOMPARE(MessageBox::records().size(), 1);
        const MessageBox::Record box = MessageBox::records().first();
        QCOMPARE(box.title, QStringLiteral("Halvex-vpn"));
        QCOMPARE(box.text, text);
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.default_button, QMessageBox::NoButton);
    }

    // Enter in the combo box while a connection is up reaches the slot too.
    void connect_does_nothing_while_connecting()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        // The state makes the difference: the same channel without Connecting brings up the
        // "socket is active" box in connect_refusals, while here the click is ignored silently.
        probe.change_status(Connecting);
        probe.command_channel() = channel_on(42);
        probe.connect_clicked();
        QVERIFY(MessageBox::records().isEmpty());
        probe.command_channel().reset();
    }

    void destructor_cancels_and_waits_for_the_worker()
    {
        // The pipe and the flag are declared outside the inner block, so they outlive the window
        // and can be read once its destructor has run.
        Pipe p;
        QAtomicInt worker_done(0);
        {
            MainWindow w;
            MainWindowProbe probe(&w);
            probe.command_channel() = channel_on(p.write_end);
            probe.session_watcher().setFuture(QtConcurrent::run([&worker_done] {
                // Ignores the cancel and stays busy well past the end of the block. The flag can
                // be 1 right after the block only if the destructor waited for the worker.
                QThread::msleep(600);
                worker_done.storeRelease(1);
            }));
        }
        QCOMPARE(p.drain(), QByteArray("x"));
        QCOMPARE(worker_done.loadAcquire(), 1);
    }
};

QTEST_MAIN(TestConnectionControl)
#include "test_connection_control.moc"
