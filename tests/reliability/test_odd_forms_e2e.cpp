// A gateway that sends odd login forms (tests/reliability/odd-gateway, in the
// lab's gateway namespace): an empty form, a huge banner, fields of types the
// program does not handle. Each is answered without a prompt and without a
// crash, what the form said is in the log, and the attempt ends Disconnected.

#include "tests/support/lab_window.h"

using namespace lab_window;

class TestOddFormsE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(start_lab_program(), "run through e2e-in-lab"); }

    void odd_form_is_answered_without_a_crash_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("empty form") << "empty" << QStringList{"Empty form"};
        QTest::newRow("huge banner") << "banner"
                                     << QStringList{"Text form: username", "Refused by the odd gateway"};
        QTest::newRow("unknown field types")
            << "unknown"
            << QStringList{"Odd fields", "unknown type 4", "Text form: username",
                           "Refused by the odd gateway"};
    }

    void odd_form_is_answered_without_a_crash()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, logged);
        OddGateway gateway(mode, 4444);
        QVERIFY2(gateway.wait_ready(), "the odd gateway did not start");

        {
            LabWindow lw;
            ServerProfile p(lw.settings.get());
            p.set_profile_name("Odd");
            p.set_gateway(env("LAB_GATEWAY") + ":4444");
            p.set_username(env("LAB_USER"));
            p.set_server_hash(GNUTLS_DIG_SHA1, lab_pin());  // the lab's key: no question
            p.save();
            lw.press_connect("Odd");
            const bool ended = lw.wait_session_end(30000);
            const QStringList lines = lw.window->log_lines();
            int longest = 0;
            for (const QString& l : lines)
                longest = qMax(longest, int(l.size()));
            qInfo("%s: %s, %d log lines, the longest %d characters, %d dialogs", qPrintable(mode),
                  ended ? "Disconnected" : "still running", int(lines.size()), longest,
                  int(lw.answerer->seen.size()));
            QVERIFY2(ended, qPrintable(lw.log_text().left(4000)));
            for (const QString& text : logged)
                QVERIFY2(lw.logged(text), qPrintable(text + " not in the log:\n" + lw.log_text().left(4000)));
            QVERIFY(lw.logged("Authentication error; cannot obtain cookie"));
            QCOMPARE(lw.answerer->seen.size(), 0);
            if (mode == "banner") {
                bool whole = false;
                for (const QString& l : lines)
                    whole = whole || (l.contains("Huge banner start") && l.contains("huge banner end"));
                QVERIFY2(whole, "the banner is not in the log in one piece");
            }
            QCOMPARE(leftover_temp_files(), QStringList());
        }
    }
};

QTEST_MAIN(TestOddFormsE2e)
#include "test_odd_forms_e2e.moc"
