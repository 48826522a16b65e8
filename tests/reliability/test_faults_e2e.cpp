// Faults while connected, through the real main window against the gateway
// lab: the gateway killed (the library gives up: Disconnected with its reason
// in the log), frozen and thawed (SIGSTOP, SIGCONT) and the link cut and
// restored at the gateway (nftables), after which the session reconnects by
// itself; and for each, the user pressing disconnect during the outage, early
// and while the library reconnects, which must end the session. Nothing may
// take longer than the library's own reconnect time. Each case prints what
// happened and how long it took.

#include <QElapsedTimer>
#include <QTest>

#include "tests/support/lab_window.h"

using namespace lab_window;

namespace {

// The library's reconnect gives up about 30 s after the gateway vanished
// (attempts at +0, +10, +30 s); a stalled handshake holds a cancel for up to
// about 40 s. Beyond these bounds the window counts as hung.
constexpr int reconnect_give_up_ms = 75000;
constexpr int stalled_cancel_ms = 60000;

struct Fault {
    const char* start;  // lab helper that starts the outage
    const char* end;    // lab helper that ends it ("" for none)
};

}  // namespace

class TestFaultsE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<LabWindow> lw_;

    void start_fault(const Fault& fault)
    {
        QString out;
        QVERIFY2(lab({fault.start}, &out), qPrintable(out));
    }
    void end_fault(const Fault& fault)
    {
        if (*fault.end) {
            QString out;
            QVERIFY2(lab({fault.end}, &out), qPrintable(out));
        }
    }
    void connect_fresh()
    {
        QFile::remove(script_trace_path());
        lw_->save_password_profile("Fault", env("LAB_PASSWORD"));
        QVERIFY2(lw_->connect_and_wait("Fault"), qPrintable(lw_->log_text()));
        QVERIFY2(ping(env("LAB_TUNNEL_GATEWAY")), "no ping through the tunnel");
    }
    // A fresh session, then the fault: the index of the first log line after
    // the fault started, or -1 when either step failed.
    int connect_then_start(const Fault& fault)
    {
        connect_fresh();
        if (QTest::currentTestFailed())
            return -1;
        const int from = lw_->window->log_lines().size();
        start_fault(fault);
        return QTest::currentTestFailed() ? -1 : from;
    }
    // True when a log line from index `from` on contains `text`.
    bool logged_since(int from, const QString& text)
    {
        return !lw_->window->log_lines().mid(from).filter(text).isEmpty();
    }
    // The log lines from index `from` on, for the report.
    QString lines_since(int from)
    {
        const QStringList lines = lw_->window->log_lines();
        return lines.mid(from).join("\n    ");
    }
    void expect_clean_end()
    {
        QCOMPARE(leftover_temp_files(), QStringList());
        const QStringList calls = script_calls();
        QVERIFY2(!calls.isEmpty() && calls.last().startsWith("disconnect"), qPrintable(calls.join(", ")));
    }

    // The fault lasts; the library finds the gateway gone and gives up: the
    // window shows Disconnected with the library's last word before it.
    void left_to_the_library_gives_up(const Fault& fault, const QString& reason)
    {
        const int from = connect_then_start(fault);
        if (from < 0)
            return;
        QElapsedTimer clock;
        clock.start();
        const bool ended = lw_->wait_session_end(reconnect_give_up_ms);
        qInfo("%s: %s after %lld ms; log:\n    %s", fault.start, ended ? "Disconnected" : "still running",
              clock.elapsed(), qPrintable(lines_since(from)));
        QVERIFY2(ended, "the session outlived the library's reconnect time");
        const QStringList lines = lw_->window->log_lines().mid(from);
        QVERIFY(!lines.isEmpty() && lines.last().endsWith("Disconnected"));
        QVERIFY2(logged_since(from, reason), "the library's reason is not in the log");
        end_fault(fault);
        if (QTest::currentTestFailed())
            return;
        expect_clean_end();
    }

    // The fault ends after the library noticed it: the session reconnects by
    // itself and the window stays Connected.
    void recovers_after_the_outage(const Fault& fault, const QString& noticed)
    {
        const int from = connect_then_start(fault);
        if (from < 0)
            return;
        QElapsedTimer clock;
        clock.start();
        const bool seen = LabWindow::wait_until(
            [&] { return logged_since(from, noticed) || !lw_->session_running(); }, 60000);
        const qint64 noticed_ms = clock.elapsed();
        end_fault(fault);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(seen && lw_->session_running(), qPrintable(lines_since(from)));
        clock.restart();
        bool back = false;
        while (!back && clock.elapsed() < stalled_cancel_ms && lw_->session_running())
            back = ping(env("LAB_TUNNEL_GATEWAY"), 1);
        qInfo("%s: noticed after %lld ms, tunnel back %lld ms after %s; log:\n    %s", fault.start,
              noticed_ms, clock.elapsed(), fault.end, qPrintable(lines_since(from)));
        QVERIFY2(back, "the tunnel did not come back");
        QVERIFY(lw_->light_is("green"));
        QVERIFY(!lw_->widget<QPushButton>("connectBtn")->isEnabled());
        lw_->press_disconnect();
        QVERIFY2(lw_->wait_session_end(10000), qPrintable(lw_->log_text()));
        expect_clean_end();
    }

    // Disconnect pressed while the gateway is unreachable ends the session:
    // once early in the outage, and once the library is trying to reconnect.
    void disconnect_during_the_outage(const Fault& fault, const QString& noticed)
    {
        int from = connect_then_start(fault);
        if (from < 0)
            return;
        QTest::qWait(2000);
        QElapsedTimer clock;
        clock.start();
        lw_->press_disconnect();
        bool ended = lw_->wait_session_end(stalled_cancel_ms);
        qInfo("%s, disconnect after 2 s: %s %lld ms after the press; log:\n    %s", fault.start,
              ended ? "Disconnected" : "still running", clock.elapsed(), qPrintable(lines_since(from)));
        end_fault(fault);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(ended, "disconnect early in the outage did not end the session");
        QCOMPARE(leftover_temp_files(), QStringList());

        from = connect_then_start(fault);
        if (from < 0)
            return;
        clock.restart();
        QVERIFY2(LabWindow::wait_until([&] { return logged_since(from, noticed) || !lw_->session_running(); },
                                       60000),
                 qPrintable(lines_since(from)));
        const qint64 noticed_ms = clock.elapsed();
        clock.restart();
        lw_->press_disconnect();
        ended = lw_->wait_session_end(stalled_cancel_ms);
        qInfo("%s, disconnect while reconnecting (noticed after %lld ms): %s %lld ms after the press; log:\n "
              "   %s",
              fault.start, noticed_ms, ended ? "Disconnected" : "still running", clock.elapsed(),
              qPrintable(lines_since(from)));
        end_fault(fault);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(ended, "disconnect while reconnecting did not end the session");
        QCOMPARE(leftover_temp_files(), QStringList());
        // Connecting again works once the gateway is back.
        if (*fault.end) {
            QVERIFY2(lw_->connect_and_wait("Fault"), qPrintable(lines_since(from)));
            lw_->press_disconnect();
            QVERIFY(lw_->wait_session_end(10000));
        }
    }

private slots:
    // Not a fault of the gateway: the user changes their mind while a
    // batch-mode login is under way. The session ends, and the user is not
    // asked for the saved credentials after saying stop.
    void disconnect_while_connecting()
    {
        lw_->save_password_profile("Early", env("LAB_PASSWORD"));
        lw_->press_connect("Early");
        QVERIFY(LabWindow::wait_until([&] { return lw_->light_is("yellow"); }, 5000));
        QElapsedTimer clock;
        clock.start();
        lw_->press_disconnect();
        const bool ended = lw_->wait_session_end(stalled_cancel_ms);
        qInfo("disconnect while connecting: %s %lld ms after the press, %d dialogs; log:\n    %s",
              ended ? "Disconnected" : "still running", clock.elapsed(), int(lw_->answerer->seen.size()),
              qPrintable(lines_since(0)));
        QVERIFY(ended);
        QCOMPARE(lw_->answerer->seen.size(), 0);
        QCOMPARE(leftover_temp_files(), QStringList());
    }

    void initTestCase()
    {
        QVERIFY2(start_lab_program(), "run through e2e-in-lab");
        qputenv("HALVEX_TEST_SCRIPT_TRACE", script_trace_path().toLocal8Bit());
    }
    void init() { lw_ = std::make_unique<LabWindow>(); }
    void cleanup()
    {
        lw_.reset();
        // Whatever a failed case left behind must not reach the next one.
        lab({"thaw"});
        lab({"restore"});
        if (lab_file_value("LAB_OCSERV_PID").isEmpty())
            lab({"restart"});
    }

    void gateway_killed() { left_to_the_library_gives_up({"kill", ""}, "Reconnect failed"); }
    void gateway_killed_then_disconnect()
    {
        disconnect_during_the_outage({"kill", "restart"}, "Failed to reconnect");
    }
    void gateway_frozen() { recovers_after_the_outage({"freeze", "thaw"}, "Dead Peer Detection detected"); }
    void gateway_frozen_then_disconnect()
    {
        disconnect_during_the_outage({"freeze", "thaw"}, "Dead Peer Detection detected");
    }
    void link_cut() { recovers_after_the_outage({"cut", "restore"}, "Dead Peer Detection detected"); }
    void link_cut_then_disconnect()
    {
        disconnect_during_the_outage({"cut", "restore"}, "Dead Peer Detection detected");
    }
};

QTEST_MAIN(TestFaultsE2e)
#include "test_faults_e2e.moc"
