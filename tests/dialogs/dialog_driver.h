#pragma once

// Helpers for tests that drive the real dialogs.

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QMap>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <functional>

// The child called `name`; aborts the test program when there is none, since
// every later step would only fail less clearly.
template <class T>
T* child(QWidget* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s of the expected kind", name);
    return found;
}

inline void click_standard_button(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    child<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
}

// Every key of the store with its value, to see whether a dialog wrote anything.
inline QMap<QString, QVariant> snapshot(QSettings& settings)
{
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// Acts on the next modal dialog once it runs (polling every 10 ms), for code
// under test that blocks in exec(). `done()` tells whether it was reached
// within the time limit; after that the driver gives up and stays idle.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget*)> act, int limit_ms = 10000) : act_(std::move(act))
    {
        clock_.start();
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, limit_ms] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                timer_.stop();
                done_ = true;
                act_(modal);
            } else if (clock_.elapsed() > limit_ms) {
                timer_.stop();
            }
        });
        timer_.start();
    }
    bool done() const { return done_; }

private:
    std::function<void(QWidget*)> act_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool done_ = false;
};
