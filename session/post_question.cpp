#include "post_question.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSemaphore>
#include <QThread>

void post_question(QObject* request, QSemaphore& gate)
{
    Q_ASSERT(QThread::currentThread() != QCoreApplication::instance()->thread());
    request->moveToThread(QCoreApplication::instance()->thread());
    QCoreApplication::postEvent(request, new QEvent(QEvent::User), Qt::NormalEventPriority);
    gate.acquire();
}
