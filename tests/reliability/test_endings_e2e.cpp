// What the status bar says when a session ends, through the real main window
// against the gateway lab: after a failure or a lost connection the session's
// reason, after the user's disconnect only "Disconnected", never the reason of
// an earlier attempt; and disconnect pressed at every step of an attempt, just after a
// statistics request, ends the session and writes into no closed channel.

#include <QStatusBar>
#include <QTest>

#include "tests/support/lab_window.h"

using namespace lab_window;

class TestEndingsE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<LabWindow> lw_;

    QString status() { return lw_->window->statusBar()->currentMessage(); }

    // The attempt on `name` ended by itself; the status bar after it.
    QString status_after_failed_attempt(const QString& name)
    {
        lw_->press_connect(name);
        if (!lw_->wait_session_end(60000))
            return QStringLiteral("(still running)");
        QTest::qWait(100);
        return status();
    }

    // Connected, then the user's disconnect; the status bar after it.
    QString status_after_user_disconnect(const QString& name)
    {
        if (!lw_->connect_and_wait(name))
            return QStringLiteral("(no connection) ") + lw_->log_text();
        lw_->press_disconnect();
        if (!lw_->wait_session_end(60000))
            return QStringLiteral("(still running)");
        QTest::qWait(100);
        return status();
    }

private slots:
    void initTestCase() { QVERIFY2(start_lab_program(), "run through e2e-in-lab"); }
    void init() { lw_ = std::make_unique<LabWindow>(); }
    void cleanup() { lw_.reset(); }

    void the_status_bar_tells_this_attempts_ending()
    {
        lw_->save_password_profile("Good", env("LAB_PASSWORD"));
        {
            std::unique_ptr<ServerProfile> closed_port = lw_->new_profile("Closed port");
            closed_port->set_gateway(env("LAB_GATEWAY") + ":1");
            closed_port->save();
        }

        const QString failed = status_after_failed_attempt("Closed port");
        QVERIFY2(failed.startsWith("Disconnected: ") && failed.size() > 14, qPrintable(failed));

        QCOMPARE(status_after_user_disconnect("Good"), QStringLiteral("Disconnected"));
        QCOMPARE(status_after_failed_attempt("Closed port"), failed);
        QCOMPARE(status_after_user_disconnect("Good"), QStringLiteral("Disconnected"));
    }

    // The user cancels the login prompt: that is no failure to report.
    void a_cancelled_login_is_no_failure()
    {
        {
            std::unique_ptr<ServerProfile> p = lw_->new_profile("Ask");
            p->set_username(env("LAB_USER"));
            p->set_group_name(env("LAB_GROUP"));
            p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
            p->save();
        }
        // No answer for the password prompt: it is cancelled.
        lw_->inputs = {{"group_list", env("LAB_GROUP")}};
        QCOMPARE(status_after_failed_attempt("Ask"), QStringLiteral("Disconnected"));
        QVERIFY2(!lw_->answerer->seen.isEmpty(), "no prompt was shown");
    }

    // The gateway goes away while connected: once the library gives up, the
    // status bar says the connection was lost, not only "Disconnected".
    void the_status_bar_tells_a_lost_connection()
    {
        lw_->save_password_profile("Good", env("LAB_PASSWORD"));
        QVERIFY2(lw_->connect_and_wait("Good"), qPrintable(lw_->log_text()));
        QString out;
        QVERIFY2(lab({"kill"}, &out), qPrintable(out));
        // The library tries to reconnect for about 30 s.
        const bool ended = lw_->wait_session_end(75000);
        lab({"restart"});
        if (!ended)
            QFAIL(qPrintable(lw_->failure_log("the session outlived the library's reconnect time")));
        QTest::qWait(100);
        const QString after = status();
        QVERIFY2(after.startsWith("Disconnected: ") && after.size() > 14, qPrintable(after));
    }

    // A profile that minimizes on connect: once the user has pressed
    // disconnect, a tunnel that comes up all the same must not minimize the
    // window nor report the connection.
    void disconnect_before_the_tunnel_is_up_does_not_minimize()
    {
        {
            std::unique_ptr<ServerProfile> p = lw_->new_profile("Minimize");
            p->set_username(env("LAB_USER"));
            p->set_batch_mode(true);
            p->set_password(env("LAB_PASSWORD"));
            p->set_group_name(env("LAB_GROUP"));
            p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
            p->set_minimize_on_connect(true);
            p->save();
        }
        for (int delay : {0, 1, 5, 20}) {
            const int from = lw_->window->log_lines().size();
            lw_->press_connect("Minimize");
            QVERIFY(LabWindow::wait_until(
                [&] { return lw_->widget<QPushButton>("disconnectBtn")->isEnabled(); }, 5000));
            QTest::qWait(delay);
            lw_->press_disconnect();
            bool went_green = false;
            const bool ended = LabWindow::wait_until(
                [&] {
                    went_green = went_green || lw_->light_is("green");
                    return !lw_->session_running() && lw_->light_is("red");
                },
                60000);
            if (!ended)
                QFAIL(qPrintable(lw_->failure_log(QString("delay %1").arg(delay))));
            QTest::qWait(100);
            const QStringList lines = lw_->window->log_lines().mid(from);
            QVERIFY2(!lw_->window->isMinimized(),
                     qPrintable(QString("delay %1: %2").arg(delay).arg(lines.join('\n'))));
            QVERIFY2(!went_green, qPrintable(QString("delay %1").arg(delay)));
            lw_->window->showNormal();
        }
    }

    // Disconnect pressed a little later each time, from as soon as it can be
    // pressed to after the tunnel is up, with a statistics request just
    // before the press.
    void disconnect_at_every_step()
    {
        lw_->save_password_profile("Good", env("LAB_PASSWORD"));
        MainWindowProbe probe(lw_->window.get());
        for (int delay : {0, 1, 5, 20, 50, 100, 200, 300, 500, 800, 1200, 2000}) {
            const int from = lw_->window->log_lines().size();
            lw_->press_connect("Good");
            // The button is on once Connecting has arrived.
            QVERIFY(LabWindow::wait_until(
                [&] { return lw_->widget<QPushButton>("disconnectBtn")->isEnabled(); }, 5000));
            QTest::qWait(delay);
            probe.request_update_stats();
            lw_->press_disconnect();
            if (!lw_->wait_session_end(60000))
                QFAIL(qPrintable(lw_->failure_log(QString("delay %1").arg(delay))));
            QTest::qWait(100);
            const QStringList lines = lw_->window->log_lines().mid(from);
            qInfo("delay %d ms: %s", delay, qPrintable(lines.join(" | ")));
            QVERIFY2(lines.filter("IPC error").isEmpty(), qPrintable(lines.join('\n')));
            QCOMPARE(status(), QStringLiteral("Disconnected"));
            QVERIFY(!probe.command_channel());
        }
        QVERIFY2(lw_->connect_and_wait("Good"), qPrintable(lw_->log_text()));
    }
};

QTEST_MAIN(TestEndingsE2e)
#include "test_endings_e2e.moc"
