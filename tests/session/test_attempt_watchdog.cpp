// The watchdog of a connection attempt, with a pipe standing in for the
// library's command channel and a connected socket pair for the library's
// connection: what it sends, what it shuts down, and when it holds still.

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include "session/attempt_watchdog.h"

using namespace std::chrono_literals;

namespace {

// Bounds every wait: far beyond any limit used here.
constexpr int hung_ms = 10000;

struct Channel {
    int fds[2] = {-1, -1};
    Channel()
    {
        if (pipe(fds) == 0)
            fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Channel()
    {
        close(fds[0]);
        close(fds[1]);
    }
    QByteArray drain()
    {
        QByteArray bytes;
        char c;
        while (read(fds[0], &c, 1) == 1)
            bytes.append(c);
        return bytes;
    }
    // The bytes that arrived within `ms`.
    QByteArray wait(int ms)
    {
        pollfd p = {fds[0], POLLIN, 0};
        poll(&p, 1, ms);
        return drain();
    }
};

// A connection whose near end a "library" thread waits to read.
struct Connection {
    int near = -1, far = -1;
    std::atomic<int> read_result{-2};
    std::thread reader;
    Connection()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            near = fds[0];
            far = fds[1];
        }
        reader = std::thread([this] {
            pollfd p = {near, POLLIN, 0};
            if (poll(&p, 1, hung_ms) == 1) {
                char c;
                read_result = int(read(near, &c, 1));
            }
        });
    }
    ~Connection()
    {
        // Let the reader go, whatever happened.
        shutdown(far, SHUT_RDWR);
        reader.join();
        close(near);
        close(far);
    }
    // True once the reader saw the end of the stream.
    bool woke_up(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (read_result == -2 && clock.elapsed() < ms)
            QThread::msleep(5);
        return read_result == 0;
    }
};

}  // namespace

class TestAttemptWatchdog : public QObject {
    Q_OBJECT

private slots:
    // Past the limit: the cancel command, and the connection shut down.
    void limit_cancels_the_attempt()
    {
        Channel channel;
        Connection connection;
        AttemptWatchdog watchdog(channel.fds[1], 200ms);
        watchdog.start();
        watchdog.watch_socket(connection.near);
        QCOMPARE(channel.wait(hung_ms), QByteArray("x"));
        QVERIFY(connection.woke_up(hung_ms));
        QVERIFY(watchdog.expired());
        QVERIFY(!watchdog.cancelled());
        watchdog.stop();
        QVERIFY(watchdog.expired());
        // Sent once only.
        QCOMPARE(channel.drain(), QByteArray());

        // A new attempt starts with a clean slate.
        watchdog.start();
        QVERIFY(!watchdog.expired());
        watchdog.stop();
    }

    // While a question is open the clock stands still, and after the answer
    // it starts afresh.
    void question_holds_the_clock()
    {
        Channel channel;
        AttemptWatchdog watchdog(channel.fds[1], 100ms);
        watchdog.start();
        {
            AttemptWatchdog::Pause question(watchdog);
            QCOMPARE(channel.wait(600), QByteArray());
            QVERIFY(!watchdog.expired());
        }
        QCOMPARE(channel.wait(hung_ms), QByteArray("x"));
        QVERIFY(watchdog.expired());
    }

    // The user pressed disconnect (and sent the cancel command himself): the
    // connection is shut down, nothing more is sent.
    void cancel_flag_shuts_the_connection()
    {
        Channel channel;
        Connection connection;
        std::atomic<bool> cancelled{false};
        AttemptWatchdog watchdog(channel.fds[1], 60s);
        watchdog.set_cancel_flag(&cancelled);
        watchdog.start();
        watchdog.watch_socket(connection.near);
        QVERIFY(!watchdog.cancelled());
        cancelled = true;
        QVERIFY(connection.woke_up(hung_ms));
        QVERIFY(watchdog.cancelled());
        QVERIFY(!watchdog.expired());
        watchdog.stop();
        QCOMPARE(channel.drain(), QByteArray());
    }

    // After stop() nothing happens any more, however long it lasts.
    void stopped_watchdog_stays_quiet()
    {
        Channel channel;
        AttemptWatchdog watchdog(channel.fds[1], 50ms);
        watchdog.start();
        watchdog.stop();
        QCOMPARE(channel.wait(400), QByteArray());
        QVERIFY(!watchdog.expired());
    }
};

QTEST_GUILESS_MAIN(TestAttemptWatchdog)
#include "test_attempt_watchdog.moc"
