// Secrets through a whole batch-mode session against the gateway lab (password
// and certificate): a saved password, a client key imported from a PKCS #12
// bundle and a one-time-password token. Afterwards none of them may appear in
// the log, in the settings file (where each is only in its protected form), in
// the environment of the routing script or in any file left in the temporary
// folder or the home folder; the key reaches the library as a memory file and
// never appears in the temporary folder.

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/secret_protection.h"
#include "platform/user_key_cipher.h"
#include "profiles/password_prompt.h"
#include "tests/support/lab_window.h"

using namespace lab_window;

namespace {

QByteArray read_file(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The base64 lines of a PEM text: any one of them found elsewhere means the
// key got out.
QList<QByteArray> pem_body_lines(const QByteArray& pem)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : pem.split('\n'))
        if (!line.startsWith("-----") && line.trimmed().size() >= 40)
            lines.append(line.trimmed());
    return lines;
}

// Every regular file under `dir` (hidden ones too).
QStringList files_under(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

}  // namespace

class TestSecretsE2e : public QObject {
    Q_OBJECT

    struct Secret {
        QString what;
        QByteArray text;
    };
    QList<Secret> secrets_;
    // Taken out of the environment, which the routing script inherits.
    QByteArray password_;
    QByteArray token_secret_;

    // The first secret found in `haystack`, or an empty text.
    QString leak_in(const QByteArray& haystack)
    {
        for (const Secret& s : secrets_)
            if (haystack.contains(s.text) || haystack.toLower().contains(s.text.toLower()))
                return s.what;
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(start_lab_program(), "run through e2e-in-lab");
        qputenv("HALVEX_TEST_SCRIPT_TRACE", script_trace_path().toLocal8Bit());
        password_ = qgetenv("LAB_PASSWORD");
        token_secret_ = qgetenv("LAB_OTP_SECRET");
        qunsetenv("LAB_PASSWORD");
        qunsetenv("LAB_OTP_SECRET");
    }

    void batch_session_leaves_no_secret_behind()
    {
        QTemporaryDir work(QDir::tempPath() + "/secrets-XXXXXX");
        QVERIFY(work.isValid());
        const QString bundle = work.filePath("alice.p12");
        const QByteArray bundle_password =
            "p12-" + QByteArray::number(qint64(QDateTime::currentMSecsSinceEpoch()), 36);
        {
            QProcess certtool;
            certtool.start("certtool", {"--to-p12", "--outder", "--p12-name", "alice", "--password",
                                        bundle_password, "--load-privkey", env("LAB_CLIENT_KEY"),
                                        "--load-certificate", env("LAB_CLIENT_CERT"), "--outfile", bundle});
            QVERIFY(certtool.waitForFinished(30000) && certtool.exitCode() == 0);
        }
        const QByteArray key_pem = read_file(env("LAB_CLIENT_KEY"));
        QVERIFY(!key_pem.isEmpty() && token_secret_.size() >= 20);
        secrets_ = {{"the password", password_},
                    {"the token secret", token_secret_},
                    {"the bundle's password", bundle_password}};
        for (const QByteArray& line : pem_body_lines(key_pem))
            secrets_.append({"the key's PEM", line});

        LabWindow lw;
        {
            ServerProfile p(lw.settings.get());
            p.set_profile_name("Secret");
            p.set_gateway(env("LAB_GATEWAY") + ":" + env("LAB_PORT"));
            p.set_username(env("LAB_USER"));
            p.set_batch_mode(true);
            p.set_password(QString::fromLatin1(password_));
            p.set_group_name(env("LAB_GROUP"));
            p.set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
            p.set_token_type(2);  // TOTP
            p.set_token_string("0x" + QString::fromLatin1(token_secret_));
            PasswordPrompt::set_answerer([&](QWidget*, QString& answer) {
                answer = QString::fromLatin1(bundle_password);
                return true;
            });
            p.set_window(lw.window.get());  // a bundle asks for its password
            QCOMPARE(p.import_client_cert(bundle), 0);
            PasswordPrompt::set_answerer({});
            p.save();
        }

        // The key handed to the library, as often as it can be seen during the
        // session: a memory file of this process, never a file in the temporary folder.
        QStringList key_files, on_disk;
        QByteArray session_key_pem;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            on_disk += QDir::temp().entryList({"tmp-key*"}, QDir::Files | QDir::Hidden);
            for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::System | QDir::Files)) {
                const QString path = "/proc/self/fd/" + fd;
                if (!QFile::symLinkTarget(path).contains("memfd:tmp-key"))
                    continue;
                if (!key_files.contains(path))
                    key_files.append(path);
                if (session_key_pem.isEmpty())
                    session_key_pem = read_file(path);
            }
        });
        watch.start(2);
        QVERIFY2(lw.connect_and_wait("Secret"), qPrintable(lw.log_text()));
        QVERIFY(ping(env("LAB_TUNNEL_GATEWAY")));
        lw.press_disconnect();
        QVERIFY2(lw.wait_session_end(20000), qPrintable(lw.log_text()));
        watch.stop();

        qInfo("key memory files seen: %s", qPrintable(key_files.join(", ")));
        QVERIFY2(!key_files.isEmpty(), "no key memory file was seen");
        QVERIFY2(on_disk.isEmpty(), qPrintable(on_disk.join(", ")));
        QVERIFY2(session_key_pem.contains("PRIVATE KEY"), "the temporary key file held no key");
        // The key in the form the program writes it, too.
        for (const QByteArray& line : pem_body_lines(session_key_pem))
            secrets_.append({"the key's PEM (as written)", line});
        QVERIFY(!lw.logged("Authentication failed in batch mode"));

        // The settings file holds each secret only in protected form.
        lw.settings->sync();
        const QString conf = lw.settings->fileName();
        const QByteArray stored = read_file(conf);
        QVERIFY(!stored.isEmpty());
        QString leak = leak_in(stored);
        QVERIFY2(leak.isEmpty(), qPrintable(leak + " is in the settings file " + conf));
        const QString gateway = env("LAB_GATEWAY") + ":" + env("LAB_PORT");
        const struct {
            const char* key;
            QByteArray value;
        } kept[] = {{"server:Secret/password", password_},
                    {"server:Secret/token-str", "0x" + token_secret_},
                    {"server:Secret/client-key", QByteArray()}};
        for (const auto& k : kept) {
            const QByteArray value = lw.settings->value(k.key).toByteArray();
            QVERIFY2(value.startsWith("xxxx"), k.key);
            QString open;
            QVERIFY2(unprotect_value(gateway, value, open), k.key);
            if (!k.value.isEmpty())
                QCOMPARE(open.toLatin1(), k.value);
            else
                QVERIFY(open.contains("PRIVATE KEY"));
        }

        // Not in the log.
        leak = leak_in(lw.log_text().toUtf8());
        QVERIFY2(leak.isEmpty(), qPrintable(leak + " is in the log"));

        // Not in the routing script's environment (connect and disconnect).
        const QByteArray script_env = read_file(script_trace_path() + ".env");
        QVERIFY2(script_env.contains("reason=connect") && script_env.contains("reason=disconnect"),
                 qPrintable(script_calls().join(", ")));
        leak = leak_in(script_env);
        QVERIFY2(leak.isEmpty(), qPrintable(leak + " is in the routing script's environment"));

        // Not in any file left behind (the bundle itself holds the key encrypted).
        QCOMPARE(leftover_temp_files(), QStringList());
        QStringList scanned;
        for (const QString& dir : {QDir::tempPath(), QDir::homePath()}) {
            for (const QString& file : files_under(dir)) {
                scanned.append(file);
                leak = leak_in(read_file(file));
                QVERIFY2(leak.isEmpty(), qPrintable(leak + " is in " + file));
            }
        }
        qInfo("scanned %d files: %s", int(scanned.size()), qPrintable(scanned.join(", ")));
    }

    // A saved password protected on another machine: the log says so, the login
    // asks for it instead of sending a wrong one, and the typed one is saved.
    void password_of_another_machine_is_asked_for()
    {
        LabWindow lw;
        lw.save_password_profile("Moved", QString::fromLatin1(password_));
        {
            ServerProfile p(lw.settings.get());
            QCOMPARE(p.load("Moved"), 0);
            QCOMPARE(p.import_client_cert(env("LAB_CLIENT_CERT")), 0);
            QCOMPARE(p.import_client_key(env("LAB_CLIENT_KEY")), 0);
            QCOMPARE(p.save(), 0);
        }
        QTemporaryDir elsewhere;
        UserKeyCipher other_machine(elsewhere.filePath("keys").toStdString());
        const QString gateway = lw.settings->value("server:Moved/server").toString();
        lw.settings->setValue("server:Moved/password",
                              QByteArray::fromStdString(protect_bytes(other_machine, gateway.toStdString(),
                                                                      password_.toStdString())));
        lw.inputs = {{"group_list", env("LAB_GROUP")}, {"password", QString::fromLatin1(password_)}};
        QVERIFY2(lw.connect_and_wait("Moved"), qPrintable(lw.log_text()));
        QVERIFY2(lw.logged("The saved password could not be opened: the key file "),
                 qPrintable(lw.log_text()));
        QVERIFY(!lw.logged("Authentication failed in batch mode"));
        lw.press_disconnect();
        QVERIFY2(lw.wait_session_end(20000), qPrintable(lw.log_text()));
        QString open;
        QVERIFY(unprotect_value(gateway, lw.settings->value("server:Moved/password").toByteArray(), open));
        QCOMPARE(open.toLatin1(), password_);
    }
};

QTEST_MAIN(TestSecretsE2e)
#include "test_secrets_e2e.moc"
