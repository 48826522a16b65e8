#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include "session/session_run.h"

namespace {

// How one establish() ends.
struct Attempt {
    int rc;
    bool login_refused;
    bool lost_after_new_key;
    QString error;
};

const Attempt connected{0, false, false, QString()};
const QString cookie_error = QStringLiteral("Authentication error; cannot obtain cookie");
const Attempt refused{-1, true, false, cookie_error};
const Attempt lost_after_key{-1, false, true, QStringLiteral("Error establishing the CSTP channel")};
const Attempt network_error{-1, false, false, QStringLiteral("Could not reach the gateway")};
const Attempt prompt_cancelled{1, false, false, cookie_error};
const Attempt timed_out{1, false, false, QStringLiteral("The gateway did not answer in time")};
const QString gateway_gone = QStringLiteral("The connection to the gateway was lost");

// What the window showed in the log ("log:") or in the log only ("log only:").
const QString batch_retry =
    QStringLiteral("log: Authentication failed in batch mode, retrying with batch mode disabled");
const QString key_retry = QStringLiteral(
    "log: The gateway closed the connection while its key was being checked; connecting again");

// A session that plays a script and writes down each step the rules take.
class ScriptedSession : public SessionSteps {
public:
    bool batch = false;
    QList<Attempt> attempts;
    int dtls_rc = 0;
    QString save_error;  // empty: the save succeeds
    bool expired = false;
    QString disconnect_during;  // the step during which the user presses disconnect

    QStringList steps;

    bool cancelled() const override { return user_disconnected_; }
    bool batch_mode() const override { return batch; }

    int establish() override
    {
        take("establish");
        const Attempt a = attempts.isEmpty() ? network_error : attempts.takeFirst();
        last_ = a;
        error_ = a.error;
        return a.rc;
    }
    bool login_refused() const override { return last_.login_refused; }
    bool lost_after_new_key() const override { return last_.lost_after_new_key; }
    bool time_limit_expired() const override { return expired; }
    void reset_connection() override { take("reset"); }
    void set_aside_saved_login() override { take("set aside saved login"); }

    QString last_error() const override { return error_; }
    void clear_last_error() override { error_.clear(); }
    int setup_dtls() override
    {
        take("dtls");
        if (dtls_rc != 0)
            error_.clear();  // as the session object: DTLS has no reason of its own
        return dtls_rc;
    }
    void publish_connection() override { take("addresses"); }
    int save_profile(QString& e) override
    {
        take("save");
        e = save_error;
        return save_error.isEmpty() ? 0 : -1;
    }
    void run_mainloop() override
    {
        take("mainloop");
        error_ = gateway_gone;
    }

    void log(const QString& text, bool notify) override
    {
        steps.append((notify ? QStringLiteral("log: ") : QStringLiteral("log only: ")) + text);
    }
    void report_connecting() override { take("Connecting"); }
    void report_connected() override { take("Connected"); }
    void report_disconnected(const QString& reason) override { steps.append("Disconnected: " + reason); }

private:
    void take(const QString& step)
    {
        steps.append(step);
        if (step == disconnect_during)
            user_disconnected_ = true;
    }

    bool user_disconnected_ = false;
    Attempt last_{0, false, false, QString()};
    QString error_;
};

struct Case {
    bool batch = false;
    QList<Attempt> attempts;
    int dtls_rc = 0;
    QString save_error;
    bool expired = false;
    QString disconnect_during;
    QStringList expected;
};

// The steps of a session that is up, until the gateway ends it.
const QStringList up = {"dtls", "addresses", "Connected", "save", "mainloop"};

}  // namespace

Q_DECLARE_METATYPE(Case)

class TestSessionRun : public QObject {
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
};

void TestSessionRun::rules_data()
{
    QTest::addColumn<Case>("c");
    Case c;

    c = {};
    c.batch = true;
    c.attempts = {refused, connected};
    c.expected =
        QStringList{"Connecting", "establish", "set aside saved login", batch_retry, "reset", "establish"} +
        up + QStringList{"Disconnected: " + gateway_gone};
    QTest::newRow("batch login refused: retried without the saved login, then saved") << c;

    c = {};
    c.batch = true;
    c.attempts = {refused, refused};
    c.expected =
        QStringList{"Connecting", "establish", "set aside saved login", batch_retry,
                    "reset",      "establish", "log: " + cookie_error,  "Disconnected: " + cookie_error};
    QTest::newRow("batch login refused twice: one retry, nothing saved") << c;

    c = {};
    c.attempts = {refused};
    c.expected =
        QStringList{"Connecting", "establish", "log: " + cookie_error, "Disconnected: " + cookie_error};
    QTest::newRow("refused login the user typed: no retry") << c;

    c = {};
    c.attempts = {lost_after_key, connected};
    c.expected = QStringList{"Connecting", "establish", key_retry, "reset", "establish"} + up +
                 QStringList{"Disconnected: " + gateway_gone};
    QTest::newRow("connection lost after a new key: connects again, login kept") << c;

    c = {};
    c.attempts = {lost_after_key, lost_after_key};
    c.expected = QStringList{"Connecting",
                             "establish",
                             key_retry,
                             "reset",
                             "establish",
                             "log: " + lost_after_key.error,
                             "Disconnected: " + lost_after_key.error};
    QTest::newRow("lost again after the key retry: ends") << c;

    c = {};
    c.batch = true;
    c.attempts = {refused, lost_after_key, refused, connected};
    c.expected = QStringList{"Connecting",
                             "establish",
                             "set aside saved login",
                             batch_retry,
                             "reset",
                             "establish",
                             key_retry,
                             "reset",
                             "establish",
                             "log: " + cookie_error,
                             "Disconnected: " + cookie_error};
    QTest::newRow("each retry once: three attempts at most") << c;

    c = {};
    c.batch = true;
    c.attempts = {network_error, connected};
    c.expected = QStringList{"Connecting", "establish", "log: " + network_error.error,
                             "Disconnected: " + network_error.error};
    QTest::newRow("network error in batch mode: no retry, saved login kept") << c;

    c = {};
    c.attempts = {prompt_cancelled};
    c.expected = QStringList{"Connecting", "establish", "log: " + cookie_error, "Disconnected: "};
    QTest::newRow("prompt cancelled: ended by the user, no failure shown") << c;

    c = {};
    c.attempts = {timed_out};
    c.expired = true;
    c.expected =
        QStringList{"Connecting", "establish", "log: " + timed_out.error, "Disconnected: " + timed_out.error};
    QTest::newRow("time limit: a failure, with its reason") << c;

    c = {};
    c.batch = true;
    c.attempts = {refused, connected};
    c.disconnect_during = "establish";
    c.expected = QStringList{"Connecting", "establish", "log only: " + cookie_error};
    QTest::newRow("disconnect during a batch login: no retry, the window's Disconnected stands") << c;

    c = {};
    c.attempts = {refused};
    c.disconnect_during = "Connecting";
    c.expected = QStringList{"Connecting", "establish", "log only: " + cookie_error, "Disconnected: "};
    QTest::newRow("disconnect as Connecting is reported: Disconnected still comes last") << c;

    c = {};
    c.attempts = {connected};
    c.disconnect_during = "dtls";
    c.expected = QStringList{"Connecting", "establish", "dtls", "addresses", "save", "mainloop"};
    QTest::newRow("disconnect during DTLS: Connected is not reported after the window's Disconnected") << c;

    c = {};
    c.attempts = {connected};
    c.disconnect_during = "Connected";
    c.expected = QStringList{"Connecting", "establish"} + up + QStringList{"Disconnected: "};
    QTest::newRow("disconnect as Connected is reported: Disconnected still comes last") << c;

    c = {};
    c.attempts = {connected};
    c.disconnect_during = "mainloop";
    c.expected = QStringList{"Connecting", "establish", "dtls", "addresses", "Connected", "save", "mainloop"};
    QTest::newRow("disconnect while connected: no failure reason") << c;

    c = {};
    c.attempts = {connected};
    c.dtls_rc = -1;
    c.expected = QStringList{"Connecting", "establish", "dtls",
                             "log: ",      "addresses", "Connected",
                             "save",       "mainloop",  "Disconnected: " + gateway_gone};
    QTest::newRow("DTLS refused: logged, the session goes on over CSTP") << c;

    c = {};
    c.attempts = {connected};
    c.save_error = QStringLiteral("The password could not be protected; it was not saved.");
    c.expected = QStringList{"Connecting",
                             "establish",
                             "dtls",
                             "addresses",
                             "Connected",
                             "save",
                             "log: " + c.save_error,
                             "mainloop",
                             "Disconnected: " + gateway_gone};
    QTest::newRow("save fails after connecting: said in the log, the session goes on") << c;
}

void TestSessionRun::rules()
{
    QFETCH(Case, c);
    ScriptedSession s;
    s.batch = c.batch;
    s.attempts = c.attempts;
    s.dtls_rc = c.dtls_rc;
    s.save_error = c.save_error;
    s.expired = c.expired;
    s.disconnect_during = c.disconnect_during;
    run_session(s);
    QCOMPARE(s.steps, c.expected);
}

QTEST_MAIN(TestSessionRun)
#include "test_session_run.moc"
