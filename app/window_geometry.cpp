#include "window_geometry.h"

#include <QPoint>
#include <QSettings>
#include <QSize>
#include <QWidget>

void restore_window_geometry(QWidget* window, QSettings* settings)
{
    const QVariant size = settings->value(QStringLiteral("mainwindow/size"));
    if (!size.isNull())
        window->resize(size.toSize());
    const QVariant pos = settings->value(QStringLiteral("mainwindow/pos"));
    if (!pos.isNull())
        window->move(pos.toPoint());
    const QVariant fullscreen = settings->value(QStringLiteral("mainwindow/fullscreen"));
    if (!fullscreen.isNull() && fullscreen.toInt() != 0)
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
