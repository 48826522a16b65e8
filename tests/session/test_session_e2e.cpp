// Connections through the real main window against the gateway lab: runs in
// the lab's client namespace (see e2e-in-lab), offscreen, with the prompts
// answered as a user would answer them.

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <gnutls/gnutls.h>
#include <openconnect.h>

#include <memory>

#include "mainwindow.h"
#include "mainwindow_probe.h"
#include "modal_answerer.h"
#include "server_profile.h"

static void register_pictures()
{
    Q_INIT_RESOURCE(images);
}

namespace {

QString lab_value(const char* name)
{
    return qEnvironmentVariable(name);
}

// Reads the lab's env file again (helpers such as rekey, proxy and token change it).
QString lab_file_value(const QString& name)
{
    QFile env(lab_value("LAB_DIR") + "/env");
    if (!env.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray prefix = name.toLatin1() + "='";
    for (const QByteArray& line : env.readAll().split('\n')) {
        if (line.startsWith(prefix) && line.endsWith('\''))
            return QString::fromUtf8(line.mid(prefix.size(), line.size() - prefix.size() - 1));
    }
    return QString();
}

// Runs a lab helper (kill, rekey, proxy...) on this test's lab.
bool lab(const QStringList& arguments, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args = arguments;
    args.insert(1, lab_value("LAB_DIR"));
    p.start(qEnvironmentVariable("HALVEX_SOURCE_DIR") + "/tests/lab/lab", args);
    const bool finished = p.waitForFinished(60000);
    if (!finished)
        p.kill();
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return finished && p.exitCode() == 0;
}

bool ping(const QString& address)
{
    QProcess p;
    p.start("ping", {"-c", "1", "-W", "3", address});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray lab_pin()
{
    return QByteArray::fromHex(lab_file_value("LAB_SERVER_KEY_SHA1").toLatin1());
}

QStringList leftover_temp_files()
{
    return QDir(QDir::tempPath()).entryList({"tmp-cert*", "tmp-key*", "halvex-vpn-*"},
                                            QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System);
}

}  // namespace

class TestSessionE2e : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ModalAnswerer> answerer;
    // Standing answers: input dialogs by title, question boxes by the start of their text.
    QMap<QString, QString> inputs;
    QMap<QString, QMessageBox::StandardButton> boxes;
    // Answers for successive prompts of one title, taken before `inputs`; an
    // empty answer here stands for Cancel.
    QMap<QString, QStringList> sequences;

    template <typename T>
    T* widget(const char* name)
    {
        return window->findChild<T*>(name);
    }
    QString text(const char* label) { return widget<QLabel>(label)->text(); }

    bool light_is(const char* colour)
    {
        const QImage shown = widget<QLabel>("iconLabel")->pixmap(Qt::ReturnByValue).toImage();
        const QImage wanted = QPixmap(QStringLiteral(":/new/resource/traffic_light_%1.png").arg(colour)).toImage();
        return !shown.isNull() && shown == wanted;
    }
    bool session_running() { return MainWindowProbe(window.get()).session_watcher().isRunning(); }
    bool logged(const QString& line)
    {
        for (const QString& l : window->log_lines())
            if (l.endsWith(line))
                return true;
        return false;
    }
    QString log_text() { return window->log_lines().join('\n'); }

    ServerProfile* new_profile(const QString& name)
    {
        auto* p = new ServerProfile(settings.get());
        p->set_profile_name(name);
        p->set_gateway(lab_value("LAB_GATEWAY") + ":" + lab_value("LAB_PORT"));
        return p;
    }
    // A password profile that knows the gateway's key: no question about it.
    void save_password_profile(const QString& name, bool batch, const QString& password, bool disable_udp = false)
    {
        std::unique_ptr<ServerProfile> p(new_profile(name));
        p->set_username(lab_value("LAB_USER"));
        p->set_batch_mode(batch);
        p->set_password(password);
        p->set_group_name(lab_value("LAB_GROUP"));
        p->set_disable_udp(disable_udp);
        p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
        p->save();
    }
    // A certificate profile (files or "pkcs11:" URLs) whose CA verifies the gateway.
    void save_certificate_profile(const QString& name, const QString& cert, const QString& key)
    {
        std::unique_ptr<ServerProfile> p(new_profile(name));
        QCOMPARE(p->import_ca_cert(lab_value("LAB_CA")), 0);
        QCOMPARE(p->import_client_cert(cert), 0);
        QCOMPARE(p->import_client_key(key), 0);
        p->save();
    }
    std::unique_ptr<ServerProfile> load_profile(const QString& name)
    {
        settings->sync();
        std::unique_ptr<ServerProfile> p(new ServerProfile(settings.get()));
        p->load(name);
        return p;
    }

    void press_connect(const QString& name)
    {
        widget<QComboBox>("comboBox")->setCurrentText(name);
        widget<QPushButton>("connectBtn")->click();
    }
    // Connect and wait for the green light.
    void connect_and_wait(const QString& name, qint64* elapsed = nullptr)
    {
        QElapsedTimer clock;
        clock.start();
        press_connect(name);
        QTRY_VERIFY_WITH_TIMEOUT(light_is("green") || !session_running(), 60000);
        QVERIFY(light_is("green"));
        if (elapsed)
            *elapsed = clock.elapsed();
    }
    void wait_session_end(int ms = 30000)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!session_running(), ms);
        QTRY_VERIFY_WITH_TIMEOUT(light_is("red"), 5000);
        QVERIFY(widget<QPushButton>("connectBtn")->isEnabled());
    }
    void disconnect_and_wait()
    {
        widget<QPushButton>("disconnectBtn")->click();
        wait_session_end();
        for (const char* label : {"IPLabel", "IP6Label", "DNSLabel", "CSTPLabel", "DTLSLabel"})
            QCOMPARE(text(label), QString());
        QCOMPARE(leftover_temp_files(), QStringList());
    }
    // Answers a dialog from the standing answers; anything else is cancelled.
    void answer_standing(QWidget* w)
    {
        if (auto* d = qobject_cast<QInputDialog*>(w)) {
            QStringList& sequence = sequences[d->windowTitle()];
            if (!sequence.isEmpty()) {
                const QString answer = sequence.takeFirst();
                if (answer.isEmpty())
                    return d->reject();
                d->setTextValue(answer);
                return d->accept();
            }
            if (!inputs.contains(d->windowTitle()))
                return d->reject();
            d->setTextValue(inputs.value(d->windowTitle()));
            return d->accept();
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            for (auto it = boxes.begin(); it != boxes.end(); ++it)
                if (box->text().startsWith(it.key()))
                    return box->button(it.value())->click();
            box->reject();
        }
    }
    QList<ModalAnswerer::Seen> seen_boxes()
    {
        QList<ModalAnswerer::Seen> found;
        for (const auto& s : answerer->seen)
            if (s.kind == "box")
                found.append(s);
        return found;
    }
    QStringList seen_inputs()
    {
        QStringList titles;
        for (const auto& s : answerer->seen)
            if (s.kind == "input")
                titles.append(s.title);
        return titles;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!lab_value("LAB_DIR").isEmpty(), "run through e2e-in-lab");
        register_pictures();
        // The lab's token must be known before the first PKCS #11 use.
        if (lab_value("LAB_VARIANTS").contains("cert")) {
            QString out;
            QVERIFY2(lab({"token"}, &out), qPrintable(out));
            qputenv("SOFTHSM2_CONF", lab_file_value("SOFTHSM2_CONF").toLocal8Bit());
        }
        gnutls_global_init();
        openconnect_init_ssl();
    }

    void init()
    {
        settings = std::make_unique<QSettings>("Pellmoor", "Quorvel");
        settings->clear();
        inputs.clear();
        boxes.clear();
        sequences.clear();
        answerer = std::make_unique<ModalAnswerer>();
        answerer->otherwise([this](QWidget* w) { answer_standing(w); });
        window = std::make_unique<MainWindow>();
        window->set_settings(settings.get());
        window->show();
    }

    void cleanup()
    {
        if (window && QTest::currentTestFailed()) {
            for (const QString& line : window->log_lines())
                qInfo("log: %s", qPrintable(line));
        }
        if (window && session_running()) {
            widget<QPushButton>("disconnectBtn")->click();
            answerer->dismiss_until([this] { return !session_running(); }, 60000);
        }
        window.reset();
        answerer.reset();
        settings.reset();
    }

    void first_contact_question_then_silent()
    {
        {
            std::unique_ptr<ServerProfile> p(new_profile("First"));
            p->set_username(lab_value("LAB_USER"));
            p->save();
        }
        inputs = {{"group_list", lab_value("LAB_GROUP")}, {"password", lab_value("LAB_PASSWORD")}};

        // Refused: the attempt fails and nothing is stored.
        boxes = {{"You are connecting for the first time", QMessageBox::Cancel}};
        press_connect("First");
        wait_session_end();
        QVERIFY2(logged("peer is unknown"), qPrintable(log_text()));
        QVERIFY(logged("Authentication error; cannot obtain cookie"));
        QCOMPARE(load_profile("First")->server_hash_algorithm(), 0u);

        // Accepted: the key's digest is stored.
        boxes = {{"You are connecting for the first time", QMessageBox::Ok}};
        connect_and_wait("First");
        const auto key_boxes = seen_boxes();
        QCOMPARE(key_boxes.size(), 2);
        QCOMPARE(key_boxes[1].informative,
                 QString("Host: %1:%2\n%3").arg(lab_value("LAB_GATEWAY"), lab_value("LAB_PORT"),
                                                  lab_value("LAB_SERVER_PIN")));
        QCOMPARE(key_boxes[1].ok_text, QString("The information is accurate"));
        QCOMPARE(settings->value("server:First/server-hash-algo").toInt(), 3);
        QCOMPARE(settings->value("server:First/server-hash").toByteArray(), lab_pin());
        disconnect_and_wait();

        // Known now: no question at all.
        boxes.clear();
        answerer->seen.clear();
        connect_and_wait("First");
        QCOMPARE(seen_boxes().size(), 0);
        disconnect_and_wait();
    }

    void password_and_group_login()
    {
        {
            std::unique_ptr<ServerProfile> p(new_profile("Office"));
            p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
            p->save();
        }
        inputs = {{"group_list", lab_value("LAB_OTHER_GROUP_LABEL")},
                  {"username", lab_value("LAB_USER")},
                  {"password", lab_value("LAB_PASSWORD")}};
        connect_and_wait("Office");
        QCOMPARE(seen_inputs(), QStringList({"group_list", "username", "password"}));
        QVERIFY(logged("Saving group: " + lab_value("LAB_OTHER_GROUP")));
        QVERIFY(!widget<QPushButton>("connectBtn")->isEnabled());
        QCOMPARE(text("IPLabel"), lab_value("LAB_TUNNEL_CLIENT") + "/255.255.255.0");
        QVERIFY2(!text("CSTPLabel").isEmpty(), "no CSTP cipher");
        QVERIFY2(ping(lab_value("LAB_TUNNEL_GATEWAY")), "no ping through the tunnel");
        // The routing script's output is in the log (not notified).
        QVERIFY2(log_text().contains("vpnc-script: connect"), qPrintable(log_text()));

        // Statistics on request: counters and, with UDP, the DTLS cipher.
        MainWindowProbe(window.get()).request_update_stats();
        const QRegularExpression count("^\\d+ (bytes|KB|MB|GB)$");
        QTRY_VERIFY_WITH_TIMEOUT(count.match(text("lcdDown")).hasMatch() && text("lcdDown") != "0 bytes", 5000);
        QVERIFY(count.match(text("lcdUp")).hasMatch());
        QTRY_VERIFY_WITH_TIMEOUT(!text("DTLSLabel").isEmpty(), 5000);

        // Not a batch profile: the user name typed is kept, the password and group are not.
        disconnect_and_wait();
        QVERIFY(logged("Disconnected"));
        auto stored = load_profile("Office");
        QCOMPARE(stored->username(), lab_value("LAB_USER"));
        QVERIFY(!settings->contains("server:Office/password"));
    }

    void batch_mode_connects_silently()
    {
        save_password_profile("Batch", true, lab_value("LAB_PASSWORD"));
        qint64 elapsed = 0;
        connect_and_wait("Batch", &elapsed);
        qInfo("connect to Connected, batch mode, no prompts: %lld ms", elapsed);
        QCOMPARE(answerer->seen.size(), 0);
        disconnect_and_wait();
    }

    void batch_mode_with_wrong_password_retries_and_saves()
    {
        save_password_profile("Retry", true, "wrong-password");
        inputs = {{"group_list", lab_value("LAB_GROUP")}, {"password", lab_value("LAB_PASSWORD")}};
        connect_and_wait("Retry");
        QVERIFY(logged("Authentication failed in batch mode, retrying with batch mode disabled"));
        // The user name was kept; group and password were asked for again.
        QCOMPARE(seen_inputs(), QStringList({"group_list", "password"}));
        auto stored = load_profile("Retry");
        QCOMPARE(stored->password(), lab_value("LAB_PASSWORD"));
        QCOMPARE(stored->group_name(), lab_value("LAB_GROUP"));
        disconnect_and_wait();
    }

    void wrong_password_after_the_retry_ends_the_attempt()
    {
        save_password_profile("Wrong", true, "wrong-password");
        inputs = {{"group_list", lab_value("LAB_GROUP")}, {"password", "still-wrong"}};
        press_connect("Wrong");
        wait_session_end();
        QVERIFY(logged("Authentication failed in batch mode, retrying with batch mode disabled"));
        QVERIFY(logged("Authentication error; cannot obtain cookie"));
        // Nothing was saved: the stored password is the old one.
        QCOMPARE(load_profile("Wrong")->password(), QString("wrong-password"));
    }

    void disable_udp_gives_no_dtls()
    {
        save_password_profile("NoUdp", true, lab_value("LAB_PASSWORD"), true);
        connect_and_wait("NoUdp");
        QVERIFY(ping(lab_value("LAB_TUNNEL_GATEWAY")));
        MainWindowProbe(window.get()).request_update_stats();
        QTRY_VERIFY_WITH_TIMEOUT(text("lcdDown") != "0 bytes" && !text("lcdDown").isEmpty(), 5000);
        QCOMPARE(text("DTLSLabel"), QString());
        disconnect_and_wait();
    }

    void system_http_proxy()
    {
        QString out;
        QVERIFY2(lab({"proxy"}, &out), qPrintable(out));
        const QString proxy = lab_file_value("LAB_PROXY_URL");
        QFile proxy_log(lab_file_value("LAB_PROXY_LOG"));
        qputenv("https_proxy", proxy.toLatin1());

        save_password_profile("Proxied", true, lab_value("LAB_PASSWORD"));
        {
            auto p = load_profile("Proxied");
            p->set_use_proxy(true);
            p->save();
        }
        connect_and_wait("Proxied");
        QVERIFY2(logged("Setting proxy to: http://@127.0.0.1:8888"), qPrintable(log_text()));
        QVERIFY(proxy_log.open(QIODevice::ReadOnly));
        QVERIFY2(proxy_log.readAll().contains("CONNECT"), "the proxy saw no CONNECT");
        disconnect_and_wait();

        // With the profile's proxy switch off the gateway is reached directly.
        save_password_profile("Direct", true, lab_value("LAB_PASSWORD"));
        const qint64 seen_before = proxy_log.size();
        const int proxy_lines = log_text().count("Setting proxy to");
        connect_and_wait("Direct");
        qunsetenv("https_proxy");
        QCOMPARE(log_text().count("Setting proxy to"), proxy_lines);
        QCOMPARE(QFile(proxy_log.fileName()).size(), seen_before);
        disconnect_and_wait();
    }

    void changed_gateway_key_gets_the_warning()
    {
        save_password_profile("Rekeyed", true, lab_value("LAB_PASSWORD"));
        QString out;
        QVERIFY2(lab({"rekey"}, &out), qPrintable(out));
        boxes = {{"This peer is known and associated with a different key", QMessageBox::Ok}};
        connect_and_wait("Rekeyed");
        QVERIFY(logged("peer's key has changed!"));
        QCOMPARE(seen_boxes().size(), 1);
        QCOMPARE(seen_boxes()[0].ok_text, QString("The key was changed by the administrator"));
        QCOMPARE(load_profile("Rekeyed")->server_hash(), lab_pin());
        disconnect_and_wait();
    }

    void quitting_while_connected_ends_cleanly()
    {
        save_password_profile("Quit", true, lab_value("LAB_PASSWORD"));
        connect_and_wait("Quit");
        QElapsedTimer clock;
        clock.start();
        window.reset();  // what main() does once the event loop has ended
        // Had the worker outlived the destructor's wait, the process would have
        // ended here (the Totals line of the run is checked for that).
        qInfo("window destroyed %lld ms after quitting while connected", clock.elapsed());
        QCOMPARE(leftover_temp_files(), QStringList());
        QVERIFY(!ping(lab_value("LAB_TUNNEL_GATEWAY")));
    }

    void gateway_killed_while_connected()
    {
        save_password_profile("Killed", true, lab_value("LAB_PASSWORD"));
        connect_and_wait("Killed");
        QString out;
        QVERIFY2(lab({"kill"}, &out), qPrintable(out));
        QElapsedTimer clock;
        clock.start();
        wait_session_end(90000);
        qInfo("gateway killed: Disconnected after %lld ms", clock.elapsed());
        QVERIFY(logged("Disconnected"));
        QCOMPARE(leftover_temp_files(), QStringList());
    }

    void one_time_password_is_asked_after_the_password()
    {
        {
            std::unique_ptr<ServerProfile> p(new_profile("Otp"));
            p->set_username(lab_value("LAB_USER"));
            p->set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
            p->save();
        }
        QString code;
        QVERIFY(lab({"otp"}, &code));
        // Both factors come as a field called "password": the first prompt takes
        // the password, the second the code.
        sequences["password"] = QStringList{lab_value("LAB_PASSWORD"), code.trimmed()};
        inputs = {{"group_list", lab_value("LAB_GROUP")}};
        connect_and_wait("Otp");
        QCOMPARE(seen_inputs(), QStringList({"group_list", "password", "password"}));
        QVERIFY(logged("Please enter your OTP password."));
        disconnect_and_wait();
    }

    void certificate_login_with_pem_files()
    {
        save_certificate_profile("Cert", lab_value("LAB_CLIENT_CERT"), lab_value("LAB_CLIENT_KEY"));
        inputs = {{"group_list", lab_value("LAB_GROUP")}};
        connect_and_wait("Cert");
        // The CA verifies the gateway: no question about its key.
        QCOMPARE(seen_boxes().size(), 0);
        QVERIFY(ping(lab_value("LAB_TUNNEL_GATEWAY")));
        disconnect_and_wait();
    }

    void certificate_login_with_a_token()
    {
        save_certificate_profile("Token", lab_file_value("LAB_TOKEN_CERT_URL"), lab_file_value("LAB_TOKEN_KEY_URL"));
        inputs = {{"group_list", lab_value("LAB_GROUP")}, {"pkcs11_pin", lab_file_value("LAB_TOKEN_PIN")}};
        connect_and_wait("Token");
        QVERIFY(seen_inputs().contains("pkcs11_pin"));
        QVERIFY(ping(lab_value("LAB_TUNNEL_GATEWAY")));
        disconnect_and_wait();

    }

    // A wrong PIN ends the attempt ("Wrong PIN" comes as the form's error), and
    // so does a cancelled PIN prompt; the program goes on either way.
    void token_pin_wrong_or_cancelled()
    {
        QFETCH(QStringList, pins);
        QFETCH(QString, error);
        save_certificate_profile("Token", lab_file_value("LAB_TOKEN_CERT_URL"), lab_file_value("LAB_TOKEN_KEY_URL"));
        sequences["pkcs11_pin"] = pins;
        press_connect("Token");
        wait_session_end();
        QCOMPARE(seen_inputs().count("pkcs11_pin"), 1);
        if (!error.isEmpty())
            QVERIFY(logged(error));
        QVERIFY(logged("Authentication error; cannot obtain cookie"));

        // The next attempt asks again and connects.
        sequences["pkcs11_pin"] = QStringList{lab_file_value("LAB_TOKEN_PIN")};
        inputs = {{"group_list", lab_value("LAB_GROUP")}};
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
