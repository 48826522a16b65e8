// Preloaded into a Qt program by spawn_bench: when the first top-level
// window has been painted, it writes the monotonic clock (nanoseconds, one
// 64-bit value) to the file descriptor named by HALVEX_BENCH_SHOWN_FD and
// asks the application to quit. Without that variable it does nothing.
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

int shown_fd = -1;

void report_shown()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const int64_t ns = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    if (write(shown_fd, &ns, sizeof ns) != sizeof ns)
        std::_Exit(125);
    close(shown_fd);
    QCoreApplication::quit();
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!seen_ && event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow()) {
            seen_ = true;
            // The window's children paint within the same pass; report after it.
            QTimer::singleShot(0, &report_shown);
        }
        return false;
    }

private:
    bool seen_ = false;
};

void install_probe()
{
    const char* fd = std::getenv("HALVEX_BENCH_SHOWN_FD");
    if (!fd)
        return;
    shown_fd = std::atoi(fd);
    QCoreApplication::instance()->installEventFilter(new FirstPaint);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install_probe)
