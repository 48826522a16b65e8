#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>

class QObject;
class QWidget;

// The windows a session worker may still reach. A window is attached when a
// session is created for it and detached by its destructor. Everything the
// worker does to a window (log lines, signals, the connection texts, questions)
// goes through here, so a worker that outlives its window never touches it:
// what it sends afterwards is dropped and what it asks is answered "cancelled".
namespace live_windows {

void attach(QWidget* window);
// GUI thread. Also answers every question still queued for this window.
void detach(QWidget* window);

QMutex& lock();
bool is_attached(QWidget* window);  // caller holds lock(); a null window is always there

// Runs `action` while `window` is attached, holding the lock so that the
// window cannot go away meanwhile. `action` must not wait for the GUI thread.
template <typename Action>
bool with(QWidget* window, Action action)
{
    QMutexLocker locker(&lock());
    if (!is_attached(window))
        return false;
    action();
    return true;
}

}  // namespace live_windows

// The handshake of one question from a worker thread to the GUI thread. The
// worker moves the request object to the GUI thread, posts the request event
// to it and waits; the GUI thread takes the question in the request's event(),
// shows the dialog and opens the gate, its last access to the request.
class PromptGate {
public:
    // Worker thread. False when the question was never shown: the window was
    // gone already, or went away before the GUI thread took the question.
    bool post_and_wait(QObject* request, QWidget* window);

    // GUI thread, in the request's event(): true when the dialog should run now.
    bool take();
    // GUI thread: the answer is stored; the worker may destroy the request at once.
    void open();

private:
    friend void live_windows::detach(QWidget* window);
    enum class State { Idle, Posted, Taken, Abandoned };

    QSemaphore answered;
    State state = State::Idle;
    QObject* request = nullptr;
    QWidget* window = nullptr;
};
