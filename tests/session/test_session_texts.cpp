// What the session makes of the library's texts (progress messages, IP
// information) and the routing script's command and log file.

#include <cerrno>
#include <cstdarg>

#include <openconnect.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "session/ip_info_text.h"
#include "session/progress_text.h"
#include "session/proxy_url.h"
#include "session/routing_script.h"

namespace {

QString progress(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QString text = progress_text(level, format, args);
    va_end(args);
    return text;
}

}  // namespace

class TestSessionTexts : public QObject {
    Q_OBJECT

private slots:
    void progress_messages()
    {
        QCOMPARE(progress(PRG_INFO, "Connected to %s:%d\n", "198.18.0.1", 4443),
                 QString("Connected to 198.18.0.1:4443"));
        QCOMPARE(progress(PRG_ERR, "two lines\n\n"), QString("two lines\n"));
        QVERIFY(progress(PRG_TRACE, "trace %d", 1).isNull());
        // Cut in the middle of a two-byte character: the half is dropped.
        const QString cut_utf8 = progress(PRG_INFO, "%s\xc3\xbc tail", QByteArray(510, 'a').constData());
        QCOMPARE(cut_utf8, QString(510, 'a'));
        const QString whole_utf8 = progress(PRG_INFO, "%s\xc3\xbc tail", QByteArray(509, 'a').constData());
        QCOMPARE(whole_utf8, QString(509, 'a') + QString::fromUtf8("\xc3\xbc"));
        QCOMPARE(progress(PRG_INFO, "Welcome, %s\n", "J\xc3\xbcrgen \xe4\xbd\xa0\xe5\xa5\xbd"),
                 QString::fromUtf8("Welcome, J\xc3\xbcrgen \xe4\xbd\xa0\xe5\xa5\xbd"));
        QVERIFY(progress(PRG_DEBUG, "Established DTLS connection").isNull());
        QVERIFY(progress(PRG_INFO, "no %s here", "DTLS").isNull());
        const QString cut = progress(PRG_INFO, "%s", QByteArray(600, 'a').constData());
        QCOMPARE(cut, QString(511, 'a'));
    }

    // The cookie lines as the library prints them: response headers at debug
    // level (it hides only a non-empty "webvpn" itself) and request dumps.
    void cookie_values_are_hidden()
    {
        QFETCH(QString, line);
        QFETCH(QString, logged);
        const QByteArray format = line.toUtf8();
        QCOMPARE(progress(PRG_DEBUG, "%s\n", format.constData()), logged);
    }
    void cookie_values_are_hidden_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("logged");
        QTest::newRow("context cookie") << "Set-Cookie: webvpncontext=2Xq9+Lw/0aFh1tRz; Max-Age=300; Secure"
                                        << "Set-Cookie: webvpncontext=<hidden>; Max-Age=300; Secure";
        QTest::newRow("elided by the library") << "Set-Cookie: webvpn=<elided>; Secure"
                                               << "Set-Cookie: webvpn=<hidden>; Secure";
        QTest::newRow("emptied cookie")
            << "Set-Cookie: webvpnc=; expires=Thu, 01 Jan 1970 22:00:00 GMT; path=/"
            << "Set-Cookie: webvpnc=; expires=Thu, 01 Jan 1970 22:00:00 GMT; path=/";
        QTest::newRow("header name as sent") << "set-cookie: SVPNCOOKIE=abc123"
                                             << "set-cookie: SVPNCOOKIE=<hidden>";
        QTest::newRow("value with equals") << "Set-Cookie: webvpn=a=b==;"
                                           << "Set-Cookie: webvpn=<hidden>;";
        QTest::newRow("request dump") << "> Cookie: webvpn=123@456@789; webvpncontext=2Xq9"
                                      << "> Cookie: webvpn=<hidden>; webvpncontext=<hidden>";
        QTest::newRow("response dump") << "< Set-Cookie: webvpncontext=2Xq9; Secure"
                                       << "< Set-Cookie: webvpncontext=<hidden>; Secure";
        QTest::newRow("other header") << "X-CSTP-Address: 198.19.0.50"
                                      << "X-CSTP-Address: 198.19.0.50";
        QTest::newRow("word in a sentence") << "Cookie: is what the gateway wants"
                                            << "Cookie: is what the gateway wants";
    }

    void cookie_values_in_a_cut_or_multiline_message_are_hidden()
    {
        const QString cut =
            progress(PRG_DEBUG, "Set-Cookie: webvpncontext=%s; Secure\n", QByteArray(600, 'x').constData());
        QCOMPARE(cut, QString("Set-Cookie: webvpncontext=<hidden>"));
        QCOMPARE(progress(PRG_DEBUG, "Got HTTP response: HTTP/1.1 200 OK\nSet-Cookie: webvpncontext=2Xq9\n"),
                 QString("Got HTTP response: HTTP/1.1 200 OK\nSet-Cookie: webvpncontext=<hidden>"));
    }

    void ip_information()
    {
        QFETCH(QStringList, dns_servers);
        QFETCH(QString, dns_text);
        QByteArray dns[3];
        oc_ip_info info = {};
        info.addr = "198.19.0.50";
        info.netmask = "255.255.255.0";
        for (int i = 0; i < dns_servers.size(); ++i) {
            dns[i] = dns_servers[i].toUtf8();
            info.dns[i] = dns[i].constData();
        }
        QString d = "old", v4 = "old", v6 = "old";
        ip_info_text(info, d, v4, v6);
        QCOMPARE(d, dns_text);
        QCOMPARE(v4, QString("198.19.0.50/255.255.255.0"));
        QCOMPARE(v6, QString("old"));
    }
    void ip_information_data()
    {
        QTest::addColumn<QStringList>("dns_servers");
        QTest::addColumn<QString>("dns_text");
        QTest::newRow("none") << QStringList() << "";
        QTest::newRow("one") << QStringList({"10.0.0.1"}) << "10.0.0.1";
        QTest::newRow("three") << QStringList({"10.0.0.1", "10.0.0.2", "10.0.0.3"})
                               << "10.0.0.1, 10.0.0.2 10.0.0.3";
    }

    void ipv6_with_and_without_prefix()
    {
        oc_ip_info info = {};
        info.addr6 = "fd00::50";
        info.netmask6 = "fd00::50/64";
        QString d, v4 = "kept", v6;
        ip_info_text(info, d, v4, v6);
        QCOMPARE(v6, QString("fd00::50/64"));
        QCOMPARE(v4, QString("kept"));
        info.netmask6 = nullptr;
        ip_info_text(info, d, v4, v6);
        QCOMPARE(v6, QString("fd00::50"));
    }

    void system_proxy_for_the_library()
    {
        QFETCH(int, type);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, port);
        QFETCH(QString, url);
        QFETCH(QString, logged);
        const QNetworkProxy proxy(QNetworkProxy::ProxyType(type), "proxy.lab", quint16(port), user, password);
        QCOMPARE(proxy_url(proxy), url);
        QCOMPARE(proxy_url(proxy, true), logged);
    }
    void system_proxy_for_the_library_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logged");
        QTest::newRow("http, no credentials") << int(QNetworkProxy::HttpProxy) << ""
                                              << "" << 8080 << "http://proxy.lab:8080"
                                              << "http://proxy.lab:8080";
        QTest::newRow("caching http, credentials") << int(QNetworkProxy::HttpCachingProxy) << "bob"
                                                   << "s3cret" << 3128 << "http://bob:s3cret@proxy.lab:3128"
                                                   << "http://bob@proxy.lab:3128";
        QTest::newRow("socks5, no port") << int(QNetworkProxy::Socks5Proxy) << ""
                                         << "" << 0 << "socks5://proxy.lab"
                                         << "socks5://proxy.lab";
        // The library splits at the last "@" and unescapes user and password.
        QTest::newRow("reserved characters")
            << int(QNetworkProxy::HttpProxy) << "dom\\bob@corp"
            << "a/b@c:d%e" << 3128 << "http://dom%5Cbob%40corp:a%2Fb%40c%3Ad%25e@proxy.lab:3128"
            << "http://dom%5Cbob%40corp@proxy.lab:3128";
        QTest::newRow("non-ASCII password")
            << int(QNetworkProxy::HttpProxy) << "bob" << QString::fromUtf8("p\xc3\xa4ss") << 8080
            << "http://bob:p%C3%A4ss@proxy.lab:8080"
            << "http://bob@proxy.lab:8080";
        QTest::newRow("direct") << int(QNetworkProxy::NoProxy) << ""
                                << "" << 0 << ""
                                << "";
        QTest::newRow("ftp proxy") << int(QNetworkProxy::FtpCachingProxy) << ""
                                   << "" << 21 << ""
                                   << "";
    }

    // The desktop's proxy variables for a gateway, as curl and users read them.
    void proxy_from_the_environment()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, gateway);
        QFETCH(QString, url);
        const QStringList names = {"https_proxy", "http_proxy", "all_proxy", "no_proxy",
                                   "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "NO_PROXY"};
        for (const QString& name : names)
            qunsetenv(name.toLatin1().constData());
        for (const QString& v : variables)
            qputenv(v.section('=', 0, 0).toLatin1().constData(), v.section('=', 1).toUtf8());
        QString error;
        const QNetworkProxy proxy = proxy_for_gateway(gateway, error);
        for (const QString& name : names)
            qunsetenv(name.toLatin1().constData());
        QCOMPARE(proxy_url(proxy), url);
        QCOMPARE(error, QString());
    }
    void proxy_from_the_environment_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("url");
        const QString gw = "gw.lab.test:4443";
        QTest::newRow("nothing set") << QStringList() << gw << "";
        QTest::newRow("https_proxy with credentials")
            << QStringList{"https_proxy=http://bob:a%2Fb%40c@10.0.0.1:3128"} << gw
            << "http://bob:a%2Fb%40c@10.0.0.1:3128";
        QTest::newRow("http_proxy alone")
            << QStringList{"http_proxy=http://10.0.0.2:8080"} << gw << "http://10.0.0.2:8080";
        QTest::newRow("all_proxy socks5 alone")
            << QStringList{"all_proxy=socks5://10.0.0.3:1080"} << gw << "socks5://10.0.0.3:1080";
        QTest::newRow("socks5h") << QStringList{"all_proxy=socks5h://10.0.0.3:1080"} << gw
                                 << "socks5://10.0.0.3:1080";
        QTest::newRow("https_proxy before all_proxy")
            << QStringList{"all_proxy=socks5://10.0.0.3:1080", "https_proxy=http://10.0.0.1:3128"} << gw
            << "http://10.0.0.1:3128";
        QTest::newRow("capitals") << QStringList{"HTTPS_PROXY=http://10.0.0.1:3128"} << gw
                                  << "http://10.0.0.1:3128";
        QTest::newRow("no scheme, no port")
            << QStringList{"https_proxy=proxy.corp"} << gw << "http://proxy.corp";
        QTest::newRow("no_proxy domain")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=localhost,.lab.test"} << gw << "";
        QTest::newRow("no_proxy domain without dot")
            << QStringList{"all_proxy=socks5://10.0.0.3:1080", "no_proxy=lab.test"} << gw << "";
        QTest::newRow("no_proxy host with port")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=gw.lab.test:4443"} << gw << "";
        QTest::newRow("no_proxy star")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=*"} << gw << "";
        QTest::newRow("no_proxy other domain")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=example.com,ab.test"} << gw
            << "http://10.0.0.1:3128";
        QTest::newRow("no_proxy address")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=198.18.0.1"} << "198.18.0.1:4443"
            << "";
        QTest::newRow("no_proxy subnet")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=localhost,198.18.0.0/16"}
            << "198.18.0.1:4443"
            << "";
        QTest::newRow("no_proxy IPv6 subnet")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=fd00::/8"} << "[fd00::1]:4443"
            << "";
        QTest::newRow("no_proxy other subnet")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=198.19.0.0/16"} << "198.18.0.1:4443"
            << "http://10.0.0.1:3128";
        QTest::newRow("no_proxy address is no suffix")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=0.1"} << "198.18.0.1:4443"
            << "http://10.0.0.1:3128";
        // The editor keeps a gateway with its scheme and a path as typed.
        QTest::newRow("no_proxy, gateway with scheme and path")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=.lab.test"}
            << "https://gw.lab.test:4443/group"
            << "";
        QTest::newRow("no_proxy, gateway with a scheme in capitals")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=198.18.0.1"}
            << "HTTPS://198.18.0.1/a/b"
            << "";
        QTest::newRow("no_proxy naming the scheme, gateway with scheme")
            << QStringList{"https_proxy=http://10.0.0.1:3128", "no_proxy=https"} << "https://gw.lab.test"
            << "http://10.0.0.1:3128";
    }

    // A variable that names no proxy the library can use is reported by its
    // name, without its password.
    void unusable_proxy_variable_is_named()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        qputenv(name.constData(), value);
        QString error;
        const QNetworkProxy proxy = proxy_for_gateway("gw.lab.test", error);
        qunsetenv(name.constData());
        QCOMPARE(proxy.type(), QNetworkProxy::NoProxy);
        QVERIFY2(error.startsWith("The proxy in " + name + " cannot be used"), qPrintable(error));
        QVERIFY(!error.contains("s3cret"));
    }
    void unusable_proxy_variable_is_named_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("ftp") << QByteArray("https_proxy") << QByteArray("ftp://bob:s3cret@10.0.0.1");
        QTest::newRow("SOCKS4") << QByteArray("all_proxy") << QByteArray("socks4://10.0.0.1:1080");
        QTest::newRow("HTTPS proxy") << QByteArray("HTTPS_PROXY") << QByteArray("https://10.0.0.1:443");
        QTest::newRow("\"@\" not encoded")
            << QByteArray("http_proxy") << QByteArray("http://bob:s3cret@x@10.0.0.1:3128");
    }

    void missing_script_is_reported_before_the_device_is_set_up()
    {
        QTemporaryDir dir;
        QString error;
        QCOMPARE(RoutingScript(dir.filePath("no-such-script")).check(error), -1);
        QVERIFY2(error.contains(dir.filePath("no-such-script")), qPrintable(error));

        QFile plain(dir.filePath("not-executable"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QCOMPARE(RoutingScript(plain.fileName()).check(error), -1);
    }

    void installed_script_is_found_next_to_the_program()
    {
        RoutingScript script;
        QString error;
        QCOMPARE(script.script_path(), QCoreApplication::applicationDirPath() + "/halvex-vpnc-script");
        QCOMPARE(script.check(error), 0);
    }

    // The command runs the script through /bin/sh -c as the library does; a
    // stand-in script shows what it was given, from a path that needs quoting.
    void command_hands_the_log_path_to_the_script()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("it's a script");
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"line one\" >>\"$HALVEX_VPNC_LOG\"\necho \"reason $reason\" "
                     ">>\"$HALVEX_VPNC_LOG\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        RoutingScript routing(path);
        QString error;
        QCOMPARE(routing.check(error), 0);
        QFileInfo folder(QFileInfo(routing.log_path()).path());
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());

        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("reason", "connect");
        sh.setProcessEnvironment(env);
        sh.start("/bin/sh", {"-c", QString::fromLocal8Bit(routing.command())});
        QVERIFY(sh.waitForFinished(10000));
        QCOMPARE(sh.exitCode(), 0);

        QStringList lines;
        QCOMPARE(routing.take_log(lines, error), 0);
        QCOMPARE(lines, QStringList({"line one", "reason connect"}));
        QVERIFY(!QFile::exists(routing.log_path()));
    }

    // The log line says why the log could not be read, in the system's words.
    void unreadable_log_gives_the_reason()
    {
        QTemporaryDir dir;
        RoutingScript routing(dir.filePath("unused"));
        QStringList lines;
        QString error;
        QCOMPARE(routing.take_log(lines, error), -1);
        QCOMPARE(error, "Could not open " + routing.log_path() + ": " + qt_error_string(ENOENT));

        QVERIFY(QFile::link(dir.filePath("elsewhere"), routing.log_path()));
        QCOMPARE(routing.take_log(lines, error), -1);
        QCOMPARE(error, "Could not open " + routing.log_path() + ": " + qt_error_string(ELOOP));
        QVERIFY(lines.isEmpty());
    }

    // What the script left under the log's name is read only when it is a
    // file: reading a folder or a pipe would never end.
    void log_that_is_no_file_is_refused()
    {
        QFETCH(bool, pipe);
        QTemporaryDir dir;
        RoutingScript routing(dir.filePath("unused"));
        const QByteArray name = QFile::encodeName(routing.log_path());
        QVERIFY(pipe ? mkfifo(name.constData(), 0600) == 0 : QDir().mkdir(routing.log_path()));
        QStringList lines;
        QString error;
        QCOMPARE(routing.take_log(lines, error), -1);
        QCOMPARE(error, "Could not open " + routing.log_path() + ": not a regular file");
        QVERIFY(lines.isEmpty());
    }
    void log_that_is_no_file_is_refused_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::newRow("folder") << false;
        QTest::newRow("named pipe") << true;
    }

    void planted_symlink_is_not_followed()
    {
        QTemporaryDir dir;
        QFile secret(dir.filePath("secret"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("not for the log\n");
        secret.close();
        RoutingScript routing(dir.filePath("unused"));
        QVERIFY(QFile::link(secret.fileName(), routing.log_path()));
        QStringList lines;
        QString error;
        QCOMPARE(routing.take_log(lines, error), -1);
        QVERIFY(lines.isEmpty());
        QVERIFY(secret.exists());
    }

    void log_folder_goes_with_the_session()
    {
        QString folder;
        {
            RoutingScript routing;
            folder = QFileInfo(routing.log_path()).path();
            QVERIFY(QFileInfo(folder).isDir());
        }
        QVERIFY(!QFileInfo::exists(folder));
    }
};

QTEST_GUILESS_MAIN(TestSessionTexts)
#include "test_session_texts.moc"
