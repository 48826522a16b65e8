// Connections through the real main window (offscreen), for the benchmarks:
// run inside the gateway lab's client namespace with the lab's LAB_* values in
// the environment and a private HOME. It stores a batch-mode profile that
// knows the gateway's key, so no prompt waits on anyone, then presses the
// connect button.
//
//   connect_bench [--disable-udp] --count N
//       connects and disconnects N times; prints each time from the press to
//       Connected, then "connect ms over N: min A median B"
//   connect_bench [--disable-udp] --hold READY_FILE
//       connects once, writes ipv4=, cstp= and connect_ms= to READY_FILE, and stays
//       connected until SIGTERM or SIGINT, then disconnects and ends

#include <csignal>
#include <cstdio>
#include <cstring>

#include <gnutls/gnutls.h>
#include <malloc.h>
#include <openconnect.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>

#include "app/connection_state.h"
#include "app/mainwindow.h"
#include "bench_report.h"
#include "profiles/server_profile.h"
#include "tests/support/lab_profile.h"
#include "tests/support/mainwindow_probe.h"
#include "tests/support/modal_answerer.h"

namespace {

const QString profile_name = QStringLiteral("Bench");
volatile std::sig_atomic_t stop_requested = 0;

void on_stop_signal(int)
{
    stop_requested = 1;
}

QString lab(const char* name)
{
    return qEnvironmentVariable(name);
}

void save_profile(QSettings* settings, bool disable_udp)
{
    ServerProfile p(settings);
    p.set_profile_name(profile_name);
    set_lab_login(p, LabLogin::from_environment());
    p.set_disable_udp(disable_udp);
    p.save();
    settings->sync();
}

// Drives the window: press connect, wait for Connected; press disconnect,
// wait for the worker to end. Any dialog that pops up is refused, so that the
// attempt fails instead of waiting on a person.
class Driver : public QObject {
public:
    explicit Driver(MainWindow* window) : window_(window)
    {
        refuser_.otherwise([](QWidget* modal) {
            std::fprintf(stderr, "connect_bench: refusing a dialog: %s\n", qPrintable(modal->windowTitle()));
            modal->close();
        });
        connect(
            window, &MainWindow::vpn_status_changed_sig, this,
            [this](int state) {
                this->state_ = state;
                if (state == Connected)
                    connected_ns_ = clock_.nsecsElapsed();
            },
            Qt::QueuedConnection);
        clock_.start();
    }

    // Milliseconds from the press to Connected; -1 when it did not connect.
    double connect_once()
    {
        state_ = -1;
        connected_ns_ = -1;
        window_->findChild<QComboBox*>(QStringLiteral("comboBox"))->setCurrentText(profile_name);
        const qint64 pressed = clock_.nsecsElapsed();
        window_->findChild<QPushButton*>(QStringLiteral("connectBtn"))->click();
        wait([this] { return state_ == Connected || (state_ == Disconnected && !running()); }, 60000);
        return connected_ns_ < 0 ? -1 : (connected_ns_ - pressed) / 1e6;
    }

    // Milliseconds from the press to the worker's end; -1 when it did not end.
    double disconnect_once()
    {
        const qint64 pressed = clock_.nsecsElapsed();
        window_->findChild<QPushButton*>(QStringLiteral("disconnectBtn"))->click();
        if (!wait([this] { return !running() && state_ == Disconnected; }, 30000))
            return -1;
        return (clock_.nsecsElapsed() - pressed) / 1e6;
    }

    template <typename Done>
    bool wait(Done done, int timeout_ms)
    {
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done() || t.elapsed() > timeout_ms)
                loop.quit();
        });
        poll.start(20);  // only ends the wait: the times are taken in the slots
        if (!done())
            loop.exec();
        return done();
    }

    bool running() { return MainWindowProbe(window_).session_watcher().isRunning(); }

private:
    MainWindow* window_;
    ModalAnswerer refuser_;
    QElapsedTimer clock_;
    int state_ = -1;
    qint64 connected_ns_ = -1;
};

void print_log(MainWindow& window)
{
    for (const QString& line : window.log_lines())
        std::fprintf(stderr, "log: %s\n", qPrintable(line));
}

int run_count(MainWindow& window, Driver& driver, int count)
{
    std::vector<double> times;
    for (int i = 0; i < count && !stop_requested; ++i) {
        const double up = driver.connect_once();
        if (up < 0) {
            std::fprintf(stderr, "connect_bench: connection %d failed\n", i + 1);
            print_log(window);
            return 1;
        }
        const double down = driver.disconnect_once();
        std::printf("connection %d: %.1f ms, disconnect %.1f ms\n", i + 1, up, down);
        std::fflush(stdout);
        if (down < 0) {
            std::fprintf(stderr, "connect_bench: the session did not end\n");
            return 1;
        }
        times.push_back(up);
    }
    std::printf("connect ms over %zu: min %.1f median %.1f\n", times.size(), bench::minimum(times),
                bench::median(times));
    return 0;
}

int run_hold(MainWindow& window, Driver& driver, const QString& ready_file)
{
    const double up = driver.connect_once();
    if (up < 0) {
        print_log(window);
        return 1;
    }
    QSaveFile ready(ready_file);
    if (!ready.open(QIODevice::WriteOnly))
        return 1;
    auto shown = [&](const char* label) {
        return window.findChild<QWidget*>(QString::fromLatin1(label))->property("text").toString();
    };
    ready.write(QStringLiteral("ipv4=%1\ncstp=%2\nconnect_ms=%3\n")
                    .arg(shown("IPLabel"), shown("CSTPLabel"))
                    .arg(up, 0, 'f', 1)
                    .toUtf8());
    if (!ready.commit())
        return 1;
    driver.wait([] { return stop_requested != 0; }, 24 * 3600 * 1000);
    return driver.disconnect_once() < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    mallopt(M_ARENA_MAX, 1);  // as halvex-vpn's main() does
    Q_INIT_RESOURCE(images);
    QApplication app(argc, argv);
    bool disable_udp = false;
    int count = 0;
    QString hold;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--disable-udp"))
            disable_udp = true;
        else if (!std::strcmp(argv[i], "--count") && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--hold") && i + 1 < argc)
            hold = QString::fromLocal8Bit(argv[++i]);
    }
    if ((count <= 0) == hold.isEmpty() || lab("LAB_GATEWAY").isEmpty()) {
        std::fprintf(stderr,
                     "usage: connect_bench [--disable-udp] --count N | --hold READY_FILE (inside the lab)\n");
        return 2;
    }
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGINT, on_stop_signal);

    MainWindow window;
    QSettings settings(QStringLiteral("Pellmoor"), QStringLiteral("Quorvel"));
    settings.clear();
    gnutls_global_init();
    openconnect_init_ssl();
    save_profile(&settings, disable_udp);
    window.set_settings(&settings);
    window.show();

    Driver driver(&window);
    return count > 0 ? run_count(window, driver, count) : run_hold(window, driver, hold);
}
