// Batch-mode profiles (saved user, password and group) through the real main
// window in the gateway lab: only a login the gateway refused is tried again
// without the saved credentials. A refused gateway key, a proxy that cannot be
// reached or a gateway with a second factor must not bring the retry (the key
// question would come back; the saved password would answer the one-time
// code and be refused at the gateway).

#include <QTest>

#include "tests/support/lab_window.h"

using namespace lab_window;

class TestBatchRetryE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<LabWindow> lw_;

    std::unique_ptr<ServerProfile> load_profile(const QString& name)
    {
        lw_->settings->sync();
        auto p = std::make_unique<ServerProfile>(lw_->settings.get());
        p->load(name);
        return p;
    }
    QStringList input_titles()
    {
        QStringList titles;
        for (const auto& s : lw_->answerer->seen)
            if (s.kind == "input")
                titles.append(s.title);
        return titles;
    }
    // The log lines from the first that contains `from` to the first after it
    // that contains `to` (or the end).
    QStringList lines_between(const QString& from, const QString& to)
    {
        const QStringList lines = lw_->window->log_lines();
        QStringList part;
        bool in = false;
        for (const QString& l : lines) {
            if (!in && l.contains(from))
                in = true;
            else if (in && l.contains(to))
                break;
            if (in)
                part.append(l);
        }
        return part;
    }

private slots:
    void initTestCase() { QVERIFY2(start_lab_program(), "run through e2e-in-lab"); }
    void init() { lw_ = std::make_unique<LabWindow>(); }
    void cleanup() { lw_.reset(); }

    // The user says no to the gateway's key: the attempt ends there, with one
    // question (a second one would be a second chance for a "yes" to a key
    // that changed).
    void refused_gateway_key_ends_the_attempt_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QString>("question");
        QTest::newRow("unknown key") << false << "You are connecting for the first time";
        QTest::newRow("changed key") << true << "This peer is known and associated with a different key";
    }
    void refused_gateway_key_ends_the_attempt()
    {
        QFETCH(bool, pinned);
        QFETCH(QString, question);
        lw_->save_password_profile("Key", env("LAB_PASSWORD"));
        {
            auto p = load_profile("Key");
            if (pinned)
                p->set_server_hash(GNUTLS_DIG_SHA1, QByteArray(20, 'k'));
            else
                p->clear_server_hash();
            p->save();
        }
        lw_->boxes = {{question, QMessageBox::Cancel}};
        lw_->press_connect("Key");
        VERIFY_OR_REPORT(lw_->wait_session_end(60000), "the attempt did not end");
        QCOMPARE(lw_->answerer->seen.size(), 1);
        QVERIFY(lw_->answerer->seen[0].label.contains(question));
        VERIFY_OR_REPORT(!lw_->logged(batch_retry_line), "retried after the key was refused");
        VERIFY_OR_REPORT(lw_->logged("the gateway's certificate was not accepted"), "no reason");
        auto stored = load_profile("Key");
        QCOMPARE(stored->password(), env("LAB_PASSWORD"));
        QCOMPARE(stored->server_hash(), pinned ? QByteArray(20, 'k') : QByteArray());
    }

    // The system proxy cannot be reached: a network error, not a refusal.
    void proxy_error_ends_the_attempt()
    {
        lw_->save_password_profile("Proxied", env("LAB_PASSWORD"));
        {
            auto p = load_profile("Proxied");
            p->set_use_proxy(true);
            p->save();
        }
        qputenv("https_proxy", "http://127.0.0.1:9");
        lw_->press_connect("Proxied");
        const bool ended = lw_->wait_session_end(60000);
        qunsetenv("https_proxy");
        VERIFY_OR_REPORT(ended, "the attempt did not end");
        VERIFY_OR_REPORT(lw_->logged("Setting proxy to: "), "the proxy was not used");
        VERIFY_OR_REPORT(!lw_->logged(batch_retry_line), "retried after a proxy error");
        QCOMPARE(lw_->answerer->seen.size(), 0);
    }

    // A wrong saved password is sent once; the gateway's "Login failed" form
    // ends that attempt, and the retry asks the user.
    void wrong_saved_password_is_sent_once()
    {
        lw_->save_password_profile("Wrong", "wrong-password");
        lw_->inputs = {{"group_list", env("LAB_GROUP")}, {"password", env("LAB_PASSWORD")}};
        VERIFY_OR_REPORT(lw_->connect_and_wait("Wrong"), "not connected after the retry");
        const QStringList first_attempt = lines_between("POST https://", batch_retry_line);
        VERIFY_OR_REPORT(lw_->logged_ending(batch_retry_line), "no retry");
        QCOMPARE(first_attempt.filter("Password form: password").size(), 1);
        QCOMPARE(first_attempt.filter("Login failed").size(), 1);
        QCOMPARE(input_titles(), QStringList({"group_list", "password"}));
        lw_->press_disconnect();
        QVERIFY(lw_->wait_session_end(30000));
    }

    // A wrong saved password, a new key accepted on the way, and the retry's
    // questions cancelled: the stored login is what it was, the key is kept.
    void failed_retry_keeps_the_saved_login()
    {
        lw_->save_password_profile("Wrong", "wrong-password");
        {
            auto p = load_profile("Wrong");
            p->clear_server_hash();
            p->save();
        }
        lw_->boxes = {{"You are connecting for the first time", QMessageBox::Ok}};
        lw_->press_connect("Wrong");
        VERIFY_OR_REPORT(lw_->wait_session_end(60000), "the attempt did not end");
        VERIFY_OR_REPORT(lw_->logged_ending(batch_retry_line), "no retry");
        int boxes = 0;
        for (const auto& seen : lw_->answerer->seen)
            boxes += seen.kind == "box";
        QCOMPARE(boxes, 1);
        auto stored = load_profile("Wrong");
        QCOMPARE(stored->password(), QString("wrong-password"));
        QCOMPARE(stored->group_name(), env("LAB_GROUP"));
        QCOMPARE(stored->username(), env("LAB_USER"));
        QCOMPARE(stored->server_hash(), lab_pin());
    }

    // The lab's one-time-password gateway (otp variant) asks for the password,
    // then for the code in a second password form: the saved password answers
    // the first, the user the second, and the login goes through first time.
    // The saved password stays what it was.
    // With a TOTP token in the profile too: the library answers only fields
    // it takes for a token's (ocserv's code field is not one), so the code
    // is still the user's, never the saved password.
    void second_factor_is_asked_in_batch_mode_data()
    {
        QTest::addColumn<bool>("token");
        QTest::newRow("no token") << false;
        QTest::newRow("TOTP token") << true;
    }
    void second_factor_is_asked_in_batch_mode()
    {
        QFETCH(bool, token);
        lw_->save_password_profile("Otp", env("LAB_PASSWORD"));
        if (token) {
            auto p = load_profile("Otp");
            p->set_token_type(2);
            p->set_token_string("0x" + env("LAB_OTP_SECRET"));
            p->save();
        }
        QString code;
        QVERIFY(lab({"otp", token ? "1" : "0"}, &code));
        lw_->inputs = {{"password", code.trimmed()}};
        VERIFY_OR_REPORT(lw_->connect_and_wait("Otp"), "not connected");
        QCOMPARE(input_titles(), QStringList({"password"}));
        VERIFY_OR_REPORT(lw_->logged("Please enter your OTP password."), "no one-time password form");
        VERIFY_OR_REPORT(!lw_->logged(batch_retry_line), "retried");
        VERIFY_OR_REPORT(!lw_->logged("Login failed"), "a login was refused at the gateway");
        // The code is not kept as the saved password.
        QCOMPARE(load_profile("Otp")->password(), env("LAB_PASSWORD"));
        lw_->press_disconnect();
        QVERIFY(lw_->wait_session_end(30000));
    }
};

QTEST_MAIN(TestBatchRetryE2e)
#include "test_batch_retry_e2e.moc"
