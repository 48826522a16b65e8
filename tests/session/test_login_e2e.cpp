// Logins through the real main window in the gateway lab that depend on what
// the session hands the library: one-time-password tokens (codes compared
// with oathtool's), non-ASCII credentials and form texts, a proxy that wants
// a password with reserved characters, and a pinned key that a certificate
// authority would vouch for.

#include <dlfcn.h>

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QStatusBar>
#include <QtEndian>

#include "tests/support/lab_window.h"

using namespace lab_window;

// Every hand-over of a token to the library, counted on its way there: each
// one leaves a copy of the secret in the library.
static int token_handovers = 0;
extern "C" int openconnect_set_token_mode(struct openconnect_info* vpninfo, oc_token_mode_t mode,
                                          const char* token_str)
{
    using Real = int (*)(struct openconnect_info*, oc_token_mode_t, const char*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "openconnect_set_token_mode"));
    ++token_handovers;
    return real(vpninfo, mode, token_str);
}

namespace {

constexpr int token_port = 4445;

// oathtool's code for `arguments` (the key in hex last).
QString oathtool(const QStringList& arguments)
{
    QProcess p;
    p.start("oathtool", arguments);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return "oathtool failed: " + QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// RFC 4226 with another HMAC, which oathtool's HOTP mode does not offer.
QString hotp(QCryptographicHash::Algorithm hmac, const QByteArray& key, quint64 counter)
{
    QByteArray message(8, 0);
    qToBigEndian(counter, message.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(message, key, hmac);
    const int offset = mac.back() & 0x0f;
    const quint32 value = qFromBigEndian<quint32>(mac.constData() + offset) & 0x7fffffff;
    return QString::number(value % 1000000).rightJustified(6, '0');
}

}  // namespace

class TestLoginE2e : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LabWindow> lw_;
    QProcess token_gateway_;
    QString codes_path_;

    std::unique_ptr<ServerProfile> load_profile(const QString& name)
    {
        lw_->settings->sync();
        auto p = std::make_unique<ServerProfile>(lw_->settings.get());
        p->load(name);
        return p;
    }
    QStringList seen_input_titles()
    {
        QStringList titles;
        for (const auto& s : lw_->answerer->seen)
            if (s.kind == "input")
                titles.append(s.title);
        return titles;
    }
    void disconnect_and_wait()
    {
        lw_->press_disconnect();
        QVERIFY2(lw_->wait_session_end(30000), qPrintable(lw_->failure_log("no Disconnected")));
    }
    // The last code the token gateway received, with the time it came.
    bool last_code(QString& code, qint64& at)
    {
        QFile f(codes_path_);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        const QList<QByteArray> fields = lines.last().split(' ');
        if (fields.size() != 2)
            return false;
        at = qint64(fields[0].toDouble());
        code = QString::fromLatin1(fields[1]);
        return true;
    }
    // Starts one of the test proxies (in the client namespace, as this test);
    // false when it does not come up.
    bool start_proxy(QProcess& proxy, const QString& script, const QStringList& arguments,
                     const QString& ready)
    {
        proxy.setProcessChannelMode(QProcess::ForwardedChannels);
        proxy.start("python3",
                    QStringList{env("HALVEX_SOURCE_DIR") + "/tests/session/" + script} + arguments);
        return proxy.waitForStarted() &&
               LabWindow::wait_until(
                   [&] { return QFile::exists(ready) || proxy.state() != QProcess::Running; }, 15000) &&
               QFile::exists(ready);
    }
    void stop_proxy(QProcess& proxy)
    {
        proxy.kill();
        proxy.waitForFinished(5000);
    }
    // A batch profile that uses the system's proxy.
    void save_proxied_profile(const QString& name)
    {
        lw_->save_password_profile(name, env("LAB_PASSWORD"));
        auto p = load_profile(name);
        p->set_use_proxy(true);
        p->save();
    }
    QStringList file_lines(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // A profile of the token gateway (its key pinned: no question).
    void save_token_profile(const QString& name, int type, const QString& token)
    {
        auto p = lw_->new_profile(name);
        p->set_gateway(env("LAB_GATEWAY") + ":" + QString::number(token_port));
        p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
        p->set_token_type(type);
        p->set_token_string(token);
        p->save();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(start_lab_program(), "run through e2e-in-lab");
        codes_path_ = QDir::temp().filePath("token-gateway-codes");
        const QString ready = QDir::temp().filePath("token-gateway-ready");
        const QString pki = env("LAB_DIR") + "/pki/";
        token_gateway_.setProcessChannelMode(QProcess::ForwardedChannels);
        token_gateway_.start(env("HALVEX_SOURCE_DIR") + "/tests/lab/lab",
                             {"gw", env("LAB_DIR"), "python3",
                              env("HALVEX_SOURCE_DIR") + "/tests/session/token-gateway",
                              pki + "server-cert.pem", pki + "server-key.pem", env("LAB_GATEWAY"),
                              QString::number(token_port), codes_path_, ready});
        QVERIFY(token_gateway_.waitForStarted());
        QVERIFY(LabWindow::wait_until(
            [&] { return QFile::exists(ready) || token_gateway_.state() != QProcess::Running; }, 15000));
        QVERIFY2(QFile::exists(ready), "the token gateway did not start");
    }
    void cleanupTestCase()
    {
        token_gateway_.kill();
        token_gateway_.waitForFinished(5000);
    }

    void init() { lw_ = std::make_unique<LabWindow>(); }
    void cleanup()
    {
        if (lw_->window && QTest::currentTestFailed())
            qInfo("log:\n%s", qPrintable(lw_->log_text()));
        lw_.reset();
    }

    // The gateway takes the code the library makes from the stored token,
    // without a prompt; the code is the one oathtool makes from the same key.
    // A HOTP token's stored counter steps by one per login and keeps its form.
    void token_code_is_oathtools_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("hmac");  // "sha1", "sha256" or "sha512"
        QTest::addColumn<int>("counter");   // HOTP: the stored counter
        const QByteArray key = "12345678901234567890";
        const QString hex = "0x" + key.toHex();
        const QString b32 = "base32:GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
        // Keys as token issuers make them: random bytes, not text.
        const QByteArray binary = QByteArray::fromHex("48656c6c6f21deadbeef");
        const QByteArray with_zero = QByteArray::fromHex("9f00c3281e77a0b4d1e5");
        const int totp = OC_TOKEN_MODE_TOTP, hotp = OC_TOKEN_MODE_HOTP;
        QTest::newRow("TOTP plain") << totp << key << QString(key) << "sha1" << 0;
        QTest::newRow("TOTP hex") << totp << key << hex << "sha1" << 0;
        QTest::newRow("TOTP base32") << totp << key << b32 << "sha1" << 0;
        QTest::newRow("TOTP sha1: hex") << totp << key << "sha1:" + hex << "sha1" << 0;
        QTest::newRow("TOTP sha256: base32") << totp << key << "sha256:" + b32 << "sha256" << 0;
        QTest::newRow("TOTP sha512: plain") << totp << key << "sha512:" + QString(key) << "sha512" << 0;
        QTest::newRow("TOTP binary base32") << totp << binary << "base32:JBSWY3DPEHPK3PXP"
                                            << "sha1" << 0;
        QTest::newRow("TOTP binary hex with a zero byte")
            << totp << with_zero << QString("0x" + with_zero.toHex()) << "sha1" << 0;
        QTest::newRow("HOTP hex") << hotp << key << hex + ",5"
                                  << "sha1" << 5;
        QTest::newRow("HOTP base32") << hotp << key << b32 + ",0"
                                     << "sha1" << 0;
        QTest::newRow("HOTP plain, no counter") << hotp << key << QString(key) << "sha1" << 0;
        QTest::newRow("HOTP sha256: hex") << hotp << key << "sha256:" + hex + ",41"
                                          << "sha256" << 41;
        QTest::newRow("HOTP binary base32") << hotp << binary << "base32:JBSWY3DPEHPK3PXP,3"
                                            << "sha1" << 3;
    }
    void token_code_is_oathtools()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, key);
        QFETCH(QString, stored);
        QFETCH(QString, hmac);
        QFETCH(int, counter);
        save_token_profile("Token", type, stored);
        const int logins = type == OC_TOKEN_MODE_HOTP ? 2 : 1;
        for (int login = 0; login < logins; ++login) {
            token_handovers = 0;
            QVERIFY2(lw_->connect_and_wait("Token"), qPrintable(lw_->failure_log("no tunnel")));
            QCOMPARE(lw_->answerer->seen.size(), 0);
            // Once with the session; the lock before a HOTP code finds the
            // library's token current and hands nothing over again.
            QCOMPARE(token_handovers, 1);
            QString code;
            qint64 at = 0;
            QVERIFY(last_code(code, at));
            if (type == OC_TOKEN_MODE_TOTP) {
                const QString mode = "--totp=" + hmac;
                // Made at most a moment before it arrived: the same 30 s step,
                // or the one before when a step began in between.
                const QString now = oathtool({mode, "-N", "@" + QString::number(at), key.toHex()});
                const QString before = oathtool({mode, "-N", "@" + QString::number(at - 2), key.toHex()});
                QVERIFY2(code == now || code == before,
                         qPrintable(code + " is neither " + now + " nor " + before));
            } else {
                const QString wanted =
                    hmac == "sha1" ? oathtool({"--hotp", "-c", QString::number(counter + login), key.toHex()})
                                   : hotp(QCryptographicHash::Sha256, key, quint64(counter + login));
                QCOMPARE(code, wanted);
                // Saved at once, in the stored form, one step on.
                const QString base = stored.section(',', 0, 0).trimmed();
                QCOMPARE(load_profile("Token")->token_string(),
                         base + "," + QString::number(counter + login + 1));
            }
            disconnect_and_wait();
        }
        if (type == OC_TOKEN_MODE_TOTP)
            QCOMPARE(load_profile("Token")->token_string(), stored);
    }

    // A token whose key the library cannot take is refused with a message;
    // the code is then asked of the user.
    void unusable_token_is_refused_and_the_code_asked()
    {
        // A key of a whole HMAC block that holds a zero byte.
        save_token_profile("Nul", OC_TOKEN_MODE_TOTP, "0x" + QByteArray(63, 'k').toHex() + "00");
        lw_->inputs = {{"secondary_password", "123456"}};
        QVERIFY2(lw_->connect_and_wait("Nul"), qPrintable(lw_->failure_log("no tunnel")));
        QVERIFY(lw_->logged("holds a zero byte"));
        QCOMPARE(seen_input_titles(), QStringList({"secondary_password"}));
        QString code;
        qint64 at = 0;
        QVERIFY(last_code(code, at));
        QCOMPARE(code, QString("123456"));
        disconnect_and_wait();
    }

    // ocpasswd stores UTF-8; so must the session send it.
    void non_ascii_user_and_password()
    {
        const QString user = QString::fromUtf8("j\xc3\xbcrgen-\xe7\x94\xa8\xe6\x88\xb7");
        const QString password = QString::fromUtf8("P\xc3\xa4ss-w\xc3\xb6rt-\xe5\xaf\x86\xe7\xa0\x81");
        QProcess ocpasswd;
        ocpasswd.start("ocpasswd", {"-c", env("LAB_DIR") + "/ocpasswd", "-g", env("LAB_GROUP"), user});
        QVERIFY(ocpasswd.waitForStarted());
        ocpasswd.write((password + "\n" + password + "\n").toUtf8());
        ocpasswd.closeWriteChannel();
        QVERIFY(ocpasswd.waitForFinished(10000) && ocpasswd.exitCode() == 0);

        // Typed into the prompts.
        {
            auto p = lw_->new_profile("Typed");
            p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
            p->save();
        }
        lw_->inputs = {{"group_list", env("LAB_GROUP")}, {"username", user}, {"password", password}};
        QVERIFY2(lw_->connect_and_wait("Typed"), qPrintable(lw_->failure_log("no tunnel")));
        QCOMPARE(load_profile("Typed")->username(), user);
        disconnect_and_wait();

        // Saved in a batch profile.
        lw_->inputs.clear();
        lw_->answerer->seen.clear();
        {
            auto p = lw_->new_profile("Saved");
            p->set_username(user);
            p->set_batch_mode(true);
            p->set_password(password);
            p->set_group_name(env("LAB_GROUP"));
            p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
            p->save();
        }
        QVERIFY2(lw_->connect_and_wait("Saved"), qPrintable(lw_->failure_log("no tunnel")));
        QCOMPARE(lw_->answerer->seen.size(), 0);
        disconnect_and_wait();
    }

    // The token gateway's form, asked of the user when the profile has no
    // token: its label and message are shown as the gateway wrote them.
    void non_ascii_form_texts()
    {
        auto p = lw_->new_profile("Form");
        p->set_gateway(env("LAB_GATEWAY") + ":" + QString::number(token_port));
        p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
        p->save();
        lw_->inputs = {{"secondary_password", "654321"}};
        QVERIFY2(lw_->connect_and_wait("Form"), qPrintable(lw_->failure_log("no tunnel")));
        QCOMPARE(lw_->answerer->seen.size(), 1);
        QCOMPARE(lw_->answerer->seen[0].label,
                 QString::fromUtf8("C\xc3\xb3"
                                   "digo del token (\xe4\xbb\xa4\xe7\x89\x8c):"));
        QVERIFY2(lw_->logged(QString::fromUtf8(
                     "Bitte den Token-Code eingeben \xe2\x80\x93 \xe8\xaf\xb7\xe8\xbe\x93\xe5\x85\xa5")),
                 qPrintable(lw_->log_text()));
        disconnect_and_wait();
    }

    // A proxy that wants Basic credentials, with "/", "@" and ":" in the
    // password and a non-ASCII user name (tests/session/auth-proxy).
    void proxy_with_a_password()
    {
        const QString user = QString::fromUtf8("lab-pr\xc3\xb6xy");
        const QString password = "pa/ss@w:rd";
        const QString log = QDir::temp().filePath("auth-proxy-log");
        const QString ready = QDir::temp().filePath("auth-proxy-ready");
        QProcess proxy;
        QVERIFY2(start_proxy(proxy, "auth-proxy", {"8889", user, password, log, ready}, ready), "no proxy");

        qputenv("https_proxy", "http://" + QUrl::toPercentEncoding(user) + ":" +
                                   QUrl::toPercentEncoding(password) + "@127.0.0.1:8889");
        save_proxied_profile("Proxied");
        const bool connected = lw_->connect_and_wait("Proxied");
        qunsetenv("https_proxy");
        QVERIFY2(connected, qPrintable(lw_->failure_log("no tunnel through the proxy")));
        QVERIFY2(lw_->logged_ending("Setting proxy to: http://lab-pr%C3%B6xy@127.0.0.1:8889"),
                 qPrintable(lw_->log_text()));
        QVERIFY(!lw_->logged(password) && !lw_->logged(QUrl::toPercentEncoding(password)));
        disconnect_and_wait();
        stop_proxy(proxy);
        QCOMPARE(file_lines(log).value(0),
                 QString("CONNECT %1:%2 %3").arg(env("LAB_GATEWAY"), env("LAB_PORT"), user));
    }

    // all_proxy alone names a SOCKS5 proxy, and no_proxy exempts the gateway.
    void socks_proxy_from_all_proxy_and_no_proxy()
    {
        const QString log = QDir::temp().filePath("socks-proxy-log");
        const QString ready = QDir::temp().filePath("socks-proxy-ready");
        QProcess proxy;
        QVERIFY2(start_proxy(proxy, "socks-proxy", {"1081", log, ready}, ready), "no proxy");
        save_proxied_profile("Socks");
        qputenv("all_proxy", "socks5://127.0.0.1:1081");
        bool connected = lw_->connect_and_wait("Socks");
        QVERIFY2(connected, qPrintable(lw_->failure_log("no tunnel through the SOCKS proxy")));
        QVERIFY(lw_->logged_ending("Setting proxy to: socks5://127.0.0.1:1081"));
        disconnect_and_wait();
        QCOMPARE(file_lines(log),
                 QStringList{QString("CONNECT %1:%2").arg(env("LAB_GATEWAY"), env("LAB_PORT"))});

        // Exempted: straight to the gateway, the proxy sees nothing.
        qputenv("no_proxy", "localhost," + env("LAB_GATEWAY").toLatin1());
        const int proxy_lines = lw_->log_text().count("Setting proxy to");
        connected = lw_->connect_and_wait("Socks");
        qunsetenv("all_proxy");
        qunsetenv("no_proxy");
        QVERIFY2(connected, qPrintable(lw_->failure_log("no direct tunnel")));
        QCOMPARE(lw_->log_text().count("Setting proxy to"), proxy_lines);
        disconnect_and_wait();
        stop_proxy(proxy);
        QCOMPARE(file_lines(log).size(), 1);
    }

    // A proxy variable the session cannot use stops the attempt with a
    // message naming it, instead of going to the gateway directly while the
    // user believes a proxy is in use; the password is never shown.
    void unusable_proxy_variable_stops_the_attempt_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("SOCKS4") << QByteArray("all_proxy") << QByteArray("socks4://127.0.0.1:1081");
        QTest::newRow("HTTPS proxy") << QByteArray("https_proxy") << QByteArray("https://127.0.0.1:8889");
        QTest::newRow("\"@\" not encoded")
            << QByteArray("HTTPS_PROXY") << QByteArray("http://bob:se@cret-pw@127.0.0.1:8889");
    }
    void unusable_proxy_variable_stops_the_attempt()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        save_proxied_profile("Unusable");
        qputenv(name.constData(), value);
        const bool connected = lw_->connect_and_wait("Unusable", 20000);
        qunsetenv(name.constData());
        QVERIFY(!connected);
        QVERIFY2(lw_->logged("The proxy in " + name + " cannot be used"), qPrintable(lw_->log_text()));
        const QStatusBar* status = lw_->window->findChild<QStatusBar*>();
        QVERIFY(status);
        QVERIFY2(LabWindow::wait_until(
                     [&] { return status->currentMessage().startsWith("The proxy in " + name); }, 5000),
                 qPrintable(status->currentMessage()));
        QVERIFY(!lw_->log_text().contains("cret-pw"));
        QVERIFY(!lw_->session_running());
    }

    // The pin decides for a pinned profile, even with a CA that vouches for
    // the gateway: a different key gets the changed-key question.
    void pinned_key_holds_against_a_valid_certificate()
    {
        {
            auto p = lw_->new_profile("Pinned");
            p->set_username(env("LAB_USER"));
            p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
            QCOMPARE(p->import_ca_cert(env("LAB_CA")), 0);
            p->save();
        }
        lw_->inputs = {{"group_list", env("LAB_GROUP")}, {"password", env("LAB_PASSWORD")}};
        // The right pin: silent.
        QVERIFY2(lw_->connect_and_wait("Pinned"), qPrintable(lw_->failure_log("no tunnel")));
        QCOMPARE(seen_input_titles().size(), lw_->answerer->seen.size());
        disconnect_and_wait();

        // Another pin: the question comes, saying why, and Cancel refuses.
        {
            auto p = load_profile("Pinned");
            p->set_server_hash(GNUTLS_DIG_SHA1, QByteArray(20, '\x5a'));
            p->save();
        }
        lw_->boxes = {{"This peer is known and associated with a different key", QMessageBox::Cancel}};
        lw_->answerer->seen.clear();
        lw_->press_connect("Pinned");
        QVERIFY2(lw_->wait_session_end(30000), qPrintable(lw_->failure_log("no end")));
        QVERIFY(lw_->logged_ending("peer's key has changed!"));
        QCOMPARE(lw_->answerer->seen.size(), 1);
        const auto& box = lw_->answerer->seen[0];
        // The CA vouches for the certificate: the question says so.
        QVERIFY2(
            box.label.startsWith("The gateway's certificate is valid, but its key is not the one saved for "
                                 "this profile.\nThis peer is known"),
            qPrintable(box.label));
        QCOMPARE(box.informative, QString("Host: %1:%2\nKey fingerprint: %3")
                                      .arg(env("LAB_GATEWAY"), env("LAB_PORT"), env("LAB_SERVER_PIN")));
        QCOMPARE(load_profile("Pinned")->server_hash(), QByteArray(20, '\x5a'));

        // Without the CA no authority vouches for it, and the question says why.
        {
            auto p = load_profile("Pinned");
            p->clear_ca_cert();
            p->save();
        }
        lw_->answerer->seen.clear();
        lw_->press_connect("Pinned");
        QVERIFY2(lw_->wait_session_end(30000), qPrintable(lw_->failure_log("no end")));
        QCOMPARE(lw_->answerer->seen.size(), 1);
        QVERIFY2(
            lw_->answerer->seen[0].label.startsWith("The gateway's certificate could not be verified: signer "
                                                    "not found.\nThis peer is known"),
            qPrintable(lw_->answerer->seen[0].label));
        {
            auto p = load_profile("Pinned");
            QCOMPARE(p->import_ca_cert(env("LAB_CA")), 0);
            p->save();
        }

        // No pin, the CA verifies: connects without a question, as before.
        {
            auto p = load_profile("Pinned");
            p->clear_server_hash();
            p->save();
        }
        lw_->answerer->seen.clear();
        QVERIFY2(lw_->connect_and_wait("Pinned"), qPrintable(lw_->failure_log("no tunnel")));
        QCOMPARE(seen_input_titles().size(), lw_->answerer->seen.size());
        disconnect_and_wait();
    }
};

QTEST_MAIN(TestLoginE2e)
#include "test_login_e2e.moc"
