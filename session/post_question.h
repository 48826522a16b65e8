#pragma once

class QObject;
class QSemaphore;

// The worker's half of a cross-thread question: moves `request` to the GUI
// thread, posts it the request event (QEvent::User) and waits until the GUI
// thread's event() has stored the answer and released `gate`. Must not be
// called on the GUI thread, which would wait for an event it can never handle.
void post_question(QObject* request, QSemaphore& gate);

// While the window is going away (refused true), every question is answered
// as cancelled without being shown, and answer_pending_questions() (GUI
// thread) answers those already posted, so that a worker waiting for an
// answer can end.
void set_questions_refused(bool refused);
bool questions_refused();
void answer_pending_questions();
