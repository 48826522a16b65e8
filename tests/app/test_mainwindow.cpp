// The main window without a system tray (offscreen): form limits, geometry,
// closing, the status display and the traffic counters.

#include <gnutls/gnutls.h>
#include <openconnect.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include "app/connection_state.h"
#include "app/mainwindow.h"
#include "app/window_geometry.h"
#include "dialogs/message_box.h"
#include "session/window_ui.h"
#include "tests/support/mainwindow_probe.h"
#include "tests/support/modal_answerer.h"

namespace {

// Checks the main window where no system tray exists. Each test builds its own MainWindow, drives
// it through its public calls, its slots or a MainWindowProbe, and reads the outcome back from
// labels, buttons, timers, the log or the settings. A running session is imitated by a background
// task handed to the window's watcher. Status changes and log messages may reach the display
// through the event loop, so such tests let the loop run before they look. Two things outlive a
// single window: the blink phase, which makes the order of tests matter, and the MessageBox
// records, which are reset between tests.
const char* const value_labels[] = {"IPLabel", "IP6Label",  "DNSLabel", "lcdUp",
                                    "lcdDown", "CSTPLabel", "DTLSLabel"};

// Loads through QPixmap because the label hands back a pixmap too: both sides of a comparison have
// then gone through the same conversion to QImage.
QImage picture(const QString& path)
{
    return QPixmap(path).toImage();
}

QImage shown_picture(MainWindow& w)
{
    return w.findChild<QLabel*>("iconLabel")->pixmap(Qt::ReturnByValue).toImage();
}

QString label_text(MainWindow& w, const char* name)
{
    return w.findChild<QLabel*>(name)->text();
}

// The name must belong to a QPushButton child, since the lookup result is dereferenced directly.
// Tool buttons are a different class and need QAbstractButton, as the profile tests use.
bool enabled(MainWindow& w, const char* name)
{
    return w.findChild<QPushButton*>(name)->isEnabled();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, which the blink test relies on. A
// slot ending in _data fills the table for the test of the same name, which then runs once per
// row.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Registers the compiled-in pictures explicitly; when they are linked from a static
        // library, the linker may otherwise drop their initializer and the :/new/resource paths
        // would not resolve.
        Q_INIT_RESOURCE(images);
        // The expectations on closing, minimizing and the first log line hold only without a tray.
        // A failure here makes Qt Test skip the remaining tests instead of reporting misleading
        // errors.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    // Runs before each test and each data row, so checks such as "no box was shown" or "exactly
    // one box" count from zero.
    void init() { MessageBox::reset(); }

    // The blink phase belongs to the process: this must be the first test
    // that makes the light blink.
    void blink_starts_dark_and_alternates()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        const QImage dark = picture(":/new/resource/traffic_light_off.png");
        const QImage yellow = picture(":/new/resource/traffic_light_yellow.png");
        probe.blink();
        QCOMPARE(shown_picture(w), dark);
        probe.blink();
        QCOMPARE(shown_picture(w), yellow);
        probe.blink();
        QCOMPARE(shown_picture(w), dark);

        // A new connection goes on from where the phase stands.
        probe.change_status(Connecting);
        // Entering Connecting shows yellow itself and leaves the phase alone. Three blinks gave
        // dark, yellow, dark, so the next blink is due to be yellow: yellow appears twice in a row
        // here, and then dark.
        QCOMPARE(shown_picture(w), yellow);
        probe.blink();
        QCOMPARE(shown_picture(w), yellow);
        probe.blink();
        QCOMPARE(shown_picture(w), dark);
    }

    void starts_with_the_window_limits()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Halvex VPN 1.3"));
        QCOMPARE(w.maximumSize(), QSize(450, 358));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Asks for far more than the maximum, so the size that results shows the limit in force on
        // a visible window and not just stored as a property.
        w.resize(1000, 1000);
        QVERIFY(w.width() <= 450 && w.height() <= 358);

        QLabel* light = w.findChild<QLabel*>("iconLabel");
        QVERIFY(light->width() <= 60 && light->height() <= 60);
        QCOMPARE(shown_picture(w), picture(":/new/resource/traffic_light_red.png"));

        QVERIFY(enabled(w, "connectBtn"));
        QVERIFY(!enabled(w, "disconnectBtn"));
        // The label's name is passed as the failure message, since the line number alone would not
        // tell which of the labels had text.
        for (const char* name : value_labels)
            QVERIFY2(label_text(w, name).isEmpty(), name);

        QTabWidget* tabs = w.findChild<QTabWidget*>("tabWidget");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QStringLiteral("连接"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("VPN 信息"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("关于"));
        QVERIFY(tabs->isMovable());

        // With a null argument gnutls_check_version() returns the version of the library loaded at
        // run time, so the expected text follows the installed GnuTLS.
        QCOMPARE(label_text(w, "versionLabel"), QStringLiteral("VPN client for Windows \nGnuTLS: ") +
                                                    QLatin1String(gnutls_check_version(nullptr)));
    }

    void without_tray_logs_it_quietly()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        QVERIFY(!probe.tray_icon());
        QVERIFY(!probe.minimize_action());
        // The missing tray is the single thing a new window logs. A further line written by the
        // constructor would break this count.
        QCOMPARE(w.log_lines().size(), 1);
        QVERIFY(w.log_lines().first().endsWith(QStringLiteral(" System doesn't support tray icon")));
        // A status bar message may still be waiting in the event queue. Handling the queue first
        // makes the empty status bar mean that none was sent.
        QCoreApplication::processEvents();
        QVERIFY(w.statusBar()->currentMessage().isEmpty());

        // Showing, maximizing and hiding work without the tray actions.
        w.showMaximized();
        QVERIFY(w.isVisible());
        w.hide();
        QVERIFY(w.isHidden());
    }

    void close_without_tray_closes()
    {
        MainWindow w;
        w.show();
        // close() returns true only if the window accepted the close event, so this rules out a
        // window that refuses to close or asks a question first.
        QVERIFY(w.close());
        QVERIFY(w.isHidden());
        QVERIFY(MessageBox::records().isEmpty());
    }

    void geometry_from_an_empty_store_saves_defaults()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("geometry.conf"), QSettings::IniFormat);
        MainWindow w;
        const QSize initial = w.size();
        restore_window_geometry(&w, &settings);
        // With no stored size the restore must leave the window at the size it was built with, and
        // must not apply an empty one.
        QCOMPARE(w.size(), initial);
        QVERIFY(!(w.windowState() & Qt::WindowMaximized));

        // Both values differ from the defaults and lie within the 450 by 358 limit, so the size is
        // stored as given and not clamped to the maximum first.
        w.resize(400, 300);
        w.move(30, 40);
        save_window_geometry(&w, &settings);
        QCOMPARE(settings.value("mainwindow/size").toSize(), QSize(400, 300));
        QCOMPARE(settings.value("mainwindow/pos").toPoint(), QPoint(30, 40));
        QCOMPARE(settings.value("mainwindow/fullscreen").toBool(), false);
    }

    // The rows follow the rule of QVariant::toBool(): a number is true unless zero, and a text is
    // true unless it is empty, "0" or "false". So the text "2" means maximized and the text "0"
    // does not.
    void geometry_restored_data()
    {
        QTest::addColumn<QVariant>("fullscreen");
        QTest::addColumn<bool>("maximized");
        // An invalid QVariant means that the key is not written at all, which the test checks with
        // isValid().
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("zero") << QVariant(0) << false;
        QTest::newRow("one") << QVariant(1) << true;
        QTest::newRow("two") << QVariant(2) << true;
        // An INI file or the registry keeps the written bool as text.
        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true;
        QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("bool true") << QVariant(true) << true;
        QTest::newRow("text two") << QVariant(QStringLiteral("2")) << true;
        QTest::newRow("text zero") << QVariant(QStringLiteral("0")) << false;
    }

    void geometry_restored()
    {
        QFETCH(QVariant, fullscreen);
        QFETCH(bool, maximized);
        QTemporaryDir dir;
        const QString path = dir.filePath("geometry.conf");
        {
            // The inner scope ends the first QSettings, whose destructor writes pending values to
            // the file, before a second object opens the same path.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue("mainwindow/size", QSize(410, 320));
            settings.setValue("mainwindow/pos", QPoint(25, 35));
            if (fullscreen.isValid())
                settings.setValue("mainwindow/fullscreen", fullscreen);
        }
        QSettings settings(path, QSettings::IniFormat);
        MainWindow w;
        restore_window_geometry(&w, &settings);
        // The window is never shown, so the maximized flag is set without the platform enlarging
        // it, and the stored size can be checked in every row.
        QCOMPARE(w.size(), QSize(410, 320));
        QCOMPARE(w.pos(), QPoint(25, 35));
        QCOMPARE(bool(w.windowState() & Qt::WindowMaximized), maximized);
        // Despite its name, the stored key stands for the maximized state; it must not put the
        // window into Qt's full-screen state.
        QVERIFY(!w.isFullScreen());
    }

    // A position saved on a monitor that is gone, or a damaged one.
    void geometry_off_every_screen_is_brought_back_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::newRow("far right") << QPoint(20000, 30);
        QTest::newRow("far below") << QPoint(30, 20000);
        QTest::newRow("left and above") << QPoint(-5000, -3000);
        // At width 410 the window covers x from -200 to 209, so a good part is still visible.
        // Being partly on the screen is not enough: it must be moved in whole.
        QTest::newRow("half off") << QPoint(-200, 10);
        // Its far edge is beyond the largest coordinate.
        QTest::newRow("at the largest coordinate") << QPoint(2147483637, 2147483637);
    }

    void geometry_off_every_screen_is_brought_back()
    {
        QFETCH(QPoint, pos);
        QTemporaryDir dir;
        QSettings settings(dir.filePath("geometry.conf"), QSettings::IniFormat);
        settings.setValue("mainwindow/size", QSize(410, 320));
        settings.setValue("mainwindow/pos", pos);
        MainWindow w;
        // Restored before the window is shown, as the position must already be corrected when it
        // first appears. The check waits until the window is exposed, when its frame is known.
        restore_window_geometry(&w, &settings);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The window whole, and its title bar within reach.
        QVERIFY2(screen.contains(w.geometry()) && screen.contains(w.frameGeometry().topLeft()),
                 qPrintable(QStringLiteral("window at %1,%2 %3x%4 on %5x%6")
                                .arg(w.x())
                                .arg(w.y())
                                .arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
    }

    // The counterpart to the test above: the correction must leave alone a position that already
    // fits, or the window would wander at each start.
    void geometry_on_the_screen_stays_where_it_was()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("geometry.conf"), QSettings::IniFormat);
        settings.setValue("mainwindow/size", QSize(410, 320));
        settings.setValue("mainwindow/pos", QPoint(25, 35));
        MainWindow w;
        restore_window_geometry(&w, &settings);
        QCOMPARE(w.pos(), QPoint(25, 35));
    }

    // A name of a few hundred characters must not widen the window past its
    // limits: the chooser shows it elided, with the whole name as tooltip.
    void a_long_profile_name_stays_within_the_window()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("profiles.conf"), QSettings::IniFormat);
        // The prefix has 15 characters, so the name is 315 long, far wider than 450 pixels in any
        // readable font.
        const QString name = QStringLiteral("Office gateway ") + QString(300, QLatin1Char('x'));
        settings.setValue(QStringLiteral("server:%1/server").arg(name), "vpn.example.com");
        MainWindow w;
        w.set_settings(&settings);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* chooser = w.findChild<QComboBox*>("comboBox");
        QCOMPARE(chooser->currentText(), name);
        QVERIFY2(w.width() <= 450, qPrintable(QString::number(w.width())));
        // The layout's minimum must fit as well. A chooser that demanded room for the whole name
        // would push this hint past the window's maximum width.
        QVERIFY(w.minimumSizeHint().width() <= 450);
        const QRect inside = w.rect();
        for (const char* button : {"connectBtn", "disconnectBtn", "pushButton_3"}) {
            auto* b = w.findChild<QPushButton*>(button);
            // mapTo() turns the button's own corner into window coordinates. A button pushed past
            // the right edge would fail here even though the window kept its width.
            QVERIFY2(inside.contains(QRect(b->mapTo(&w, QPoint(0, 0)), b->size())), button);
        }
        QCOMPARE(chooser->itemData(0, Qt::ToolTipRole).toString(), name);
        QCOMPARE(chooser->toolTip(), name);
    }

    void buttons_say_what_they_do()
    {
        MainWindow w;
        for (const char* name :
             {"connectBtn", "disconnectBtn", "pushButton_3", "toolButton", "toolButton_2"}) {
            // Looked up by the common base class, because the list mixes push buttons and tool
            // buttons.
            auto* button = w.findChild<QAbstractButton*>(name);
            QVERIFY2(!button->toolTip().isEmpty(), name);
        }
    }

    // While a session runs, its profile can be neither edited nor removed;
    // any other name in the box can.
    void the_profile_in_use_is_locked_while_the_session_runs()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("profiles.conf"), QSettings::IniFormat);
        settings.setValue("server:office/server", "vpn.example.com");
        settings.setValue("server:home/server", "home.example.com");
        MainWindow w;
        MainWindowProbe probe(&w);
        w.set_settings(&settings);
        auto* chooser = w.findChild<QComboBox*>("comboBox");
        auto* edit = w.findChild<QAbstractButton*>("toolButton");
        auto* remove = w.findChild<QAbstractButton*>("toolButton_2");
        const QString edit_tip = edit->toolTip();

        // Keeps the background task, and with it the imitated session, running until the test sets
        // it. The profile name is set before the future, so the window knows which profile is in
        // use once the watcher reports a running task.
        QAtomicInt release(0);
        probe.session_profile() = QStringLiteral("office");
        probe.session_watcher().setFuture(QtConcurrent::run([&release] {
            while (!release.loadAcquire())
                QThread::msleep(5);
        }));
        chooser->setEditText(QStringLiteral("office"));
        QVERIFY(!edit->isEnabled());
        QVERIFY(!remove->isEnabled());
        QVERIFY(edit->toolTip() != edit_tip);
        QVERIFY(remove->toolTip().contains(QStringLiteral("disconnect first")));

        // The slots refuse too (no question, nothing removed).
        QMetaObject::invokeMethod(&w, "on_toolButton_2_clicked");
        QVERIFY(MessageBox::records().isEmpty());
        QVERIFY(settings.contains("server:office/server"));

        chooser->setEditText(QStringLiteral("home"));
        QVERIFY(edit->isEnabled());
        QVERIFY(remove->isEnabled());

        // The locked name is put back before the task ends, so the buttons must come alive through
        // the end of the session and not through a change of text. The watcher reports that end
        // through the event loop, hence the waiting check.
        chooser->setEditText(QStringLiteral("office"));
        release.storeRelease(1);
        QTRY_VERIFY(edit->isEnabled());
        QVERIFY(remove->isEnabled());
        QCOMPARE(edit->toolTip(), edit_tip);
    }

    // Another profile's editor cannot take the name of the session's profile
    // either: saving would write over the profile the session saves into.
    void the_editor_cannot_save_over_the_profile_in_use()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("profiles.conf"), QSettings::IniFormat);
        settings.setValue("server:office/server", "vpn.example.com");
        MainWindow w;
        MainWindowProbe probe(&w);
        w.set_settings(&settings);
        QAtomicInt release(0);
        probe.session_profile() = QStringLiteral("office");
        probe.session_watcher().setFuture(QtConcurrent::run([&release] {
            while (!release.loadAcquire())
                QThread::msleep(5);
        }));
        // A name other than the session's keeps the edit button's slot from refusing, so the
        // editor opens and the conflict arises only when its label is changed.
        w.findChild<QComboBox*>("comboBox")->setEditText(QStringLiteral("new"));

        bool saved_over = false;
        ModalAnswerer answerer;
        answerer.then([&](QWidget* dialog) {
            // Closes any other dialog that turns up first; otherwise its nested event loop would
            // keep the test waiting.
            if (!dialog->inherits("EditDialog")) {
                dialog->close();
                return;
            }
            dialog->findChild<QLineEdit*>("labelEdit")->setText(QStringLiteral("office"));
            dialog->findChild<QLineEdit*>("gatewayEdit")->setText(QStringLiteral("other.example.com"));
            // The answer has to be in place before the save, because the refusal brings up its
            // message box within that call.
            MessageBox::set_next_answer(QMessageBox::Ok);
            QMetaObject::invokeMethod(dialog, "on_buttonBox_accepted");
            // Read while the editor is still open, so that a save is caught at once. The store is
            // read again after the editor has closed.
            saved_over =
                settings.value("server:office/server").toString() != QStringLiteral("vpn.example.com");
            QMetaObject::invokeMethod(dialog, "reject");
        });
        // Returns once the editor has closed. The task is released only afterwards, so the session
        // lasts for the whole time the editor is open.
        QMetaObject::invokeMethod(&w, "on_toolButton_clicked");
        release.storeRelease(1);
        QCOMPARE(answerer.pending(), 0);

        QVERIFY(!saved_over);
        QCOMPARE(settings.value("server:office/server").toString(), QStringLiteral("vpn.example.com"));
        QCOMPARE(MessageBox::records().size(), 1);
        QVERIFY2(MessageBox::records().first().text.contains(QStringLiteral("disconnect first")),
                 qPrintable(MessageBox::records().first().text));
    }

    void change_status_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("light");
        QTest::addColumn<bool>("connect_enabled");
        QTest::addColumn<bool>("blinking");
        QTest::addColumn<bool>("stats_running");
        QTest::newRow("connecting") << int(Connecting) << "yellow" << false << true << false;
        QTest::newRow("connected") << int(Connected) << "green" << false << false << true;
        QTest::newRow("disconnected") << int(Disconnected) << "red" << true << false << false;
    }

    // Each state is entered from the state that normally comes before it.
    void change_status()
    {
        QFETCH(int, state);
        QFETCH(QString, light);
        QFETCH(bool, connect_enabled);
        QFETCH(bool, blinking);
        QFETCH(bool, stats_running);
        MainWindow w;
        MainWindowProbe probe(&w);
        // Indexed by the state's own number, so the three states must be numbered 0 to 2 and this
        // order must follow their enum. Renumbering the states would silently pair them with the
        // wrong predecessor.
        const int before[] = {Connected, Disconnected, Connecting};
        probe.change_status(before[state]);
        probe.change_status(state);

        QCOMPARE(shown_picture(w), picture(QStringLiteral(":/new/resource/traffic_light_%1.png").arg(light)));
        QCOMPARE(enabled(w, "connectBtn"), connect_enabled);
        // In all three states exactly one of the two buttons is enabled, so the table needs a
        // column for just one of them.
        QCOMPARE(enabled(w, "disconnectBtn"), !connect_enabled);
        QCOMPARE(probe.blink_timer()->isActive(), blinking);
        QCOMPARE(probe.stats_timer()->isActive(), stats_running);
        if (blinking)
            QCOMPARE(probe.blink_timer()->interval(), 1500);
        if (stats_running)
            QCOMPARE(probe.stats_timer()->interval(), 10000);
    }

    void connected_shows_the_connection_and_disconnected_clears_it()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        w.show();
        // The arguments are the DNS server, the IPv4 address, the IPv6 address, then the CSTP and
        // DTLS ciphers. All five differ, so a swapped pair would show up in the wrong label.
        probe.set_connection_texts("10.0.0.53", "10.0.0.7", "fd00::7", "TLS1.3-AES-256-GCM",
                                   "DTLS1.2-AES-128-GCM");
        probe.command_channel() = channel_on(42);
        probe.change_status(Connected);
        QCOMPARE(label_text(w, "IPLabel"), QStringLiteral("10.0.0.7"));
        QCOMPARE(label_text(w, "IP6Label"), QStringLiteral("fd00::7"));
        QCOMPARE(label_text(w, "DNSLabel"), QStringLiteral("10.0.0.53"));
        QCOMPARE(label_text(w, "CSTPLabel"), QStringLiteral("TLS1.3-AES-256-GCM"));
        QCOMPARE(label_text(w, "DTLSLabel"), QStringLiteral("DTLS1.2-AES-128-GCM"));
        // Without the minimize flag the window stays as it is.
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());

        // Fills the counters as a running session would. Without this they would be empty anyway,
        // and the check after the disconnect would prove nothing.
        QMetaObject::invokeMethod(&w, "statsChanged", Q_ARG(QString, "3 KB"), Q_ARG(QString, "7 MB"),
                                  Q_ARG(QString, "DTLS1.2-AES-128-GCM"));
        probe.change_status(Disconnected);
        QVERIFY(!probe.command_channel());
        for (const char* name : {"IPLabel", "IP6Label", "DNSLabel", "CSTPLabel", "DTLSLabel"})
            QVERIFY2(label_text(w, name).isEmpty(), name);
        // The counters belong to the session that ended.
        QVERIFY(label_text(w, "lcdUp").isEmpty());
        QVERIFY(label_text(w, "lcdDown").isEmpty());
        QVERIFY(w.log_lines().last().endsWith(QStringLiteral(" Disconnected")));
        // The log line is there at once, but the status bar gets its message through the event
        // loop.
        QCoreApplication::processEvents();
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Disconnected"));
    }

    void connected_minimizes_without_tray_when_asked()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        probe.minimize_on_connect() = true;
        probe.change_status(Connected);
        QVERIFY(w.windowState() & Qt::WindowMinimized);
        // With no tray icon to bring it back, the window must be minimized and not hidden.
        QVERIFY(!w.isHidden());
    }

    void unknown_state_changes_nothing_data()
    {
        QTest::addColumn<int>("state");
        // The values just outside the valid range of 0 to 2, one on each side.
        QTest::newRow("3") << 3;
        QTest::newRow("-1") << -1;
    }

    void unknown_state_changes_nothing()
    {
        QFETCH(int, state);
        MainWindow w;
        MainWindowProbe probe(&w);
        // Gives the labels something to show, so an unknown state wrongly treated as Connected
        // would be seen in IPLabel.
        probe.set_connection_texts("dns", "ip", "ip6", "cstp", "dtls");
        probe.change_status(Connecting);
        const auto channel = channel_on(42);
        probe.command_channel() = channel;
        const QStringList log = w.log_lines();
        probe.change_status(state);
        QCOMPARE(shown_picture(w), picture(":/new/resource/traffic_light_yellow.png"));
        QVERIFY(!enabled(w, "connectBtn"));
        QVERIFY(enabled(w, "disconnectBtn"));
        QVERIFY(probe.blink_timer()->isActive());
        QVERIFY(!probe.stats_timer()->isActive());
        QCOMPARE(probe.command_channel(), channel);
        QVERIFY(label_text(w, "IPLabel").isEmpty());
        QCOMPARE(w.log_lines(), log);
        // Drops the channel before the window is destroyed: 42 is not a descriptor this test
        // opened, and the destructor must not find a session to cancel through it.
        probe.command_channel().reset();
    }

    // The worker reports states by signal; they reach the display in order,
    // on the GUI thread, only once the event loop runs.
    void states_from_the_worker_arrive_queued_and_in_order()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        probe.set_connection_texts("", "10.0.0.9", "", "", "");
        QtConcurrent::run([&w] {
            emit w.vpn_status_changed_sig(Connecting);
            emit w.vpn_status_changed_sig(Connected);
        }).waitForFinished();
        // waitForFinished() blocks without running the event loop. Both signals have been sent by
        // now, yet the button is still enabled, which shows that neither was handled on the
        // worker's thread.
        QVERIFY(enabled(w, "connectBtn"));
        QTRY_COMPARE(label_text(w, "IPLabel"), QStringLiteral("10.0.0.9"));
        // These timers also prove the order: had Connecting been handled last, the light would be
        // blinking and the statistics timer stopped.
        QVERIFY(!probe.blink_timer()->isActive());
        QVERIFY(probe.stats_timer()->isActive());
    }

    // Connected may be queued while the GUI thread is busy with other timers,
    // and the blink timer may fire in that same pass: the green light must
    // still be what stays shown. A timer due just before the blink stands for
    // the worker; blocking the thread makes both due at once.
    void connected_while_a_blink_is_due_stays_green()
    {
        MainWindow w;
        MainWindowProbe probe(&w);
        probe.change_status(Connecting);
        QTimer worker;
        worker.setSingleShot(true);
        worker.setTimerType(Qt::PreciseTimer);
        connect(&worker, &QTimer::timeout, &w, [&w] { emit w.vpn_status_changed_sig(Connected); });
        // With the blink interval of 1500 ms this timer is due at 750 ms and the blink at 1500 ms.
        // Sleeping for 1700 ms makes both overdue, and the wait that follows handles them
        // together, the earlier one first.
        worker.start(probe.blink_timer()->interval() / 2);
        QThread::msleep(probe.blink_timer()->interval() + 200);
        QTest::qWait(50);
        QVERIFY(!probe.blink_timer()->isActive());
        QCOMPARE(shown_picture(w), picture(":/new/resource/traffic_light_green.png"));
    }

    // Why the session ended stays in the status bar, behind the Disconnected
    // line; a session the user ended shows the state alone.
    void disconnected_shows_the_reason_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("status");
        QTest::newRow("failed") << "Authentication error; cannot obtain cookie"
                                << "Disconnected: Authentication error; cannot obtain cookie";
        // An empty reason must give the bare word, without a trailing colon.
        QTest::newRow("ended by the user") << ""
                                           << "Disconnected";
    }

    void disconnected_shows_the_reason()
    {
        QFETCH(QString, reason);
        QFETCH(QString, status);
        MainWindow w;
        MainWindowProbe probe(&w);
        auto* state = w.findChild<QLabel*>("stateLabel");
        w.findChild<QComboBox*>("comboBox")->setEditText(QStringLiteral("office"));
        probe.change_status(Connecting);
        QCOMPARE(state->text(), QStringLiteral("Connecting to office"));
        QtConcurrent::run([&w, reason] {
            WindowUi ui(&w);
            // The reason is logged first, as a message of its own, so the final status text has to
            // replace it and not be replaced by it.
            ui.log(reason);
            ui.report_disconnected(reason);
        }).waitForFinished();
        QTRY_COMPARE(w.statusBar()->currentMessage(), status);
        // A late message could still overwrite the status after the first match. Waiting and
        // comparing again shows that the text stays.
        QTest::qWait(50);
        QCOMPARE(w.statusBar()->currentMessage(), status);
        QVERIFY(w.log_lines().last().endsWith(QStringLiteral(" Disconnected")));
        QCOMPARE(state->text(), QStringLiteral("Disconnected"));
    }

    // The library's debug and trace chatter is kept in the log only.
    void progress_chatter_stays_out_of_the_status_bar_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("shown");
        QTest::newRow("error") << PRG_ERR << false << true;
        QTest::newRow("info") << PRG_INFO << false << true;
        QTest::newRow("debug") << PRG_DEBUG << false << false;
        QTest::newRow("trace") << PRG_TRACE << false << false;
        // After the user's disconnect the window says Disconnected; the
        // attempt's last words go to the log only.
        QTest::newRow("error after disconnect") << PRG_ERR << true << false;
        QTest::newRow("info after disconnect") << PRG_INFO << true << false;
    }

    void progress_chatter_stays_out_of_the_status_bar()
    {
        QFETCH(int, level);
        QFETCH(bool, cancelled);
        QFETCH(bool, shown);
        MainWindow w;
        // The probe gives access to the window's own flag, so a temporary one is enough and the
        // setting outlasts it.
        MainWindowProbe(&w).session_cancelled() = cancelled;
        WindowUi ui(&w);
        ui.progress(level, QStringLiteral("Got DPD response"));
        QTest::qWait(20);
        QVERIFY(w.log_lines().last().endsWith(QStringLiteral(" Got DPD response")));
        // Compares with the table's column, so the rows that expect nothing are checked too. The
        // short wait above gives a wrongly sent message time to arrive.
        QCOMPARE(w.statusBar()->currentMessage() == QStringLiteral("Got DPD response"), shown);
    }

    void stats_reach_the_counters()
    {
        MainWindow w;
        struct oc_stats stats = {};
        // Together the two numbers pin down units of 1000 and rounding down: 1999 would become 2
        // KB if rounded, and 5000000000 cut down in units of 1024 would give 4 GB.
        stats.tx_bytes = 1999;
        stats.rx_bytes = 5000000000ULL;
        stats.tx_pkts = 3;
        stats.rx_pkts = 4;
        QtConcurrent::run([&] {
            w.publish_stats(&stats, QStringLiteral("DTLS1.2-AES-128-GCM"));
        }).waitForFinished();
        QTRY_COMPARE(label_text(w, "lcdUp"), QStringLiteral("1 KB"));
        QCOMPARE(label_text(w, "lcdDown"), QStringLiteral("5 GB"));
        QCOMPARE(label_text(w, "DTLSLabel"), QStringLiteral("DTLS1.2-AES-128-GCM"));

        // No DTLS channel: the cipher label is emptied at each update.
        w.publish_stats(&stats, QString());
        QTRY_VERIFY(label_text(w, "DTLSLabel").isEmpty());
    }
};

// Creates a QApplication, which widgets need, and runs the slots. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
