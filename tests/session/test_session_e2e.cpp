// Connections through the real main window against the gateway lab: runs in
// the lab's client namespace (see e2e-in-lab), offscreen, with the prompts
// answered as a user would answer them.

#include <cstdarg>
#include <cstdio>
#include <memory>

#include <dlfcn.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include "tests/support/lab_window.h"

using namespace lab_window;

// The library's messages as it formats them, before the session sees them,
// and the session cookie it connects with: the gateway's real secrets, to
// look for in the window's log. The session's own callbacks still run.
namespace seen_by_library {
// Guards `messages` and `session_cookie`, which are written while the library works for the
// session and read by the test. It is not recursive, so it must not be held while calling into the
// library, whose messages come back through progress() and take it again.
QMutex lock;
QStringList messages;
QString session_cookie;
// The session's own callback, set when the library handle is created and called by progress() for
// each message.
openconnect_progress_vfn session_progress = nullptr;

void progress(void* privdata, int level, const char* format, ...)
{
    // A message of more than 4095 bytes is cut here, both for the record and for the session,
    // which receives this buffer.
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    {
        // The lock covers the append alone and is released before the session's callback runs, so
        // that callback may take its time or use other locks.
        QMutexLocker locked(&lock);
        messages.append(QString::fromUtf8(text));
    }
    // The text is already formatted, so it is passed as an argument of "%s"; used as a format
    // itself, a percent sign in it would be interpreted a second time.
    session_progress(privdata, level, "%s", text);
}
}  // namespace seen_by_library

// This definition in the test program is found before the library's when the dynamic linker
// resolves the name, so the session calls it unknowingly. It swaps the progress callback for the
// recording one and leaves the other arguments as they are. The signature has to match the
// library's exactly.
extern "C" struct openconnect_info* openconnect_vpninfo_new(const char* useragent,
                                                            openconnect_validate_peer_cert_vfn validate,
                                                            openconnect_write_new_config_vfn write_config,
                                                            openconnect_process_auth_form_vfn auth_form,
                                                            openconnect_progress_vfn progress, void* privdata)
{
    using Real =
        struct openconnect_info* (*)(const char*, openconnect_validate_peer_cert_vfn,
                                     openconnect_write_new_config_vfn, openconnect_process_auth_form_vfn,
                                     openconnect_progress_vfn, void*);
    // RTLD_NEXT looks for the name in the objects after this one, which yields the library's
    // function; a normal lookup would find this function again and recurse. The static keeps the
    // result for later calls.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "openconnect_vpninfo_new"));
    // Set before the real call, because the library could report progress as soon as it has the
    // callback.
    seen_by_library::session_progress = progress;
    return real(useragent, validate, write_config, auth_form, seen_by_library::progress, privdata);
}

// Intercepted the same way because at this point the login is over and the cookie is known, just
// before it is used to connect.
extern "C" int openconnect_make_cstp_connection(struct openconnect_info* vpninfo)
{
    using Real = int (*)(struct openconnect_info*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "openconnect_make_cstp_connection"));
    {
        QMutexLocker locked(&seen_by_library::lock);
        // The string belongs to the library, so it is copied into a QString. The block ends the
        // lock before the real call, which reports progress and would otherwise block on it.
        seen_by_library::session_cookie = QString::fromUtf8(openconnect_get_cookie(vpninfo));
    }
    return real(vpninfo);
}

// Each test gets its own LabWindow from init(). It saves a profile, prepares the answers to the
// prompts by title or text, presses connect and follows the session by the light, the labels and
// the log. The checks inside the helpers return from the helper alone, so after a failure there
// the test's next lines still run.
class TestSessionE2e : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LabWindow> lw_;

    // Finds the label by its object name in the current window, so it cannot be used once the
    // window has been destroyed.
    QString text(const char* label) { return lw_->widget<QLabel>(label)->text(); }

    // A certificate profile (files or "pkcs11:" URLs) whose CA verifies the gateway.
    void save_certificate_profile(const QString& name, const QString& cert, const QString& key)
    {
        std::unique_ptr<ServerProfile> p = lw_->new_profile(name);
        QCOMPARE(p->import_ca_cert(env("LAB_CA")), 0);
        QCOMPARE(p->import_client_cert(cert), 0);
        QCOMPARE(p->import_client_key(key), 0);
        p->save();
    }
    std::unique_ptr<ServerProfile> load_profile(const QString& name)
    {
        // The store is read through a new profile object, so the tests see what was saved and not
        // what the window holds in memory.
        lw_->settings->sync();
        std::unique_ptr<ServerProfile> p(new ServerProfile(lw_->settings.get()));
        p->load(name);
        return p;
    }

    // Connect and wait for the green light.
    void connect_and_wait(const QString& name, qint64* elapsed = nullptr)
    {
        QElapsedTimer clock;
        clock.start();
        lw_->press_connect(name);
        // Also stops waiting when the session ends, so a failed connection is reported at once and
        // not after the full minute. The check that follows tells the two outcomes apart.
        QTRY_VERIFY_WITH_TIMEOUT(lw_->light_is("green") || !lw_->session_running(), 60000);
        QVERIFY(lw_->light_is("green"));
        if (elapsed)
            *elapsed = clock.elapsed();
    }
    void wait_session_end(int ms = 30000)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!lw_->session_running(), ms);
        // The light has its own five seconds after the session has ended, as it need not change at
        // the same instant.
        QTRY_VERIFY_WITH_TIMEOUT(lw_->light_is("red"), 5000);
        QVERIFY(lw_->widget<QPushButton>("connectBtn")->isEnabled());
    }
    void disconnect_and_wait()
    {
        lw_->press_disconnect();
        wait_session_end();
        // The addresses and ciphers of the finished session must not stay on display, and its
        // temporary files must be gone.
        for (const char* label : {"IPLabel", "IP6Label", "DNSLabel", "CSTPLabel", "DTLSLabel"})
            QCOMPARE(text(label), QString());
        QCOMPARE(leftover_temp_files(), QStringList());
    }
    // Returns the message boxes since the answerer's list was last cleared, over several
    // connection attempts if there were any, oldest first.
    QList<ModalAnswerer::Seen> seen_boxes()
    {
        QList<ModalAnswerer::Seen> found;
        for (const auto& s : lw_->answerer->seen)
            if (s.kind == "box")
                found.append(s);
        return found;
    }
    // Titles are kept in order and with repeats, so a prompt that came twice appears twice.
    QStringList seen_inputs()
    {
        QStringList titles;
        for (const auto& s : lw_->answerer->seen)
            if (s.kind == "input")
                titles.append(s.title);
        return titles;
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the test functions, so nothing is tried
        // outside the lab.
        QVERIFY2(!env("LAB_DIR").isEmpty(), "run through e2e-in-lab");
        register_pictures();
        // The lab's token must be known before the first PKCS #11 use.
        if (env("LAB_VARIANTS").contains("cert")) {
            QString out;
            QVERIFY2(lab({"token"}, &out), qPrintable(out));
            // SoftHSM reads its configuration path from this variable, so it has to be in the
            // environment before init_program() runs.
            qputenv("SOFTHSM2_CONF", lab_file_value("SOFTHSM2_CONF").toLocal8Bit());
        }
        init_program();
    }

    void init() { lw_ = std::make_unique<LabWindow>(); }

    void cleanup()
    {
        // The window is checked first because quitting_while_connected_ends_cleanly() destroys it
        // itself. The log is printed for failed tests only.
        if (lw_->window && QTest::currentTestFailed()) {
            for (const QString& line : lw_->window->log_lines())
                qInfo("log: %s", qPrintable(line));
        }
        lw_.reset();
    }

    void first_contact_question_then_silent()
    {
        {
            // No pin is set in this profile, which is what makes the gateway unknown.
            std::unique_ptr<ServerProfile> p = lw_->new_profile("First");
            p->set_username(env("LAB_USER"));
            p->save();
        }
        // Answers are found by the prompt's title, so their order here does not matter.
        lw_->inputs = {{"group_list", env("LAB_GROUP")}, {"password", env("LAB_PASSWORD")}};

        // Refused: the attempt fails and nothing is stored.
        lw_->boxes = {{"You are connecting for the first time", QMessageBox::Cancel}};
        lw_->press_connect("First");
        wait_session_end();
        QVERIFY2(lw_->logged_ending("peer is unknown"), qPrintable(lw_->log_text()));
        QVERIFY(lw_->logged(
            "Authentication error; cannot obtain cookie: the gateway's certificate was not accepted"));
        QCOMPARE(load_profile("First")->server_hash_algorithm(), 0u);

        // Accepted: the key's digest is stored.
        lw_->boxes = {{"You are connecting for the first time", QMessageBox::Ok}};
        connect_and_wait("First");
        const auto key_boxes = seen_boxes();
        // The list was not cleared between the attempts: index 0 is the refused question and index
        // 1 the accepted one.
        QCOMPARE(key_boxes.size(), 2);
        QCOMPARE(key_boxes[1].informative,
                 QString("Host: %1:%2\nKey fingerprint: %3")
                     .arg(env("LAB_GATEWAY"), env("LAB_PORT"), env("LAB_SERVER_PIN")));
        QVERIFY2(key_boxes[1].label.startsWith("The gateway's certificate could not be verified: "),
                 qPrintable(key_boxes[1].label));
        QCOMPARE(key_boxes[1].ok_text, QString("The information is accurate"));
        // Reads the raw settings and not a profile object, so the stored key names and numbers are
        // tested as well. 3 is the value of GNUTLS_DIG_SHA1.
        QCOMPARE(lw_->settings->value("server:First/server-hash-algo").toInt(), 3);
        QCOMPARE(lw_->settings->value("server:First/server-hash").toByteArray(), lab_pin());
        disconnect_and_wait();

        // Known now: no question at all.
        lw_->boxes.clear();
        // Emptied so that the count below covers the third connection alone.
        lw_->answerer->seen.clear();
        connect_and_wait("First");
        QCOMPARE(seen_boxes().size(), 0);
        disconnect_and_wait();
    }

    void password_and_group_login()
    {
        {
            std::unique_ptr<ServerProfile> p = lw_->new_profile("Office");
            // With the right pin already stored, the login runs without a question about the key.
            p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
            p->save();
        }
        // The group is chosen by the label shown in the list, while the log line checked further
        // down carries the group's own name; the two are different variables of the lab.
        lw_->inputs = {{"group_list", env("LAB_OTHER_GROUP_LABEL")},
                       {"username", env("LAB_USER")},
                       {"password", env("LAB_PASSWORD")}};
        connect_and_wait("Office");
        // The order counts: the group comes first, then the user name and the password.
        QCOMPARE(seen_inputs(), QStringList({"group_list", "username", "password"}));
        QVERIFY(lw_->logged_ending("Saving group: " + env("LAB_OTHER_GROUP")));
        QVERIFY(!lw_->widget<QPushButton>("connectBtn")->isEnabled());
        QCOMPARE(text("IPLabel"), env("LAB_TUNNEL_CLIENT") + "/255.255.255.0");
        QVERIFY2(!text("CSTPLabel").isEmpty(), "no CSTP cipher");
        QVERIFY2(ping(env("LAB_TUNNEL_GATEWAY"), 3), "no ping through the tunnel");
        // The routing script's output is in the log (not notified).
        QVERIFY2(lw_->log_text().contains("vpnc-script: connect"), qPrintable(lw_->log_text()));

        // Statistics on request: counters and, with UDP, the DTLS cipher.
        MainWindowProbe(lw_->window.get()).request_update_stats();
        // Whole numbers with a unit, so "12 KB" matches and "1.5 KB" or an empty label does not.
        const QRegularExpression count("^\\d+ (bytes|KB|MB|GB)$");
        // The counters arrive some time after the request, so this polls until the label holds a
        // valid value other than zero. The ping above has already sent traffic through the tunnel.
        QTRY_VERIFY_WITH_TIMEOUT(count.match(text("lcdDown")).hasMatch() && text("lcdDown") != "0 bytes",
                                 5000);
        QVERIFY(count.match(text("lcdUp")).hasMatch());
        QTRY_VERIFY_WITH_TIMEOUT(!text("DTLSLabel").isEmpty(), 5000);

        // Not a batch profile: the user name typed is kept, the password and group are not.
        disconnect_and_wait();
        QVERIFY(lw_->logged_ending("Disconnected"));
        auto stored = load_profile("Office");
        QCOMPARE(stored->username(), env("LAB_USER"));
        // Looks for the entry itself, because a loaded profile could not tell a missing password
        // from an empty one.
        QVERIFY(!lw_->settings->contains("server:Office/password"));
    }

    void batch_mode_connects_silently()
    {
        lw_->save_password_profile("Batch", env("LAB_PASSWORD"));
        qint64 elapsed = 0;
        connect_and_wait("Batch", &elapsed);
        qInfo("connect to Connected, batch mode, no prompts: %lld ms", elapsed);
        // Counts each kind of dialog, so neither a text prompt nor a message box may have
        // appeared.
        QCOMPARE(lw_->answerer->seen.size(), 0);
        disconnect_and_wait();
    }

    // The gateway's cookies, printed by the library while it logs in, stay
    // out of the log; their names are kept.
    void login_leaves_no_cookie_in_the_log()
    {
        {
            // Drops what earlier tests recorded. The block releases the lock before connecting,
            // since progress() needs it for the first message.
            QMutexLocker locked(&seen_by_library::lock);
            seen_by_library::messages.clear();
            seen_by_library::session_cookie.clear();
        }
        lw_->save_password_profile("Quiet", env("LAB_PASSWORD"));
        connect_and_wait("Quiet");
        disconnect_and_wait();

        // Taken after the session has ended and held to the end of the test, while the records are
        // read.
        QMutexLocker locked(&seen_by_library::lock);
        QStringList secrets = {seen_by_library::session_cookie};
        // For "Set-Cookie: webvpn=abc; path=/" the first group is "webvpn" and the second "abc";
        // the value stops at the semicolon. The pattern also finds a plain "Cookie:" header.
        const QRegularExpression cookie("Cookie: ([^=;]+)=([^;]+)",
                                        QRegularExpression::CaseInsensitiveOption);
        for (const QString& message : seen_by_library::messages) {
            const QRegularExpressionMatch m = cookie.match(message);
            // "<elided>" is the library's own placeholder for a value it hides, so it is no secret
            // to search for.
            if (m.hasMatch() && m.captured(2) != "<elided>")
                secrets.append(m.captured(2));
        }
        // Makes sure there is something to look for: the session cookie and at least one value
        // from the messages. An empty cookie would be found in any log, and a very short one could
        // turn up by chance, hence the minimum of 8 characters.
        QVERIFY2(secrets.size() >= 2 && secrets[0].size() >= 8, qPrintable(secrets.join(' ')));
        const QString log = lw_->log_text();
        for (const QString& secret : secrets)
            QVERIFY2(!log.contains(secret), qPrintable(lw_->failure_log("a cookie value in the log")));
        // The value is replaced but the line stays, so the log remains useful for finding login
        // problems.
        QVERIFY2(log.contains("Set-Cookie: webvpncontext=<hidden>"), qPrintable(log));
    }

    void batch_mode_with_wrong_password_retries_and_saves()
    {
        lw_->save_password_profile("Retry", "wrong-password");
        // These answers are for the second round: the saved password is tried first without a
        // prompt, and the prompts come once batch mode is off.
        lw_->inputs = {{"group_list", env("LAB_GROUP")}, {"password", env("LAB_PASSWORD")}};
        connect_and_wait("Retry");
        QVERIFY(lw_->logged_ending("Authentication failed in batch mode, retrying with batch mode disabled"));
        // The user name was kept; group and password were asked for again.
        QCOMPARE(seen_inputs(), QStringList({"group_list", "password"}));
        auto stored = load_profile("Retry");
        // The password typed in the retry replaces the wrong one in the store, so the next batch
        // login can succeed.
        QCOMPARE(stored->password(), env("LAB_PASSWORD"));
        QCOMPARE(stored->group_name(), env("LAB_GROUP"));
        disconnect_and_wait();
    }

    void wrong_password_after_the_retry_ends_the_attempt()
    {
        lw_->save_password_profile("Wrong", "wrong-password");
        // Wrong again, so that the retry with prompts fails too. The attempt has to end there and
        // not go on asking.
        lw_->inputs = {{"group_list", env("LAB_GROUP")}, {"password", "still-wrong"}};
        lw_->press_connect("Wrong");
        wait_session_end();
        QVERIFY(lw_->logged_ending("Authentication failed in batch mode, retrying with batch mode disabled"));
        QVERIFY(lw_->logged_ending("Authentication error; cannot obtain cookie"));
        // Nothing was saved: the stored password is the old one.
        QCOMPARE(load_profile("Wrong")->password(), QString("wrong-password"));
    }

    void disable_udp_gives_no_dtls()
    {
        lw_->save_password_profile("NoUdp", env("LAB_PASSWORD"), true);
        connect_and_wait("NoUdp");
        QVERIFY(ping(env("LAB_TUNNEL_GATEWAY"), 3));
        MainWindowProbe(lw_->window.get()).request_update_stats();
        // Waits for the statistics first. The DTLS label is empty before they arrive, so checking
        // it earlier would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(text("lcdDown") != "0 bytes" && !text("lcdDown").isEmpty(), 5000);
        QCOMPARE(text("DTLSLabel"), QString());
        disconnect_and_wait();
    }

    void system_http_proxy()
    {
        QString out;
        // Starts the lab's proxy before its address and log file are looked up.
        QVERIFY2(lab({"proxy"}, &out), qPrintable(out));
        const QString proxy = lab_file_value("LAB_PROXY_URL");
        QFile proxy_log(lab_file_value("LAB_PROXY_LOG"));
        // Set for the whole process, since the system's proxy settings are taken from the
        // environment; it is removed again further down.
        qputenv("https_proxy", proxy.toLatin1());

        lw_->save_password_profile("Proxied", env("LAB_PASSWORD"));
        {
            auto p = load_profile("Proxied");
            p->set_use_proxy(true);
            p->save();
        }
        connect_and_wait("Proxied");
        QVERIFY2(lw_->logged_ending("Setting proxy to: http://127.0.0.1:8888"), qPrintable(lw_->log_text()));
        QVERIFY(proxy_log.open(QIODevice::ReadOnly));
        // An HTTPS connection through an HTTP proxy begins with a CONNECT request, so its presence
        // in the proxy's log shows that the traffic really went that way.
        QVERIFY2(proxy_log.readAll().contains("CONNECT"), "the proxy saw no CONNECT");
        disconnect_and_wait();

        // With the profile's proxy switch off the gateway is reached directly.
        lw_->save_password_profile("Direct", env("LAB_PASSWORD"));
        // The log size and the number of "Setting proxy to" lines are noted now, because both
        // already contain the first connection; the second must add nothing to either.
        const qint64 seen_before = proxy_log.size();
        const int proxy_lines = lw_->log_text().count("Setting proxy to");
        connect_and_wait("Direct");
        // Removed after connecting, so the direct connection was made with the variable still set
        // and the profile's switch alone kept the proxy out. If the connection fails,
        // connect_and_wait() returns here all the same and the variable does not leak into later
        // tests.
        qunsetenv("https_proxy");
        QCOMPARE(lw_->log_text().count("Setting proxy to"), proxy_lines);
        QCOMPARE(QFile(proxy_log.fileName()).size(), seen_before);
        disconnect_and_wait();
    }

    void changed_gateway_key_gets_the_warning()
    {
        // Saved before the lab changes its key, so the profile holds the old pin when the gateway
        // shows the new one.
        lw_->save_password_profile("Rekeyed", env("LAB_PASSWORD"));
        QString out;
        QVERIFY2(lab({"rekey"}, &out), qPrintable(out));
        lw_->boxes = {{"This peer is known and associated with a different key", QMessageBox::Ok}};
        connect_and_wait("Rekeyed");
        QVERIFY(lw_->logged_ending("peer's key has changed!"));
        QCOMPARE(seen_boxes().size(), 1);
        QCOMPARE(seen_boxes()[0].ok_text, QString("The key was changed by the administrator"));
        // The warning was accepted, so the store must now hold the digest of the lab's present
        // key.
        QCOMPARE(load_profile("Rekeyed")->server_hash(), lab_pin());
        disconnect_and_wait();
    }

    void quitting_while_connected_ends_cleanly()
    {
        lw_->save_password_profile("Quit", env("LAB_PASSWORD"));
        connect_and_wait("Quit");
        QElapsedTimer clock;
        clock.start();
        // Only the window goes; lw_ itself stays until cleanup(), which allows for a missing
        // window. Nothing after this line may use the window's widgets or its log.
        lw_->window.reset();  // what main() does once the event loop has ended
        // Had the worker outlived the destructor's wait, the process would have
        // ended here (the Totals line of the run is checked for that).
        qInfo("window destroyed %lld ms after quitting while connected", clock.elapsed());
        QCOMPARE(leftover_temp_files(), QStringList());
        // The tunnel must be gone with the window, so the same ping that works in other tests has
        // to fail.
        QVERIFY(!ping(env("LAB_TUNNEL_GATEWAY"), 3));
    }

    void gateway_killed_while_connected()
    {
        lw_->save_password_profile("Killed", env("LAB_PASSWORD"));
        connect_and_wait("Killed");
        QString out;
        QVERIFY2(lab({"kill"}, &out), qPrintable(out));
        QElapsedTimer clock;
        clock.start();
        // Nobody presses disconnect here: the client has to find out by itself that the gateway is
        // gone, so it gets 90 seconds where the default is 30.
        wait_session_end(90000);
        qInfo("gateway killed: Disconnected after %lld ms", clock.elapsed());
        QVERIFY(lw_->logged_ending("Disconnected"));
        QCOMPARE(leftover_temp_files(), QStringList());
    }

    void one_time_password_is_asked_after_the_password()
    {
        {
            std::unique_ptr<ServerProfile> p = lw_->new_profile("Otp");
            // The pin is stored beforehand, so the prompts are limited to those of the login.
            p->set_username(env("LAB_USER"));
            p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
            p->save();
        }
        QString code;
        QVERIFY(lab({"otp"}, &code));
        // Both factors come as a field called "password": the first prompt takes
        // the password, the second the code.
        lw_->sequences["password"] = QStringList{env("LAB_PASSWORD"), code.trimmed()};
        lw_->inputs = {{"group_list", env("LAB_GROUP")}};
        connect_and_wait("Otp");
        QCOMPARE(seen_inputs(), QStringList({"group_list", "password", "password"}));
        QVERIFY(lw_->logged_ending("Please enter your OTP password."));
        disconnect_and_wait();
    }

    void certificate_login_with_pem_files()
    {
        save_certificate_profile("Cert", env("LAB_CLIENT_CERT"), env("LAB_CLIENT_KEY"));
        // The certificate stands in for user name and password, which leaves the group as the one
        // thing to ask.
        lw_->inputs = {{"group_list", env("LAB_GROUP")}};
        connect_and_wait("Cert");
        // The CA verifies the gateway: no question about its key.
        QCOMPARE(seen_boxes().size(), 0);
        // A green light alone would not show that data passes, so the tunnel is used once.
        QVERIFY(ping(env("LAB_TUNNEL_GATEWAY"), 3));
        disconnect_and_wait();
    }

    void certificate_login_with_a_token()
    {
        // The same two profile fields that hold file names for PEM now hold PKCS #11 URLs, and the
        // PIN is asked for when the token's key is needed.
        save_certificate_profile("Token", lab_file_value("LAB_TOKEN_CERT_URL"),
                                 lab_file_value("LAB_TOKEN_KEY_URL"));
        lw_->inputs = {{"group_list", env("LAB_GROUP")}, {"pkcs11_pin", lab_file_value("LAB_TOKEN_PIN")}};
        connect_and_wait("Token");
        QVERIFY(seen_inputs().contains("pkcs11_pin"));
        QVERIFY(ping(env("LAB_TUNNEL_GATEWAY"), 3));
        disconnect_and_wait();
    }

    // A wrong PIN ends the attempt ("Wrong PIN" comes as the form's error), and
    // so does a cancelled PIN prompt; the program goes on either way.
    void token_pin_wrong_or_cancelled()
    {
        QFETCH(QStringList, pins);
        QFETCH(QString, error);
        save_certificate_profile("Token", lab_file_value("LAB_TOKEN_CERT_URL"),
                                 lab_file_value("LAB_TOKEN_KEY_URL"));
        // Holds a single answer; an empty string makes the prompt end as cancelled.
        lw_->sequences["pkcs11_pin"] = pins;
        lw_->press_connect("Token");
        wait_session_end();
        // Exactly one prompt: a wrong PIN is not asked for again within the same attempt, which
        // also spares the token's limited number of tries.
        QCOMPARE(seen_inputs().count("pkcs11_pin"), 1);
        // The cancelled row has no error text, so for it the general message below is the only one
        // expected.
        if (!error.isEmpty())
            QVERIFY(lw_->logged_ending(error));
        QVERIFY(lw_->logged_ending("Authentication error; cannot obtain cookie"));

        // The next attempt asks again and connects.
        lw_->sequences["pkcs11_pin"] = QStringList{lab_file_value("LAB_TOKEN_PIN")};
        lw_->inputs = {{"group_list", env("LAB_GROUP")}};
        connect_and_wait("Token");
        disconnect_and_wait();
    }
    void token_pin_wrong_or_cancelled_data()
    {
        QTest::addColumn<QStringList>("pins");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong") << QStringList{"0000"} << "Wrong PIN";
        QTest::newRow("cancelled") << QStringList{""} << "";
    }
};

QTEST_MAIN(TestSessionE2e)
#include "test_session_e2e.moc"
