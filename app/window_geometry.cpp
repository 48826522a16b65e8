#include "app/window_geometry.h"

#include <climits>

#include <QGuiApplication>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QSize>
#include <QWidget>
#include <QWindow>

namespace {

// The frame around the window; before the window is shown it is not known,
// so allow for a common one.
QMargins frame_of(const QWidget* window)
{
    if (!window->windowHandle())
        return QMargins(8, 32, 8, 8);
    return QMargins(window->geometry().left() - window->frameGeometry().left(),
                    window->geometry().top() - window->frameGeometry().top(),
                    window->frameGeometry().right() - window->geometry().right(),
                    window->frameGeometry().bottom() - window->geometry().bottom());
}

// Where a window of `size` (frame included) wanted at `pos` goes. A stored
// position may lie on a monitor that is gone, or be damaged: the window goes
// onto the screen nearest to it, whole where it fits. Computed before the
// window moves, and not as a QRect: near the largest coordinate the far edge
// would wrap around.
QPoint onto_a_screen(const QPoint& pos, const QSize& size)
{
    const auto holds = [&](const QRect& area) {
        return pos.x() >= area.left() && pos.y() >= area.top() &&
               qint64(pos.x()) + size.width() <= qint64(area.right()) + 1 &&
               qint64(pos.y()) + size.height() <= qint64(area.bottom()) + 1;
    };
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        if (holds(screen->availableGeometry()))
            return pos;
    const QPoint centre(int(qMin<qint64>(INT_MAX, qint64(pos.x()) + size.width() / 2)),
                        int(qMin<qint64>(INT_MAX, qint64(pos.y()) + size.height() / 2)));
    const QScreen* nearest = QGuiApplication::screenAt(centre);
    if (!nearest)
        nearest = QGuiApplication::primaryScreen();
    if (!nearest)
        return pos;
    const QRect area = nearest->availableGeometry();
    return QPoint(qMax(area.left(), qMin(pos.x(), area.right() + 1 - size.width())),
                  qMax(area.top(), qMin(pos.y(), area.bottom() + 1 - size.height())));
}

}  // namespace

void restore_window_geometry(QWidget* window, QSettings* settings)
{
    const QVariant size = settings->value(QStringLiteral("mainwindow/size"));
    if (!size.isNull())
        window->resize(size.toSize());
    const QVariant pos = settings->value(QStringLiteral("mainwindow/pos"));
    const QPoint wanted = pos.isNull() ? window->pos() : pos.toPoint();
    const QPoint target = onto_a_screen(wanted, window->size().grownBy(frame_of(window)));
    // Without a stored position the window manager places the window.
    if (!pos.isNull() || target != window->pos())
        window->move(target);
    const QVariant fullscreen = settings->value(QStringLiteral("mainwindow/fullscreen"));
    // Written as a bool, which a text store keeps as "true"; an integer (any
    // non-zero value) reads as true too.
    if (!fullscreen.isNull() && fullscreen.toBool())
        window->setWindowState(Qt::WindowMaximized);
}

void save_window_geometry(const QWidget* window, QSettings* settings)
{
    settings->beginGroup(QStringLiteral("mainwindow"));
    settings->setValue(QStringLiteral("size"), window->size());
    settings->setValue(QStringLiteral("pos"), window->pos());
    settings->setValue(QStringLiteral("fullscreen"), window->isFullScreen());
    settings->endGroup();
}
