#pragma once

#include <functional>

class QEvent;
class QObject;
class QSemaphore;

// The worker's half of a cross-thread question: moves `request` to the GUI
// thread, posts it the request event (QEvent::User) and waits until the GUI
// thread's event() has stored the answer and released `gate`. Must not be
// called on the GUI thread, which would wait for an event it can never handle.
void post_question(QObject* request, QSemaphore& gate);

// True for the request event that post_question() posts; a request's
// event() hands every other event to QObject::event().
bool is_question(const QEvent* event);

// The GUI thread's half, called from the request's event() for the request
// event: stores in `answer` what `ask` returns (it shows the question and
// keeps any other part of the answer itself), or false without asking while
// questions are refused; then releases `gate`, after which the worker may
// destroy the request. Returns what event() returns: true for a refused
// question, else the answer.
bool answer_question(QSemaphore& gate, bool& answer, const std::function<bool()>& ask);

// While the window is going away (refused true), every question is answered
// as cancelled without being shown, and answer_pending_questions() (GUI
// thread) answers those already posted, so that a worker waiting for an
// answer can end.
void set_questions_refused(bool refused);
void answer_pending_questions();
