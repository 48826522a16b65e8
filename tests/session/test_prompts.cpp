// The cross-thread prompts: asked from a pool thread, shown and answered on the
// GUI thread, the answer carried back.

#include <QFuture>
#include <QTest>
#include <QtConcurrent>

#include "message_box.h"
#include "modal_answerer.h"
#include "my_cert_msg_box.h"
#include "my_input_dialog.h"

class TestPrompts : public QObject {
    Q_OBJECT

private:
    ModalAnswerer* answerer = nullptr;
    QWidget* window = nullptr;
    QFuture<void> worker;

    // Runs `ask` on a pool thread and waits (event loop running) for it to end.
    template <typename Ask>
    void run_on_worker(Ask ask)
    {
        worker = QtConcurrent::run(ask);
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 10000);
    }

    MyCertMsgBox* key_question()
    {
        return new MyCertMsgBox(window, "Is the information below accurate?", "Host: gw\npin-sha256:abc",
                                "The information is accurate", "Subject: CN=gw.lab.test");
    }

private slots:
    void init()
    {
        MessageBox::reset();
        window = new QWidget;
        window->show();
        answerer = new ModalAnswerer;
    }
    void cleanup()
    {
        answerer->dismiss_until([this] { return worker.isFinished(); });
        delete answerer;
        delete window;
    }

    void text_question()
    {
        QFETCH(int, echo);
        QFETCH(bool, confirm);
        if (confirm)
            answerer->answer_input("typed text");
        else
            answerer->reject();
        bool ok = !confirm;
        QString text;
        run_on_worker([&] {
            MyInputDialog prompt(window, "password", "Password:", QLineEdit::EchoMode(echo));
            prompt.show();
            ok = prompt.result(text);
        });
        QVERIFY(worker.isFinished());
        QCOMPARE(ok, confirm);
        if (confirm)
            QCOMPARE(text, QString("typed text"));
        QCOMPARE(answerer->seen.size(), 1);
        QCOMPARE(answerer->seen[0].kind, QString("input"));
        QCOMPARE(answerer->seen[0].title, QString("password"));
        QCOMPARE(answerer->seen[0].label, QString("Password:"));
        QCOMPARE(int(answerer->seen[0].echo), echo);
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
        answerer->answer_input(answer);
        bool ok = false;
        QString text;
        run_on_worker([&] {
            MyInputDialog prompt(window, "group_list", "Group:", QStringList{"Staff", "Guest access"});
            prompt.show();
            ok = prompt.result(text);
        });
        QVERIFY(worker.isFinished());
        QVERIFY(ok);
        QCOMPARE(text, answer);
        QCOMPARE(answerer->seen[0].items, QStringList({"Staff", "Guest access"}));
    }
    void list_question_returns_chosen_or_typed_text_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("an entry") << "Guest access";
        QTest::newRow("typed instead") << "Somewhere else";
    }

    void key_question_shows_details_on_request_and_accepts_with_ok()
    {
        answerer->click(QMessageBox::Help);
        answerer->click(QMessageBox::Ok);  // the details box
        answerer->click(QMessageBox::Help);
        answerer->click(QMessageBox::Ok);  // the details box again
        answerer->click(QMessageBox::Ok);  // the question
        bool accepted = false;
        run_on_worker([&] {
            std::unique_ptr<MyCertMsgBox> prompt(key_question());
            prompt->show();
            accepted = prompt->result();
        });
        QVERIFY(worker.isFinished());
        QVERIFY(accepted);
        QCOMPARE(answerer->seen.size(), 5);
        const auto& question = answerer->seen[0];
        QCOMPARE(question.label, QString("Is the information below accurate?"));
        QCOMPARE(question.informative, QString("Host: gw\npin-sha256:abc"));
        QCOMPARE(question.ok_text, QString("The information is accurate"));
        QCOMPARE(question.help_text, QString("View certificate"));
        QVERIFY(question.cancel_is_default);
        for (int i : {1, 3}) {
            QCOMPARE(answerer->seen[i].label, QString("Subject: CN=gw.lab.test"));
            QCOMPARE(answerer->seen[i].format, Qt::PlainText);
        }
        QCOMPARE(answerer->seen[4].label, question.label);
    }

    void key_question_refused_by_escape_or_cancel()
    {
        QFETCH(bool, escape);
        if (escape)
            answerer->then([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        else
            answerer->click(QMessageBox::Cancel);
        bool accepted = true;
        run_on_worker([&] {
            std::unique_ptr<MyCertMsgBox> prompt(key_question());
            prompt->show();
            accepted = prompt->result();
        });
        QVERIFY(worker.isFinished());
        QVERIFY(!accepted);
        QCOMPARE(answerer->seen.size(), 1);
    }
    void key_question_refused_by_escape_or_cancel_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("cancel") << false;
    }

    void questions_from_one_worker_come_one_at_a_time()
    {
        answerer->answer_input("first");
        answerer->answer_input("second");
        QStringList answers;
        run_on_worker([&] {
            for (const char* title : {"one", "two"}) {
                MyInputDialog prompt(window, title, "Answer:", QLineEdit::Normal);
                prompt.show();
                QString text;
                prompt.result(text);
                answers.append(text);
            }
        });
        QVERIFY(worker.isFinished());
        QCOMPARE(answers, QStringList({"first", "second"}));
        QCOMPARE(answerer->seen.size(), 2);
        QCOMPARE(answerer->seen[1].title, QString("two"));
    }
};

QTEST_MAIN(TestPrompts)
#include "test_prompts.moc"
