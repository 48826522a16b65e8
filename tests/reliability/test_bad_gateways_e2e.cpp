// Gateways that cannot be reached or never answer, through the real main
// window in the gateway lab: an address the library cannot read, a host that
// is not there, a closed port, a name that does not resolve, a gateway that
// drops every packet (nftables at the gateway), one that accepts TCP and never
// says a word of TLS (odd-gateway "silent"), and a certificate made for
// another host name. Each attempt ends by itself with its reason in the log
// line just before "Disconnected" and in the status bar, no batch retry, the buttons ready again and no file left behind. Disconnect
// during a stalled handshake takes effect in the window at once. Each case
// prints how long it took.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include "tests/support/lab_window.h"

using namespace lab_window;

namespace {

// Far beyond what any case may take; only keeps a hung attempt from hanging
// the test.
constexpr int hung_ms = 90000;

}  // namespace

class TestBadGatewaysE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<LabWindow> lw_;

    // A batch-mode profile for `gateway`, with the lab's CA when `with_ca`
    // (else with the lab's key pinned).
    void save_profile(const QString& name, const QString& gateway, bool with_ca)
    {
        lw_->save_password_profile(name, env("LAB_PASSWORD"));
        ServerProfile p(lw_->settings.get());
        p.load(name);
        p.set_gateway(gateway);
        if (with_ca) {
            p.clear_server_hash();
            QCOMPARE(p.import_ca_cert(env("LAB_CA")), 0);
        }
        p.save();
    }
    // The message of the line before the last "Disconnected" (what the status
    // bar shows once the window has taken it over), or "" when there is none.
    QString reason_before_disconnected()
    {
        const QStringList lines = lw_->window->log_lines();
        for (int i = lines.size() - 1; i > 0; --i)
            if (lines[i].endsWith(" Disconnected"))
                return lines[i - 1].mid(QString("yyyy-MM-dd hh:mm ").size());
        return QString();
    }
    void expect_ready_again()
    {
        QVERIFY(lw_->widget<QPushButton>("connectBtn")->isEnabled());
        QVERIFY(!lw_->widget<QPushButton>("disconnectBtn")->isEnabled());
        QCOMPARE(leftover_temp_files(), QStringList());
    }
private slots:
    void initTestCase() { QVERIFY2(start_lab_program(), "run through e2e-in-lab"); }
    void init() { lw_ = std::make_unique<LabWindow>(); }
    void cleanup()
    {
        lw_.reset();
        lab({"restore"});
    }

    // The library cannot parse the text: nothing starts, the reason is the
    // last line of the log, and the next attempt works. A name typed into the
    // box without a profile is the gateway text itself.
    void gateway_text_that_cannot_be_parsed_data()
    {
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<bool>("saved");
        QTest::newRow("port 0, saved") << "198.18.0.1:0" << true;
        QTest::newRow("port too large, typed") << "gw.lab.test:99999" << false;
        QTest::newRow("another scheme, saved") << "ftp://198.18.0.1" << true;
        QTest::newRow("http, typed") << "http://198.18.0.1:4443" << false;
    }
    void gateway_text_that_cannot_be_parsed()
    {
        QFETCH(QString, gateway);
        QFETCH(bool, saved);
        QString name = gateway;
        if (saved) {
            name = "Unreadable";
            save_profile(name, gateway, false);
        }
        lw_->press_connect(name);
        QVERIFY(!lw_->session_running());
        QTRY_VERIFY2(
            lw_->window->statusBar()->currentMessage().startsWith("The gateway address is not valid: "),
            qPrintable(lw_->window->statusBar()->currentMessage()));
        const QStringList lines = lw_->window->log_lines();
        QVERIFY(lines.last().contains("The gateway address is not valid: "));
        QVERIFY(lw_->light_is("red"));
        expect_ready_again();
        VERIFY_OR_REPORT(lw_->good_gateway_connects(), "the lab's gateway did not connect");
    }

    // Each ends by itself, with its reason, and is not retried.
    void unreachable_gateway_ends_with_its_reason_data()
    {
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("setup");  // "cut", "silent" or ""
        QTest::addColumn<bool>("with_ca");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no host at the address") << "198.18.0.77:4443"
                                                << "" << false << "No route to host";
        QTest::newRow("closed port") << "198.18.0.1:4445"
                                     << "" << false << "Connection refused";
        QTest::newRow("name that does not resolve") << "nowhere.lab.test:4443"
                                                    << "" << false << "nowhere.lab.test";
        QTest::newRow("gateway drops every packet")
            << "198.18.0.1:4443"
            << "cut" << false << "the gateway did not answer within 20 seconds";
        QTest::newRow("gateway never answers TLS")
            << "198.18.0.1:4446"
            << "silent" << false << "the gateway did not answer within 20 seconds";
        QTest::newRow("certificate for another host name")
            << env("LAB_OTHER_GATEWAY_NAME") + ":4443"
            << "" << true << "certificate does not match hostname";
    }
    void unreachable_gateway_ends_with_its_reason()
    {
        QFETCH(QString, gateway);
        QFETCH(QString, setup);
        QFETCH(bool, with_ca);
        QFETCH(QString, reason);
        std::unique_ptr<OddGateway> silent;
        if (setup == "silent") {
            silent = std::make_unique<OddGateway>("silent", 4446);
            QVERIFY2(silent->wait_ready(), "the silent gateway did not start");
        }
        if (setup == "cut") {
            QString out;
            QVERIFY2(lab({"cut"}, &out), qPrintable(out));
        }
        save_profile("Bad", gateway, with_ca);
        // Any question about the gateway's key is answered no.
        lw_->boxes = {{"You are connecting for the first time", QMessageBox::Cancel},
                      {"This peer is known and associated with a different key", QMessageBox::Cancel}};

        QElapsedTimer clock;
        clock.start();
        lw_->press_connect("Bad");
        const bool ended = lw_->wait_session_end(hung_ms) &&
                           LabWindow::wait_until([&] { return lw_->logged_ending("Disconnected"); }, 5000);
        qInfo("%s: %s after %lld ms, reason \"%s\", %d questions", QTest::currentDataTag(),
              ended ? "Disconnected" : "still running", clock.elapsed(),
              qPrintable(reason_before_disconnected()), int(lw_->answerer->seen.size()));
        VERIFY_OR_REPORT(ended, "the attempt did not end");
        VERIFY_OR_REPORT(reason_before_disconnected().contains(reason), "no reason");
        QTRY_VERIFY2(lw_->window->statusBar()->currentMessage().contains(reason),
                     qPrintable(lw_->window->statusBar()->currentMessage()));
        VERIFY_OR_REPORT(!lw_->logged(batch_retry_line), "retried");
        QVERIFY(lw_->answerer->seen.size() <= 1);
        expect_ready_again();
        if (setup == "cut")
            lab({"restore"});
        VERIFY_OR_REPORT(lw_->good_gateway_connects(), "the lab's gateway did not connect");
    }

    // Disconnect while the library waits for a TLS handshake that never
    // comes: the window is disconnected as soon as the press has been
    // handled, and the attempt itself ends soon after.
    void disconnect_while_the_handshake_stalls()
    {
        OddGateway silent("silent", 4446);
        QVERIFY2(silent.wait_ready(), "the silent gateway did not start");
        save_profile("Silent", "198.18.0.1:4446", false);
        lw_->press_connect("Silent");
        QVERIFY(LabWindow::wait_until([&] { return lw_->logged("Connected to 198.18.0.1:4446"); }, 10000));
        QTest::qWait(2000);

        QElapsedTimer clock;
        clock.start();
        lw_->press_disconnect();
        QCoreApplication::sendPostedEvents();
        VERIFY_OR_REPORT(lw_->light_is("red"), "not disconnected at once");
        QVERIFY(lw_->widget<QPushButton>("connectBtn")->isEnabled());
        QVERIFY(!lw_->widget<QPushButton>("disconnectBtn")->isEnabled());

        const bool ended = LabWindow::wait_until([&] { return !lw_->session_running(); }, hung_ms);
        qInfo("disconnect during a stalled handshake: attempt ended %lld ms after the press",
              clock.elapsed());
        VERIFY_OR_REPORT(ended, "the attempt outlived the disconnect");
        QVERIFY(lw_->light_is("red"));
        QCOMPARE(lw_->window->log_lines().filter(QRegularExpression(" Disconnected$")).size(), 1);
        expect_ready_again();
    }

    // A gateway that holds back each piece of its answers (odd-gateway
    // "slow", a relay to the lab's) connects, in batch mode and asking.
    void slow_gateway_connects_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::newRow("batch mode") << true;
        QTest::newRow("asking") << false;
    }
    void slow_gateway_connects()
    {
        QFETCH(bool, batch);
        OddGateway slow("slow", 4447);
        QVERIFY2(slow.wait_ready(), "the slow gateway did not start");
        save_profile("Slow", "198.18.0.1:4447", false);
        {
            ServerProfile p(lw_->settings.get());
            p.load("Slow");
            p.set_batch_mode(batch);
            p.set_disable_udp(true);
            p.save();
        }
        lw_->inputs = {{"group_list", env("LAB_GROUP")}, {"password", env("LAB_PASSWORD")}};
        QElapsedTimer clock;
        clock.start();
        const bool connected = lw_->connect_and_wait("Slow", hung_ms);
        qInfo("slow gateway: %s after %lld ms", connected ? "connected" : "not connected", clock.elapsed());
        VERIFY_OR_REPORT(connected, "the slow gateway did not connect");
        lw_->press_disconnect();
        QVERIFY(lw_->wait_session_end(30000));
    }

    // The routing script takes longer than the gateway is given to answer:
    // the tunnel is up once it is done, and stays up.
    void slow_routing_script_is_not_cut()
    {
        qputenv("HALVEX_TEST_SCRIPT_DELAY", "22");
        lw_->save_password_profile("Good", env("LAB_PASSWORD"));
        const bool connected = lw_->connect_and_wait("Good", hung_ms);
        QTest::qWait(3000);
        qunsetenv("HALVEX_TEST_SCRIPT_DELAY");
        VERIFY_OR_REPORT(connected, "not connected after a slow routing script");
        VERIFY_OR_REPORT(lw_->light_is("green") && lw_->session_running(),
                         "the session ended after the script");
        QVERIFY(!lw_->logged("the gateway did not answer within"));
        lw_->press_disconnect();
        QVERIFY(lw_->wait_session_end(30000));
    }

    // The user reads the question about a new key for so long that the
    // gateway gives up the half-open connection (here: it restarts while the
    // question is open). Once accepted, the attempt goes on silently with the
    // key pinned: one question, and connected.
    void key_accepted_after_the_gateway_dropped_the_connection()
    {
        save_profile("Slow", env("LAB_GATEWAY") + ":" + env("LAB_PORT"), false);
        {
            ServerProfile p(lw_->settings.get());
            p.load("Slow");
            p.clear_server_hash();
            p.save();
        }
        bool restarted = false;
        lw_->answerer->then([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return;
            restarted = lab({"restart"});
            box->button(QMessageBox::Ok)->click();
        });
        const bool connected = lw_->connect_and_wait("Slow");
        QVERIFY(restarted);
        VERIFY_OR_REPORT(connected, "not connected after the key was accepted");
        QCOMPARE(lw_->answerer->seen.size(), 1);
        QVERIFY(lw_->answerer->seen[0].label.contains("You are connecting for the first time"));
        QVERIFY(lw_->logged_ending(
            "The gateway closed the connection while its key was being checked; connecting again"));
        QVERIFY(!lw_->logged(batch_retry_line));
        lw_->settings->sync();
        QCOMPARE(lw_->settings->value("server:Slow/server-hash").toByteArray(), lab_pin());
        lw_->press_disconnect();
        QVERIFY(lw_->wait_session_end(30000));
    }
};

QTEST_MAIN(TestBadGatewaysE2e)
#include "test_bad_gateways_e2e.moc"
