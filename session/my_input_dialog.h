#pragma once

#include <QLineEdit>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QStringList>

class QEvent;
class QWidget;

// One question for the user, asked from a worker thread: a line of text or a
// choice from a list, shown by QInputDialog on the GUI thread while the worker
// waits in show(). Create, show(), result(), destroy; one question per object.
class MyInputDialog : public QObject {
    Q_OBJECT

public:
    MyInputDialog(QWidget* parent, const QString& title, const QString& label, QLineEdit::EchoMode echo);
    MyInputDialog(QWidget* parent, const QString& title, const QString& label, const QStringList& items);

    // Worker thread: blocks until the user has answered. Never call it on the GUI thread.
    void show();
    // The answer; false when the user cancelled (then `text` means nothing).
    bool result(QString& text);

    bool event(QEvent* event) override;

private:
    QString answer_text_;
    bool answer_ = false;
    QSemaphore gate_;  // released by the GUI thread once the answer is stored
    bool list_mode_;
    QWidget* parent_window_;
    QString title_;
    QString label_;
    QStringList items_;
    QLineEdit::EchoMode echo_mode_;
};
