#include "post_question.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSemaphore>
#include <QThread>

#include <atomic>

namespace {
std::atomic<bool> refused{false};
}  // namespace

void set_questions_refused(bool value)
{
    refused = value;
}

bool questions_refused()
{
    return refused;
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
    request->moveToThread(QCoreApplication::instance()->thread());
    QCoreApplication::postEvent(request, new QEvent(QEvent::User), Qt::NormalEventPriority);
    gate.acquire();
}
