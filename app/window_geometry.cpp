#include "window_geometry.h"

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

// A stored position may lie on a monitor that is gone, or be damaged: move
// the window onto the screen nearest to it, whole where it fits.
void bring_onto_a_screen(QWidget* window)
{
    // The position is the frame's; before the window is shown its frame is not
    // known, so allow for a common one.
    QMargins frame(8, 32, 8, 8);
    if (window->windowHandle())
        frame = QMargins(window->geometry().left() - window->frameGeometry().left(),
                         window->geometry().top() - window->frameGeometry().top(),
                         window->frameGeometry().right() - window->geometry().right(),
                         window->frameGeometry().bottom() - window->geometry().bottom());
    const QRect wanted(window->pos(), window->size().grownBy(frame));
    // In 64 bits: near the largest coordinate the far edge wraps around, and
    // QRect::contains() would take such a window for one on the screen.
    const auto holds = [&wanted](const QRect& area) {
        return wanted.left() >= area.left() && wanted.top() >= area.top()
               && qint64(wanted.left()) + wanted.width() <= qint64(area.right()) + 1
               && qint64(wanted.top()) + wanted.height() <= qint64(area.bottom()) + 1;
    };
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        if (holds(screen->availableGeometry()))
            return;
    const QScreen* nearest = QGuiApplication::screenAt(wanted.center());
    if (!nearest)
        nearest = QGuiApplication::primaryScreen();
    if (!nearest)
        return;
    const QRect area = nearest->availableGeometry();
    const int x = qMax(area.left(), qMin(wanted.left(), area.right() + 1 - wanted.width()));
    const int y = qMax(area.top(), qMin(wanted.top(), area.bottom() + 1 - wanted.height()));
    window->move(x, y);
}

}  // namespace

void restore_window_geometry(QWidget* window, QSettings* settings)
{
    const QVariant size = settings->value(QStringLiteral("mainwindow/size"));
    if (!size.isNull())
        window->resize(size.toSize());
    const QVariant pos = settings->value(QStringLiteral("mainwindow/pos"));
    if (!pos.isNull())
        window->move(pos.toPoint());
    bring_onto_a_screen(window);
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
