#pragma once

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

// Answers modal dialogs as they come up: polls QApplication::activeModalWidget()
// every 10 ms and gives each newly active dialog to the next handler queued.
// A dialog that comes up with no handler queued is recorded and cancelled, so
// a test never hangs on a question it did not expect. The one poller of the
// tests: the dialog tests, the prompt tests and the lab window all use it.
class ModalAnswerer : public QObject {
public:
    // What a dialog showed.
    struct Seen {
        QString kind;  // "input", "box" or "other"
        QString title;
        QString label;  // input label, or box text
        QString informative;
        QStringList items;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        QString ok_text;
        QString help_text;
        bool cancel_is_default = false;
        Qt::TextFormat format = Qt::AutoText;
        bool unexpected = false;
    };
    using Handler = std::function<void(QWidget*)>;

    ModalAnswerer()
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

    void then(Handler handler) { handlers_.append(std::move(handler)); }
    // Answers every dialog that comes up when no queued handler is left.
    void otherwise(Handler handler) { fallback_ = std::move(handler); }

    // Typed (or chosen) text, then Ok.
    void answer_input(const QString& text)
    {
        then([text](QWidget* w) {
            if (auto* d = qobject_cast<QInputDialog*>(w)) {
                d->setTextValue(text);
                d->accept();
            }
        });
    }
    void reject()
    {
        then([](QWidget* w) {
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
        });
    }
    void click(QMessageBox::StandardButton which)
    {
        then([which](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                if (QAbstractButton* b = box->button(which))
                    b->click();
            }
        });
    }

    int pending() const { return handlers_.size(); }

    // Closes whatever dialog is still up until `done` holds (at most `ms`).
    template <typename Done>
    void dismiss_until(Done done, int ms = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) {
            if (QWidget* w = QApplication::activeModalWidget())
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->reject();
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    QList<Seen> seen;

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (w == last_.data())
            return;
        last_ = w;
        if (!w || !w->isVisible())
            return;
        seen.append(describe(w));
        if (handlers_.isEmpty() && fallback_) {
            fallback_(w);
            return;
        }
        if (handlers_.isEmpty()) {
            seen.last().unexpected = true;
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            return;
        }
        Handler handler = handlers_.takeFirst();
        handler(w);
    }

    static Seen describe(QWidget* w)
    {
        Seen s;
        s.title = w->windowTitle();
        if (auto* d = qobject_cast<QInputDialog*>(w)) {
            s.kind = "input";
            s.label = d->labelText();
            s.items = d->comboBoxItems();
            s.echo = d->textEchoMode();
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            s.kind = "box";
            s.label = box->text();
            s.informative = box->informativeText();
            s.format = box->textFormat();
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                s.ok_text = ok->text();
            if (QAbstractButton* help = box->button(QMessageBox::Help))
                s.help_text = help->text();
            s.cancel_is_default =
                box->defaultButton() &&
                static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Cancel);
        } else {
            s.kind = "other";
        }
        return s;
    }

    QTimer timer_;
    QList<Handler> handlers_;
    Handler fallback_;
    QPointer<QWidget> last_;
};
