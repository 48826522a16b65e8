// The cross-thread prompts: asked from a pool thread, shown and answered on the
// GUI thread, the answer carried back.

#include <QDialogButtonBox>
#include <QFuture>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QtConcurrent>

#include "dialogs/message_box.h"
#include "session/my_cert_msg_box.h"
#include "session/my_input_dialog.h"
#include "tests/support/modal_answerer.h"

// A test queues its answers in answerer_ first, then starts the prompt on a pool thread through
// run_on_worker(), whose waiting keeps the GUI thread's event loop turning so that the dialog can
// appear and be answered there. Afterwards it checks the value the worker received and what the
// answerer saw.
class TestPrompts : public QObject {
    Q_OBJECT

private:
    ModalAnswerer* answerer_ = nullptr;
    QWidget* window_ = nullptr;
    // Kept as a member so that cleanup() can still wait for the worker when a test has left early.
    QFuture<void> worker_;

    // Runs `ask` on a pool thread and waits (event loop running) for it to end.
    template <typename Ask>
    void run_on_worker(Ask ask)
    {
        // The callers' lambdas capture local variables by reference, so the calling test must not
        // return while the worker still runs.
        worker_ = QtConcurrent::run(ask);
        // Polling with events processed is essential: a plain blocking wait would stop the GUI
        // thread, the dialog could not come up, and the worker would wait for its answer. On a
        // timeout the macro returns from this helper alone, which is why callers check
        // isFinished() again themselves.
        QTRY_VERIFY_WITH_TIMEOUT(worker_.isFinished(), 10000);
    }

    // The caller owns the returned object. Called inside a worker lambda, it creates the box on
    // the pool thread, though its parent window lives on the GUI thread.
    MyCertMsgBox* key_question(const QString& details = "Subject: CN=gw.lab.test")
    {
        return new MyCertMsgBox(window_, "Is the information below accurate?", "Host: gw\npin-sha256:abc",
                                "The information is accurate", details);
    }

    // What the certificate details window showed when it came up.
    struct DetailsSeen {
        QString text;
        QRect frame;   // the window, in screen coordinates
        QRect screen;  // the screen's free area
        // The flags start as false, so a missing button or text view fails the test's checks
        // instead of passing unnoticed.
        bool ok_reachable = false;
        bool scrolls = false;
        bool read_only = false;
    };
    // Closes the details window with its Ok button, noting what it showed.
    void close_details_with_ok(QList<DetailsSeen>* seen)
    {
        // The handler runs later, when the window comes up, so the list behind `seen` has to live
        // until the worker has finished.
        answerer_->then([seen](QWidget* w) {
            DetailsSeen d;
            auto* view = w->findChild<QPlainTextEdit*>();
            auto* buttons = w->findChild<QDialogButtonBox*>();
            QPushButton* ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
            // frameGeometry() includes the title bar and borders, which have to fit on the screen
            // too.
            d.frame = w->frameGeometry();
            d.screen = w->screen()->availableGeometry();
            if (view) {
                d.text = view->toPlainText();
                d.read_only = view->isReadOnly();
                // A scroll bar whose maximum is above 0 has somewhere to go, which means the text
                // is larger than the view.
                d.scrolls = view->verticalScrollBar()->maximum() > 0;
            }
            if (ok) {
                // The button's position is relative to its parent, while the screen's area is in
                // global coordinates, so it is mapped before the two are compared. The whole
                // button has to lie inside.
                const QRect button(ok->mapToGlobal(QPoint(0, 0)), ok->size());
                d.ok_reachable = ok->isVisible() && d.screen.contains(button);
            }
            // Noted before the click, since the click closes the window.
            seen->append(d);
            if (ok)
                ok->click();
        });
    }

private slots:
    void init()
    {
        MessageBox::reset();
        window_ = new QWidget;
        window_->show();
        answerer_ = new ModalAnswerer;
    }
    void cleanup()
    {
        // After a failed check the worker may still be waiting for an answer. Dialogs are
        // dismissed until it ends, and only then are the answerer and the window it uses deleted.
        // With no worker started the future counts as finished, so this does not wait.
        answerer_->dismiss_until([this] { return worker_.isFinished(); });
        delete answerer_;
        delete window_;
    }

    void text_question()
    {
        // The echo mode travels as a plain int, a type the data table knows without registration,
        // and is cast back where the dialog is made.
        QFETCH(int, echo);
        QFETCH(bool, confirm);
        if (confirm)
            answerer_->answer_input("typed text");
        else
            answerer_->reject();
        // Starts as the opposite of the expected result, so the check fails if result() does not
        // deliver a value.
        bool ok = !confirm;
        QString text;
        run_on_worker([&] {
            MyInputDialog prompt(window_, "password", "Password:", QLineEdit::EchoMode(echo));
            prompt.show();
            ok = prompt.result(text);
        });
        // Guards the lines below: if the wait timed out, the worker could still be writing to `ok`
        // and `text`.
        QVERIFY(worker_.isFinished());
        QCOMPARE(ok, confirm);
        if (confirm)
            QCOMPARE(text, QString("typed text"));
        QCOMPARE(answerer_->seen.size(), 1);
        QCOMPARE(answerer_->seen[0].kind, QString("input"));
        QCOMPARE(answerer_->seen[0].title, QString("password"));
        QCOMPARE(answerer_->seen[0].label, QString("Password:"));
        QCOMPARE(int(answerer_->seen[0].echo), echo);
    }
    void text_question_data()
    {
        QTest::addColumn<int>("echo");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("hidden, confirmed") << int(QLineEdit::Password) << true;
        QTest::newRow("plain, cancelled") << int(QLineEdit::Normal) << false;
    }

    void list_question_returns_chosen_or_typed_text()
    {
        QFETCH(QString, answer);
        // One row answers with an entry of the list and the other with a text that is not in it,
        // so the prompt has to accept free input as well as a choice.
        answerer_->answer_input(answer);
        bool ok = false;
        QString text;
        run_on_worker([&] {
            MyInputDialog prompt(window_, "group_list", "Group:", QStringList{"Staff", "Guest access"});
            prompt.show();
            ok = prompt.result(text);
        });
        QVERIFY(worker_.isFinished());
        QVERIFY(ok);
        QCOMPARE(text, answer);
        // The entries must reach the dialog in the order given.
        QCOMPARE(answerer_->seen[0].items, QStringList({"Staff", "Guest access"}));
    }
    void list_question_returns_chosen_or_typed_text_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("an entry") << "Guest access";
        QTest::newRow("typed instead") << "Somewhere else";
    }

    void key_question_shows_details_on_request_and_accepts_with_ok()
    {
        QList<DetailsSeen> details;
        // The answers are queued in the order the dialogs appear: question, details, question,
        // details, question. Help opens the details and leads back to the question, so it can be
        // used more than once, and the last Ok is the one that accepts.
        answerer_->click(QMessageBox::Help);
        close_details_with_ok(&details);
        answerer_->click(QMessageBox::Help);
        close_details_with_ok(&details);
        answerer_->click(QMessageBox::Ok);  // the question
        bool accepted = false;
        run_on_worker([&] {
            std::unique_ptr<MyCertMsgBox> prompt(key_question());
            prompt->show();
            accepted = prompt->result();
        });
        QVERIFY(worker_.isFinished());
        QVERIFY(accepted);
        // Three appearances of the question and two of the details window.
        QCOMPARE(answerer_->seen.size(), 5);
        const auto& question = answerer_->seen[0];
        QCOMPARE(question.label, QString("Is the information below accurate?"));
        QCOMPARE(question.informative, QString("Host: gw\npin-sha256:abc"));
        QCOMPARE(question.ok_text, QString("The information is accurate"));
        QCOMPARE(question.help_text, QString("View certificate"));
        // With Cancel as the default button, a careless Enter does not accept a key.
        QVERIFY(question.cancel_is_default);
        QCOMPARE(details.size(), 2);
        for (const DetailsSeen& d : details) {
            QCOMPARE(d.text, QString("Subject: CN=gw.lab.test"));
            QVERIFY(d.read_only);
        }
        // Index 4 is the third appearance of the question, which must be the same one after two
        // looks at the details.
        QCOMPARE(answerer_->seen[4].label, question.label);
    }

    // Details far larger than any screen: the window stays on the screen, the
    // text scrolls, and Ok can be pressed.
    void long_certificate_details_fit_the_screen()
    {
        // 3000 lines of more than 400 characters each make over 1.2 million characters, too much
        // in both directions for a window that grows with its text.
        QStringList lines;
        for (int i = 0; i < 3000; ++i)
            lines.append(QString("Line %1: ").arg(i) + QString(400, QChar('x')));
        QList<DetailsSeen> details;
        answerer_->click(QMessageBox::Help);
        close_details_with_ok(&details);
        // Closing the details returns to the question, which needs an answer of its own before the
        // worker can end.
        answerer_->click(QMessageBox::Cancel);
        run_on_worker([&] {
            std::unique_ptr<MyCertMsgBox> prompt(key_question(lines.join('\n')));
            prompt->show();
        });
        QCOMPARE(details.size(), 1);
        const DetailsSeen& d = details[0];
        // Compares the full window frame with the free screen area and, on failure, prints both
        // sizes, since these depend on the machine.
        QVERIFY2(d.screen.contains(d.frame), qPrintable(QString("window %1,%2 %3x%4 on a screen of %5x%6")
                                                            .arg(d.frame.x())
                                                            .arg(d.frame.y())
                                                            .arg(d.frame.width())
                                                            .arg(d.frame.height())
                                                            .arg(d.screen.width())
                                                            .arg(d.screen.height())));
        QVERIFY(d.ok_reachable);
        QVERIFY(d.scrolls);
        // Fitting the screen must not be achieved by cutting the text.
        QCOMPARE(d.text, lines.join('\n'));
    }

    void key_question_refused_by_escape_or_cancel()
    {
        QFETCH(bool, escape);
        // Escape goes to the dialog as a key press, not as a button click, so the dialog's own
        // handling of the key is tested.
        if (escape)
            answerer_->then([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        else
            answerer_->click(QMessageBox::Cancel);
        // Starts as true, so that the refusal has to come from result().
        bool accepted = true;
        run_on_worker([&] {
            std::unique_ptr<MyCertMsgBox> prompt(key_question());
            prompt->show();
            accepted = prompt->result();
        });
        QVERIFY(worker_.isFinished());
        QVERIFY(!accepted);
        QCOMPARE(answerer_->seen.size(), 1);
    }
    void key_question_refused_by_escape_or_cancel_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("cancel") << false;
    }

    void questions_from_one_worker_come_one_at_a_time()
    {
        answerer_->answer_input("first");
        answerer_->answer_input("second");
        QStringList answers;
        run_on_worker([&] {
            // The second prompt is created after result() of the first has returned, so the
            // answers must arrive in the order they were queued and neither may be lost or
            // swapped.
            for (const char* title : {"one", "two"}) {
                MyInputDialog prompt(window_, title, "Answer:", QLineEdit::Normal);
                prompt.show();
                QString text;
                prompt.result(text);
                answers.append(text);
            }
        });
        QVERIFY(worker_.isFinished());
        QCOMPARE(answers, QStringList({"first", "second"}));
        QCOMPARE(answerer_->seen.size(), 2);
        QCOMPARE(answerer_->seen[1].title, QString("two"));
    }

    // Events other than the question go to QObject's own handling: a deferred
    // delete is carried out, and no dialog comes up.
    void other_events_are_passed_on()
    {
        QFETCH(QString, kind);
        // Made on the GUI thread and not shown, so that the deletion is the event of interest. The
        // casts give both branches of the conditional a common type.
        QObject* request =
            kind == "input" ? static_cast<QObject*>(new MyInputDialog(window_, "t", "l", QLineEdit::Normal))
                            : static_cast<QObject*>(key_question());
        QCOMPARE(request->metaObject()->className(), kind == "input" ? "MyInputDialog" : "MyCertMsgBox");
        QPointer<QObject> alive(request);
        request->deleteLater();
        // A deferred delete is normally left for the event loop to carry out. Sending this event
        // type explicitly runs it now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // QPointer becomes null when its object is destroyed, so this shows that the delete event
        // reached QObject's handling and was not swallowed.
        QVERIFY(alive.isNull());
        QVERIFY(answerer_->seen.isEmpty());
    }
    void other_events_are_passed_on_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("input") << "input";
        QTest::newRow("key") << "key";
    }
};

// Real dialogs are shown, so this needs the variant that creates a full widget application.
QTEST_MAIN(TestPrompts)
#include "test_prompts.moc"
