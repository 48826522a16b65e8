/*
 * Carries a question from a worker to the GUI thread and the answer back, with a semaphore as the
 * only wake-up.
 */
#include "session/post_question.h"

#include <atomic>

#include <QCoreApplication>
#include <QEvent>
#include <QSemaphore>
#include <QThread>

namespace {
std::atomic<bool> refused{false};
}  // namespace

void set_questions_refused(bool value)
{
    refused = value;
}

void answer_pending_questions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::User);
}

void post_question(QObject* request, QSemaphore& gate)
{
    Q_ASSERT(QThread::currentThread() != QCoreApplication::instance()->thread());
    if (refused)
        return;  // the request keeps its answer: cancelled
    // The move must come before the post: the event would otherwise wait in the queue of the
    // worker, which is about to block.
    request->moveToThread(QCoreApplication::instance()->thread());
    QCoreApplication::postEvent(request, new QEvent(QEvent::User), Qt::NormalEventPriority);
    gate.acquire();
}

bool is_question(const QEvent* event)
{
    return event->type() == QEvent::User;
}

bool answer_question(QSemaphore& gate, bool& answer, const std::function<bool()>& ask)
{
    // Catches a question that was posted before refusal began.
    if (refused) {
        answer = false;
        gate.release();
        return true;
    }
    answer = ask();
    // Copied first, because `answer` may be a member of the request.
    const bool answered = answer;
    gate.release();  // the worker may destroy the request from here on
    return answered;
}
