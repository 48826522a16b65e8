/*
 * Keeps the set of windows that workers may reach and the list of waiting questions, both under
 * one mutex. A worker queues its gate in post_and_wait() and sleeps until the GUI thread either
 * takes and opens the gate or detaches the window. The gate's state records which came first.
 */
#include "live_windows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QSet>
#include <QThread>

namespace {

QSet<QWidget*>& attached()
{
    static QSet<QWidget*> windows;
    return windows;
}

QList<PromptGate*>& waiting()
{
    static QList<PromptGate*> gates;
    return gates;
}

}  // namespace

namespace live_windows {

QMutex& lock()
{
    static QMutex mutex;
    return mutex;
}

bool is_attached(QWidget* window)
{
    return !window || attached().contains(window);
}

void attach(QWidget* window)
{
    QMutexLocker locker(&lock());
    attached().insert(window);
}

void detach(QWidget* window)
{
    QMutexLocker locker(&lock());
    attached().remove(window);
    for (PromptGate* gate : waiting()) {
        // A question already taken is skipped, as open() will release its worker.
        if (gate->window != window || gate->state != PromptGate::State::Posted)
            continue;
        // Still queued on this (the GUI) thread: take the event back so that it
        // never reaches a request the worker is about to destroy.
        QCoreApplication::removePostedEvents(gate->request, QEvent::User);
        gate->state = PromptGate::State::Abandoned;
        gate->answered.release();
    }
}

}  // namespace live_windows

bool PromptGate::post_and_wait(QObject* for_request, QWidget* for_window)
{
    {
        // The check and the queuing share one lock, so detach() cannot run between them and miss
        // this gate.
        QMutexLocker locker(&live_windows::lock());
        if (!live_windows::is_attached(for_window))
            return false;
        request = for_request;
        window = for_window;
        state = State::Posted;
        waiting().append(this);
        request->moveToThread(QCoreApplication::instance()->thread());
        QCoreApplication::postEvent(request, new QEvent(QEvent::User), Qt::NormalEventPriority);
    }
    // Waits with the lock released, since take() and detach() both need it.
    answered.acquire();
    // Taking the lock again also lets detach() finish its walk over the list before this gate is
    // removed.
    QMutexLocker locker(&live_windows::lock());
    waiting().removeOne(this);
    return state == State::Taken;
}

bool PromptGate::take()
{
    QMutexLocker locker(&live_windows::lock());
    if (state != State::Posted)
        return false;
    state = State::Taken;
    return true;
}

void PromptGate::open()
{
    answered.release();
}
