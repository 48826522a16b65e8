// GUI responsiveness of the main window under a flood of log lines.
//
// A worker thread calls MainWindow::append_log at a fixed rate while a 1 ms
// single-shot timer on the GUI thread is re-armed each time it fires; how late
// it fires tells how long the GUI thread was kept from its event loop. The
// flood runs once without and once with an open log viewer, beside the same
// timer on an idle window. Then: the time to open a log viewer on many kept
// lines beside opening one on an empty log, and the heap taken per kept line.
//
//   log_flood [--rate LINES_PER_S] [--seconds S] [--kept N]

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

#include "app/mainwindow.h"
#include "bench_report.h"
#include "dialogs/logdialog.h"
#include "tests/support/mainwindow_probe.h"

namespace {

struct Options {
    int rate = 5000;
    int seconds = 10;
    int kept = 100000;
};

// A line of the length and shape the library's progress messages have.
QString flood_line(int i)
{
    return QStringLiteral("Sent DTLS packet of 1400 bytes; DTLS rekey due in 3600 s (line %1)").arg(i);
}

// Samples the lateness of a re-armed 1 ms timer on the GUI thread.
class LatenessProbe : public QObject {
public:
    LatenessProbe()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] {
            samples_ms.push_back(std::max(0.0, (clock_.nsecsElapsed() - armed_ns_) / 1e6 - 1.0));
            arm();
        });
    }
    void start()
    {
        samples_ms.clear();
        clock_.start();
        arm();
    }
    void stop() { timer_.stop(); }
    std::vector<double> samples_ms;

private:
    void arm()
    {
        armed_ns_ = clock_.nsecsElapsed();
        timer_.start(1);
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 armed_ns_ = 0;
};

// Runs the event loop (a real one, sleeping between events, as exec() does)
// until done() holds or the time is up; true when done.
template <typename Done>
bool spin_until(Done done, int timeout_ms)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() > timeout_ms)
            loop.quit();
    });
    poll.start(10);
    if (!done())
        loop.exec();
    return done();
}

void spin_for(int ms)
{
    QElapsedTimer t;
    t.start();
    spin_until([&] { return t.elapsed() >= ms; }, ms);
}

LogDialog* open_viewer(MainWindow& window)
{
    window.findChild<QPushButton*>(QStringLiteral("pushButton_3"))->click();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<LogDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

void close_viewer(LogDialog* viewer)
{
    QPointer<LogDialog> alive(viewer);
    viewer->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
    spin_for(50);
    // Its deferred deletion waits for a return to the outermost event loop,
    // which this program does not run.
    delete alive.data();
}

int viewer_rows(LogDialog* viewer)
{
    return viewer->findChild<QListWidget*>(QStringLiteral("listWidget"))->count();
}

struct FloodResult {
    std::vector<double> lateness_ms;
    int sent = 0;
    int kept = 0;              // lines in the window's log afterwards
    int shown = -1;            // rows the viewer gained, -1 without a viewer
    bool status_last = false;  // the status bar shows the last line
    double drain_ms = 0;       // from the last line sent to the last line shown
    double send_s = 0;
};

FloodResult flood(MainWindow& window, const Options& o, LogDialog* viewer)
{
    MainWindowProbe(&window).clear_log();
    const int rows_before = viewer ? viewer_rows(viewer) : 0;
    const int lines = o.rate * o.seconds;
    FloodResult r;
    std::atomic<bool> done{false};
    LatenessProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    std::thread worker([&] {
        const auto period = std::chrono::nanoseconds(1000000000LL / o.rate);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < lines; ++i) {
            std::this_thread::sleep_until(start + i * period);
            window.append_log(flood_line(i));
        }
        done = true;
    });
    spin_until([&] { return done.load(); }, (o.seconds + 60) * 1000);
    worker.join();
    r.send_s = clock.elapsed() / 1000.0;
    const qint64 last_sent = clock.nsecsElapsed();
    probe.stop();
    r.lateness_ms = probe.samples_ms;
    r.sent = lines;
    const QString last = flood_line(lines - 1);
    QStatusBar* bar = window.findChild<QStatusBar*>(QStringLiteral("statusBar"));
    spin_until(
        [&] {
            return bar->currentMessage() == last && (!viewer || viewer_rows(viewer) - rows_before >= lines);
        },
        60000);
    r.drain_ms = (clock.nsecsElapsed() - last_sent) / 1e6;
    r.kept = window.log_lines().size();
    r.shown = viewer ? viewer_rows(viewer) - rows_before : -1;
    r.status_last = bar->currentMessage() == last;
    return r;
}

void print_flood(const char* name, const FloodResult& r)
{
    std::printf(
        "%s: %d lines in %.2f s, timer lateness over %zu samples: p50 %.3f ms, p99 %.3f ms, max %.3f ms; "
        "kept %d",
        name, r.sent, r.send_s, r.lateness_ms.size(), bench::quantile(r.lateness_ms, 0.5),
        bench::quantile(r.lateness_ms, 0.99), bench::maximum(r.lateness_ms), r.kept);
    if (r.shown >= 0)
        std::printf(", viewer gained %d rows", r.shown);
    std::printf(", status bar at the last line: %s, drained %.1f ms after the last line\n",
                r.status_last ? "yes" : "no", r.drain_ms);
    std::fflush(stdout);
}

// Time from the log button's press to the viewer's list painted.
double time_open_viewer(MainWindow& window)
{
    QElapsedTimer clock;
    clock.start();
    LogDialog* viewer = open_viewer(window);
    if (!viewer)
        return -1;
    QWidget* list = viewer->findChild<QListWidget*>(QStringLiteral("listWidget"))->viewport();
    QEventLoop loop;
    struct PaintSeen : QObject {
        QEventLoop* loop = nullptr;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Quits once this paint (and the flush after it) is done.
            if (e->type() == QEvent::Paint)
                QTimer::singleShot(0, loop, &QEventLoop::quit);
            return false;
        }
    } filter;
    filter.loop = &loop;
    list->installEventFilter(&filter);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const double ms = clock.nsecsElapsed() / 1e6;
    list->removeEventFilter(&filter);
    close_viewer(viewer);
    return ms;
}

double median_open_ms(MainWindow& window, int repeats)
{
    std::vector<double> samples;
    for (int i = 0; i < repeats; ++i)
        samples.push_back(time_open_viewer(window));
    return bench::median(samples);
}

size_t heap_in_use()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

std::string ms(double v)
{
    return bench::format("%.2f ms", v);
}

std::string ratio(double v, double base)
{
    return base > 0 ? bench::format("%.2f", v / base) : std::string("-");
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rate"))
            o.rate = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            o.seconds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--kept"))
            o.kept = std::atoi(argv[i + 1]);
    }
    o.rate = std::max(o.rate, 1);
    o.seconds = std::max(o.seconds, 1);
    o.kept = std::max(o.kept, 1);
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    Q_INIT_RESOURCE(images);
    QApplication app(argc, argv);
    const Options o = parse(argc, argv);
    MainWindow window;
    QSettings settings(QStringLiteral("Pellmoor"), QStringLiteral("Quorvel"));
    window.set_settings(&settings);
    window.show();
    spin_for(300);

    // Baseline: the same timer on the idle window, for as long as a flood.
    LatenessProbe idle;
    idle.start();
    spin_for(o.seconds * 1000);
    idle.stop();
    std::printf("idle: timer lateness over %zu samples: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                idle.samples_ms.size(), bench::quantile(idle.samples_ms, 0.5),
                bench::quantile(idle.samples_ms, 0.99), bench::maximum(idle.samples_ms));

    const FloodResult plain = flood(window, o, nullptr);
    print_flood("flood, no viewer", plain);

    MainWindowProbe(&window).clear_log();
    LogDialog* viewer = open_viewer(window);
    spin_for(300);
    const FloodResult viewed = flood(window, o, viewer);
    print_flood("flood, viewer open", viewed);
    close_viewer(viewer);

    // Opening the viewer: on an empty log, then on the kept lines.
    MainWindowProbe(&window).clear_log();
    time_open_viewer(window);  // first open loads fonts and styles
    const double open_empty = median_open_ms(window, 5);
    const size_t heap_before = heap_in_use();
    for (int i = 0; i < o.kept; ++i)
        window.append_log(flood_line(i), false);
    const size_t heap_after = heap_in_use();
    const double open_full = median_open_ms(window, 5);
    std::printf("viewer open: empty log %.2f ms, %d kept lines %.2f ms (median of 5)\n", open_empty, o.kept,
                open_full);

    const double per_line = static_cast<double>(heap_after - heap_before) / o.kept;
    const QString sample = window.log_lines().value(o.kept / 2);
    const double text_bytes = sample.size() * 2.0;
    std::printf("memory: %.0f heap bytes per kept line of %d characters (%.0f bytes of UTF-16 text)\n",
                per_line, int(sample.size()), text_bytes);

    const double idle_p99 = bench::quantile(idle.samples_ms, 0.99);
    for (const auto& [name, r] : {std::pair<const char*, const FloodResult&>{"no viewer", plain},
                                  std::pair<const char*, const FloodResult&>{"viewer open", viewed}}) {
        const double p99 = bench::quantile(r.lateness_ms, 0.99);
        bench::row(std::string("GUI timer lateness p99, log flood, ") + name, ms(p99), ms(idle_p99) + " idle",
                   ratio(p99, idle_p99), "< 16 ms", bench::mark(p99 < 16));
        bench::row(
            std::string("GUI timer lateness p50 / max, log flood, ") + name,
            ms(bench::quantile(r.lateness_ms, 0.5)) + " / " + ms(bench::maximum(r.lateness_ms)),
            ms(bench::quantile(idle.samples_ms, 0.5)) + " / " + ms(bench::maximum(idle.samples_ms)) + " idle",
            ratio(bench::quantile(r.lateness_ms, 0.5), bench::quantile(idle.samples_ms, 0.5)), "-", "-");
        const bool all = r.kept == r.sent && r.status_last && (r.shown < 0 || r.shown == r.sent);
        std::string got = std::to_string(r.kept) + " kept";
        if (r.shown >= 0)
            got += ", " + std::to_string(r.shown) + " shown";
        bench::row(std::string("log lines arrived, log flood, ") + name, got,
                   std::to_string(r.sent) + " sent",
                   bench::format("%.4f", double(std::min(r.kept, r.shown < 0 ? r.kept : r.shown)) / r.sent),
                   "every line", bench::mark(all));
    }
    bench::row("log viewer open on " + std::to_string(o.kept) + " kept lines", ms(open_full),
               ms(open_empty) + " empty log", ratio(open_full, open_empty), "< 250 ms",
               bench::mark(open_full < 250));
    bench::row("heap per kept log line", bench::format("%.0f B", per_line),
               bench::format("%.0f B of text", text_bytes), ratio(per_line, text_bytes), "-", "-");
    return 0;
}
