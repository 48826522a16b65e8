// The main window when the tray host goes away and comes back (run under Xvfb
// by tools/with-display; the test starts and stops its own icewm, which is
// both the window manager and the tray host).

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/connection_state.h"
#include "app/mainwindow.h"
#include "dialogs/message_box.h"
#include "tests/support/mainwindow_probe.h"

namespace {

const int window_manager_wait = 30000;

}  // namespace

class TestTrayHost : public QObject {
    Q_OBJECT

    QTemporaryDir icewm_config_;
    QProcess icewm_;

    bool start_host()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ICEWM_PRIVCFG"), icewm_config_.path());
        icewm_.setProcessEnvironment(env);
        icewm_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        icewm_.start(QStringLiteral("icewm"), QStringList());
        return icewm_.waitForStarted();
    }

    void stop_host()
    {
        icewm_.terminate();
        if (!icewm_.waitForFinished(10000)) {
            icewm_.kill();
            icewm_.waitForFinished(10000);
        }
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(images);
        QVERIFY(start_host());
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), window_manager_wait);
    }

    void cleanupTestCase()
    {
        if (icewm_.state() != QProcess::NotRunning)
            stop_host();
    }

    void init() { MessageBox::reset(); }

    // With the tray host gone there is nothing to bring a hidden window back
    // from: closing the window ends the program, as without a tray, and a
    // connection asked to minimize minimizes. Once the host is back the
    // window goes to the tray again.
    void without_a_tray_host_the_window_is_never_hidden()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        QVERIFY(probe.tray_icon());
        QTRY_VERIFY_WITH_TIMEOUT(!probe.tray_icon()->geometry().isEmpty(), window_manager_wait);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, window_manager_wait));

        stop_host();
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), window_manager_wait);

        probe.minimize_on_connect() = true;
        probe.change_status(Connected);
        QVERIFY(!w.isHidden());
        probe.minimize_on_connect() = false;
        probe.change_status(Disconnected);

        MessageBox::set_next_answer(QMessageBox::Ok);
        QVERIFY(w.close());
        QVERIFY(MessageBox::records().isEmpty());  // no "keeps running in the tray"

        QVERIFY(start_host());
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), window_manager_wait);
        QTRY_VERIFY_WITH_TIMEOUT(!probe.tray_icon()->geometry().isEmpty(), window_manager_wait);
        // A native window the new window manager has not seen closed.
        w.hide();
        probe.renew_native_window();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, window_manager_wait));
        MessageBox::set_next_answer(QMessageBox::Ok);
        QVERIFY(!w.close());
        QVERIFY(w.isHidden());
    }
};

QTEST_MAIN(TestTrayHost)
#include "test_tray_host.moc"
