// Quitting the real program (a copy of halvex-vpn with the tracing routing
// script beside it, driven by the preloaded quit driver) while connecting,
// while a login prompt is open, while the question about the gateway's key is
// open and while connected: the program must end, the routing script's
// disconnect must have run wherever a tunnel was up, and no temporary
// credential file may be left. Runs in a lab that asks for both a password
// and a certificate, so that every session writes its certificate and key to
// temporary files. Killed (kill -9) while connected, it must leave no key in
// the clear, and a later start removes what an earlier run left.

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/lab_window.h"

using namespace lab_window;

class TestQuitE2e : public QObject {
    Q_OBJECT

    QTemporaryDir work_{QDir::tempPath() + "/quit-XXXXXX"};
    QString program_;

    // The program's environment for one run: its own TMPDIR, trace and report.
    QProcessEnvironment environment(const QString& run, const QString& moment, const QString& profile)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("TMPDIR", work_.filePath("tmp-" + run));
        e.insert("HALVEX_TEST_SCRIPT_TRACE", work_.filePath("trace-" + run));
        e.insert("HALVEX_QUIT_AT", moment);
        e.insert("HALVEX_QUIT_PROFILE", profile);
        e.insert("HALVEX_QUIT_REPORT", work_.filePath("report-" + run));
        e.insert("LD_PRELOAD", env("HALVEX_QUIT_DRIVER"));
        // Under AddressSanitizer the preloaded driver comes before its runtime.
        e.insert("ASAN_OPTIONS", e.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        return e;
    }

    // Profiles in the store the program opens (this test's HOME).
    void save_profile(const QString& name, bool batch, bool pinned)
    {
        QSettings settings("Pellmoor", "Quorvel");
        ServerProfile p(&settings);
        p.set_profile_name(name);
        p.set_gateway(env("LAB_GATEWAY") + ":" + env("LAB_PORT"));
        p.set_username(env("LAB_USER"));
        p.set_batch_mode(batch);
        if (batch) {
            p.set_password(env("LAB_PASSWORD"));
            p.set_group_name(env("LAB_GROUP"));
        }
        if (pinned)
            p.set_server_hash(GNUTLS_DIG_SHA1, lab_pin());
        QCOMPARE(p.import_client_cert(env("LAB_CLIENT_CERT")), 0);
        QCOMPARE(p.import_client_key(env("LAB_CLIENT_KEY")), 0);
        p.save();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!env("LAB_DIR").isEmpty(), "run through e2e-in-lab");
        QVERIFY(work_.isValid());
        init_program();
        // A copy of the program, so that it finds the tracing script beside it.
        QVERIFY(QDir().mkpath(work_.filePath("bin")));
        program_ = work_.filePath("bin/halvex-vpn");
        QVERIFY(QFile::copy(env("HALVEX_VPN_PROGRAM"), program_));
        QVERIFY(QFile::copy(env("HALVEX_TEST_SCRIPT"), work_.filePath("bin/halvex-vpnc-script")));
        for (const QString& f : {program_, work_.filePath("bin/halvex-vpnc-script")})
            QVERIFY(QFile(f).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner));

        QSettings("Pellmoor", "Quorvel").clear();
        save_profile("Batch", true, true);     // connects without a question
        save_profile("Asking", false, true);   // asks for the group and the password
        save_profile("Unknown", true, false);  // asks about the gateway's key
    }

    void quit_ends_the_program_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("frozen");
        QTest::newRow("connecting") << "connecting"
                                    << "Batch" << false;
        // The session is then stuck in the library's handshake, beyond the
        // window's wait for it.
        QTest::newRow("connecting to a frozen gateway") << "connecting"
                                                        << "Batch" << true;
        QTest::newRow("login prompt open") << "prompt"
                                           << "Asking" << false;
        QTest::newRow("certificate question open") << "certificate"
                                                   << "Unknown" << false;
        QTest::newRow("connected") << "connected"
                                   << "Batch" << false;
        // A slow routing script (8 s) is still setting the tunnel up.
        QTest::newRow("routing script running") << "script"
                                                << "Batch" << false;
    }

    void quit_ends_the_program()
    {
        QFETCH(QString, moment);
        QFETCH(QString, profile);
        QFETCH(bool, frozen);
        const QString run = moment + (frozen ? "-frozen" : "");
        const QString tmp = work_.filePath("tmp-" + run);
        const QString trace = work_.filePath("trace-" + run);
        const QString report = work_.filePath("report-" + run);
        QVERIFY(QDir().mkpath(tmp));

        QProcessEnvironment e = environment(run, moment, profile);
        if (moment == "script")
            e.insert("HALVEX_TEST_SCRIPT_DELAY", "8");
        if (frozen)
            QVERIFY(lab({"freeze"}));
        QProcess p;
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer clock;
        clock.start();
        p.start(program_, QStringList());
        QVERIFY(p.waitForStarted());
        const bool ended = p.waitForFinished(90000);
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        if (frozen)
            QVERIFY(lab({"thaw"}));
        QFile r(report);
        QVERIFY(r.open(QIODevice::ReadOnly));
        const QStringList said = QString::fromLatin1(r.readAll()).split('\n', Qt::SkipEmptyParts);
        QFile t(trace);
        const QStringList calls = t.open(QIODevice::ReadOnly)
                                      ? QString::fromLatin1(t.readAll()).split('\n', Qt::SkipEmptyParts)
                                      : QStringList();
        const QStringList left = QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        qInfo("quit while %s%s: %s after %lld ms (exit code %d), driver: %s; routing script calls: %s; left "
              "in TMPDIR: %s",
              qPrintable(moment), frozen ? " (frozen gateway)" : "", ended ? "ended" : "HUNG",
              clock.elapsed(), p.exitCode(), qPrintable(said.join(", ")), qPrintable(calls.join(", ")),
              qPrintable(left.join(", ")));

        QVERIFY2(ended, "the program did not end after Quit");
        QVERIFY2(said.contains("quit " + moment), qPrintable(said.join(", ")));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const bool tunnel_up = !calls.filter(QRegularExpression("^connect ")).isEmpty();
        if (moment == "connected")
            QVERIFY2(tunnel_up, qPrintable(calls.join(", ")));
        if (tunnel_up)
            QVERIFY2(calls.last().startsWith("disconnect "), qPrintable(calls.join(", ")));
        QCOMPARE(left.filter(QRegularExpression("^tmp-(cert|key)")), QStringList());
        // When the window had to give up waiting for the worker (a session
        // stuck in the library, or slowed down by a sanitizer) the process
        // ends at once and only the routing script's empty log folder stays.
        if (said.contains("exit"))
            QCOMPARE(left, QStringList());
        else
            QCOMPARE(left.filter(QRegularExpression("^halvex-vpn-")), left);
    }

    void killed_while_connected_leaves_no_key()
    {
        const QString tmp = work_.filePath("tmp-killed");
        QVERIFY(QDir().mkpath(tmp));
        // What earlier runs may have left: one credential file of the program's
        // own (removed at start-up) and files it must not touch.
        auto make = [&](const QString& name, const QByteArray& data) {
            QFile f(tmp + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
        };
        make("tmp-keyOLDRUN", "left by a killed run");
        make("tmp-keyTOOLONG1", "not the program's name");
        make("target", "linked to");
        QVERIFY(QFile::link(tmp + "/target", tmp + "/tmp-certLINKED"));

        QProcessEnvironment e = environment("killed", "connected", "Batch");
        e.insert("HALVEX_QUIT_HOLD", "1");
        QProcess p;
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program_, QStringList());
        QVERIFY(p.waitForStarted());
        auto said = [this] {
            QFile report(work_.filePath("report-killed"));
            return report.open(QIODevice::ReadOnly) ? QString::fromLatin1(report.readAll()) : QString();
        };
        const QDeadlineTimer deadline(60000);
        while (!said().contains("reached connected") && p.state() == QProcess::Running &&
               !deadline.hasExpired())
            QTest::qWait(50);
        QVERIFY2(said().contains("reached connected"), qPrintable("driver: " + said()));
        // The library reads the key from a memory file of the program.
        QStringList memory_files;
        const QString fds = QString("/proc/%1/fd").arg(p.processId());
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::Files))
            memory_files << QFile::symLinkTarget(fds + "/" + fd);
        QVERIFY2(!memory_files.filter("memfd:tmp-key").isEmpty(), qPrintable(memory_files.join(", ")));
        p.kill();  // SIGKILL
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);

        QFile key(env("LAB_CLIENT_KEY"));
        QVERIFY(key.open(QIODevice::ReadOnly));
        QList<QByteArray> key_lines;
        for (const QByteArray& line : key.readAll().split('\n'))
            if (line.trimmed().size() >= 40 && !line.startsWith("-----"))
                key_lines << line.trimmed();
        QVERIFY(!key_lines.isEmpty());
        QDirIterator it(tmp, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            const QByteArray data = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            for (const QByteArray& line : key_lines)
                QVERIFY2(!data.contains(line), qPrintable("the key is in " + f.fileName()));
        }
        QStringList left =
            QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        qInfo("left in TMPDIR after kill -9: %s", qPrintable(left.join(", ")));
        QCOMPARE(left.filter(QRegularExpression("^tmp-(cert|key)")),
                 QStringList({"tmp-certLINKED", "tmp-keyTOOLONG1"}));
        QVERIFY(left.contains("target"));
    }
};

QTEST_GUILESS_MAIN(TestQuitE2e)
#include "test_quit_e2e.moc"
