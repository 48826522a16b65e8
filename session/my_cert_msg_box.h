#pragma once

#include <QObject>
#include <QSemaphore>
#include <QString>

class QEvent;
class QWidget;

// The gateway key question, asked from a worker thread: a message box on the GUI
// thread with Ok (relabelled with `accept_caption`), Cancel (the default) and
// "View certificate", which shows `details` and comes back to the question.
// Create, show(), result(), destroy; one question per object.
class MyCertMsgBox : public QObject {
    Q_OBJECT

public:
    MyCertMsgBox(QWidget* parent, const QString& text, const QString& informative_text,
                 const QString& accept_caption, const QString& details);

    // Worker thread: blocks until the user has answered. Never call it on the GUI thread.
    void show();
    // True only when the user pressed Ok.
    bool result() const;

    bool event(QEvent* event) override;

private:
    bool answer_ = false;
    QSemaphore gate_;  // released by the GUI thread once the answer is stored
    QWidget* parent_window_;
    QString text_;
    QString informative_text_;
    QString accept_caption_;
    QString details_;
};
