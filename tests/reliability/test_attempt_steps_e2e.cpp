// Disconnect pressed at each step of an attempt, through the real main window
// in the gateway lab: right after connect, while a login prompt or the
// question about the gateway's key is open (and answered after the press),
// while the routing script runs, and right after Connected. The window is
// disconnected at once, the attempt ends by itself without asking or
// retrying, a tunnel that came up is taken down by the routing script, and
// the next connect works. Also: connect pressed again at once, the sockets
// of many failed attempts, and questions read for a long time.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include "tests/support/lab_window.h"

using namespace lab_window;

namespace {

constexpr int hung_ms = 90000;

// What each open socket and pipe refers to. (Threads of the pool that
// runs the sessions come and go with an eventfd each: not counted.)
QStringList open_sockets()
{
    QStringList targets;
    for (const QString& fd :
         QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString target = QFile::symLinkTarget("/proc/self/fd/" + fd);
        if (target.contains("socket:") || target.contains("pipe:"))
            targets.append(target);
    }
    return targets;
}

}  // namespace

class TestAttemptStepsE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<LabWindow> lw_;

    int disconnected_lines()
    {
        return lw_->window->log_lines().filter(QRegularExpression(" Disconnected$")).size();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(start_lab_program(), "run through e2e-in-lab");
        qputenv("HALVEX_TEST_SCRIPT_TRACE", script_trace_path().toLocal8Bit());
    }
    void init()
    {
        QFile::remove(script_trace_path());
        lw_ = std::make_unique<LabWindow>();
    }
    void cleanup()
    {
        qunsetenv("HALVEX_TEST_SCRIPT_DELAY");
        lw_.reset();
    }

    void disconnect_at_each_step_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("right after connect") << "start";
        QTest::newRow("login prompt open, answered after") << "prompt";
        QTest::newRow("key question open, accepted after") << "key";
        QTest::newRow("routing script running") << "script";
        QTest::newRow("right after Connected") << "connected";
    }
    void disconnect_at_each_step()
    {
        QFETCH(QString, step);
        lw_->save_password_profile("Steps", env("LAB_PASSWORD"));
        {
            ServerProfile p(lw_->settings.get());
            p.load("Steps");
            if (step == "prompt")
                p.set_batch_mode(false);
            if (step == "key")
                p.clear_server_hash();
            p.save();
        }
        if (step == "script")
            qputenv("HALVEX_TEST_SCRIPT_DELAY", "4");
        bool pressed = false;
        int questions_at_press = -1;
        auto press = [&] {
            questions_at_press = lw_->answerer->seen.size();
            lw_->press_disconnect();
            QCoreApplication::sendPostedEvents();
            pressed = true;
        };
        lw_->answerer->otherwise([&](QWidget* w) {
            if (!pressed && (step == "prompt" || step == "key"))
                press();
            if (auto* d = qobject_cast<QInputDialog*>(w)) {
                d->setTextValue(d->windowTitle() == "group_list" ? env("LAB_GROUP") : env("LAB_PASSWORD"));
                return d->accept();
            }
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    return ok->click();
                box->reject();
            }
        });
        lw_->press_connect("Steps");
        QElapsedTimer clock;
        clock.start();
        // As soon as the button can be pressed (Connecting has arrived).
        if (step == "start") {
            LabWindow::wait_until([&] { return lw_->widget<QPushButton>("disconnectBtn")->isEnabled(); },
                                  30000);
            press();
        }
        if (step == "script")
            LabWindow::wait_until(
                [] { return !script_calls().filter(QRegularExpression("^connect ")).isEmpty(); }, 30000);
        if (step == "connected")
            LabWindow::wait_until([&] { return lw_->light_is("green"); }, 30000);
        if (step == "script" || step == "connected")
            press();
        LabWindow::wait_until([&] { return pressed; }, 30000);
        VERIFY_OR_REPORT(pressed, "the step was not reached");
        VERIFY_OR_REPORT(lw_->light_is("red"), "not disconnected at once");

        bool turned_green = false;
        const bool ended = LabWindow::wait_until(
            [&] {
                turned_green = turned_green || lw_->light_is("green");
                return !lw_->session_running();
            },
            hung_ms);
        QTest::qWait(300);
        const QStringList calls = script_calls();
        qInfo("%s: attempt ended %lld ms after connect; script calls: %s", qPrintable(step), clock.elapsed(),
              qPrintable(calls.join(", ")));
        VERIFY_OR_REPORT(ended, "the attempt outlived the disconnect");
        VERIFY_OR_REPORT(!turned_green, "connected after the disconnect");
        VERIFY_OR_REPORT(lw_->light_is("red"), "not disconnected in the end");
        VERIFY_OR_REPORT(disconnected_lines() == 1, "not one Disconnected");
        VERIFY_OR_REPORT(!lw_->logged(batch_retry_line), "retried after the disconnect");
        VERIFY_OR_REPORT(!lw_->logged("connecting again"), "retried after the disconnect");
        VERIFY_OR_REPORT(lw_->answerer->seen.size() == questions_at_press, "asked after the disconnect");
        VERIFY_OR_REPORT(calls.filter("attempt-reconnect").isEmpty(),
                         "the tunnel was reconnected after the disconnect");
        if (!calls.filter(QRegularExpression("^connect ")).isEmpty())
            VERIFY_OR_REPORT(calls.last().startsWith("disconnect "), "the tunnel was not taken down");
        QVERIFY(lw_->widget<QPushButton>("connectBtn")->isEnabled());
        QCOMPARE(leftover_temp_files(), QStringList());
        qunsetenv("HALVEX_TEST_SCRIPT_DELAY");
        VERIFY_OR_REPORT(lw_->good_gateway_connects(), "the lab's gateway did not connect");
    }

    // Connect pressed again right after disconnect: told to wait, or
    // connected; never two sessions, and the window ends up connected.
    void connect_again_at_once()
    {
        lw_->save_password_profile("Good", env("LAB_PASSWORD"));
        VERIFY_OR_REPORT(lw_->connect_and_wait("Good"), "not connected");
        lw_->press_disconnect();
        lw_->press_connect("Good");
        const bool connected = LabWindow::wait_until([&] { return lw_->light_is("green"); }, 5000);
        if (!connected) {
            VERIFY_OR_REPORT(LabWindow::wait_until([&] { return !lw_->session_running(); }, 30000),
                             "never ended");
            VERIFY_OR_REPORT(lw_->connect_and_wait("Good"), "not connected the second time");
        }
        lw_->press_disconnect();
        QVERIFY(lw_->wait_session_end(30000));
        QCOMPARE(script_calls().filter(QRegularExpression("^connect ")).size(),
                 script_calls().filter(QRegularExpression("^disconnect ")).size());
    }

    // Failed and cancelled attempts give back every socket they opened.
    void failed_attempts_keep_no_socket()
    {
        lw_->save_password_profile("Closed", env("LAB_PASSWORD"));
        {
            ServerProfile p(lw_->settings.get());
            p.load("Closed");
            p.set_gateway(env("LAB_GATEWAY") + ":4445");
            p.save();
        }
        lw_->save_password_profile("Good", env("LAB_PASSWORD"));
        auto cycle = [&](int i) {
            if (i % 2 == 0) {
                lw_->press_connect("Closed");
            } else {
                lw_->press_connect("Good");
                LabWindow::wait_until([&] { return lw_->widget<QPushButton>("disconnectBtn")->isEnabled(); },
                                      30000);
                QTest::qWait(50 * (i % 5));
                lw_->press_disconnect();
            }
            return LabWindow::wait_until([&] { return !lw_->session_running(); }, 60000);
        };
        QVERIFY(cycle(0) && cycle(1));
        QTest::qWait(500);
        const QStringList before = open_sockets();
        for (int i = 0; i < 20; ++i)
            VERIFY_OR_REPORT(cycle(i), "an attempt did not end");
        QTest::qWait(500);
        const QStringList after = open_sockets();
        QVERIFY2(after.size() == before.size(),
                 qPrintable(QString("before: %1\nafter: %2").arg(before.join(", "), after.join(", "))));
    }

    // Questions read for longer than the gateway is given to answer: the key
    // question for a minute (the attempt goes on, again silently if the
    // gateway gave up meanwhile), or each login prompt for half a minute (the
    // login goes on). Nothing is cut, and nothing is asked twice.
    void question_read_for_a_minute_data()
    {
        QTest::addColumn<bool>("key");
        QTest::addColumn<int>("reading_ms");
        QTest::newRow("key question") << true << 60000;
        QTest::newRow("login prompts") << false << 30000;
    }
    void question_read_for_a_minute()
    {
        QFETCH(bool, key);
        QFETCH(int, reading_ms);
        lw_->save_password_profile("Slow", env("LAB_PASSWORD"));
        {
            ServerProfile p(lw_->settings.get());
            p.load("Slow");
            if (key)
                p.clear_server_hash();
            else
                p.set_batch_mode(false);
            p.save();
        }
        lw_->answerer->otherwise([&](QWidget* w) {
            QTest::qWait(reading_ms);
            if (auto* box = qobject_cast<QMessageBox*>(w))
                return box->button(QMessageBox::Ok)->click();
            if (auto* d = qobject_cast<QInputDialog*>(w)) {
                d->setTextValue(d->windowTitle() == "group_list" ? env("LAB_GROUP") : env("LAB_PASSWORD"));
                d->accept();
            }
        });
        VERIFY_OR_REPORT(lw_->connect_and_wait("Slow", 200000), "not connected after the answer");
        qInfo("%s read for a minute: %s", QTest::currentDataTag(),
              lw_->logged("connecting again") ? "connected again" : "went on");
        QCOMPARE(lw_->answerer->seen.size(), key ? 1 : 2);
        lw_->press_disconnect();
        QVERIFY(lw_->wait_session_end(30000));
    }
};

QTEST_MAIN(TestAttemptStepsE2e)
#include "test_attempt_steps_e2e.moc"
