// The main window with a real system tray (run under Xvfb with icewm by
// tools/with-display --tray): tray actions, hide on close, activation and
// balloons.

#include <functional>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtConcurrent>

#include "app/connection_state.h"
#include "app/mainwindow.h"
#include "dialogs/message_box.h"
#include "session/window_ui.h"
#include "tests/support/mainwindow_probe.h"

namespace {

// The balloon is Qt's own widget; look it up afresh every time.
QWidget* visible_balloon()
{
    // The balloon's class is private to Qt, so it is recognised by name through inherits(). A
    // balloon that exists but is hidden counts as none.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QBalloonTip") && w->isVisible())
            return w;
    return nullptr;
}

// Keeps a balloon of an earlier step from being taken for the one a later step waits for. The
// macro returns from this helper alone when the wait fails: the failure is recorded and the caller
// runs on.
void close_balloon()
{
    if (QWidget* balloon = visible_balloon())
        balloon->close();
    QTRY_VERIFY(!visible_balloon());
}

// The text must equal that of one whole label, so a message of two lines has to be given with its
// line break. Without a balloon the answer is false, not a failure, so callers can poll this while
// the balloon is still on its way.
bool balloon_says(const QString& text)
{
    QWidget* balloon = visible_balloon();
    if (!balloon)
        return false;
    for (QLabel* label : balloon->findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    return false;
}

// What the window manager reports (mapping, iconifying) may take seconds on a
// loaded machine with two cores: every wait for it gets this bound.
const int window_manager_wait = 30000;

// The window manager has unmapped or iconified the window.
bool withdrawn(QWidget* w)
{
    // isHidden() would not do here: a minimized widget does not count as hidden for Qt, while its
    // native window stops being exposed. A widget without a native window counts as withdrawn too.
    return !w->windowHandle() || !w->windowHandle()->isExposed();
}

// QIcon has no comparison, so icons are compared as images of one size; picture() makes the
// expected side.
QImage tray_picture(QSystemTrayIcon* tray)
{
    return tray->icon().pixmap(QSize(64, 64)).toImage();
}

// The file goes through a QIcon like the tray's own picture, because QIcon::pixmap() shrinks a
// larger picture to the size asked but does not enlarge a smaller one. Loading the image directly
// could give another size and a false mismatch.
QImage picture(const char* path)
{
    QIcon icon;
    icon.addPixmap(QPixmap(QLatin1String(path)), QIcon::Normal, QIcon::Off);
    return icon.pixmap(QSize(64, 64)).toImage();
}

// Runs the application's event loop, as main() does, while the steps play one
// after the other (each is polled every 20 ms until it returns true). Once all
// have played, the loop is left with 7 after a pause long enough for a quit
// they set off to arrive. Returns the loop's result: 7 unless something else
// ended the loop.
int event_loop_result(const std::vector<std::function<bool()>>& steps)
{
    // The handlers below refer to this local and to `steps`. That holds because exec() runs inside
    // this function and both timers are destroyed when it returns.
    size_t next = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The index moves on only when a step returns true, at most one step a tick. With three
        // steps the third success makes next 3, equal to the size, and starts the single 500 ms
        // timer; on later ticks the first test fails, so no step is played again and no second
        // exit is set off.
        if (next < steps.size() && steps[next]() && ++next == steps.size())
            QTimer::singleShot(500, [] { QCoreApplication::exit(7); });
    });
    poll.start(20);
    // A step that never comes true would keep the loop running for good. After 60 seconds the loop
    // ends with 8, which differs from the 7 of a full run and from the 0 of an ordinary quit.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(8); });
    watchdog.start(60000);
    return QApplication::exec();
}

// Null when no modal dialog is open or the open one is of another class, so a step can poll until
// its dialog appears.
template <class Dialog>
Dialog* open_modal()
{
    return qobject_cast<Dialog*>(QApplication::activeModalWidget());
}

}  // namespace

// One window with one tray icon serves all the tests. init() brings the window back to shown and
// normal before each row, but the connection state and the once-per-process notice carry over. The
// order of the tests therefore matters: the first one expects the disconnected picture before any
// status change, and the notice test has to make the first close.
class TestTray : public QObject {
    Q_OBJECT

    MainWindow* w_ = nullptr;
    // Built on w_ and therefore created after it and deleted before it.
    MainWindowProbe* probe_ = nullptr;

private slots:
    // The tray has to be there before the window is built, as the window's tray icon is checked
    // right after. If a check fails early, the members created later stay null.
    void initTestCase()
    {
        Q_INIT_RESOURCE(images);
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), window_manager_wait);
        w_ = new MainWindow;
        probe_ = new MainWindowProbe(w_);
        QVERIFY(probe_->tray_icon());
        // The tray host may re-create the icon while it starts; a balloon
        // needs the icon in place.
        QTRY_VERIFY_WITH_TIMEOUT(!probe_->tray_icon()->geometry().isEmpty(), window_manager_wait);
    }

    // Qt Test runs this also when initTestCase() failed. Both pointers start as null, so deleting
    // them is then harmless.
    void cleanupTestCase()
    {
        delete probe_;
        delete w_;
    }

    void init()
    {
        // Tests compare the number of recorded boxes with exact counts, so each starts from an
        // empty record.
        MessageBox::reset();
        close_balloon();
        // A fresh native window: the window manager keeps no state of an
        // earlier row (a window it iconified does not always come back when
        // it is mapped again).
        w_->hide();
        // Order matters: the native window is replaced while hidden, then the minimized or
        // maximized state an earlier test left is cleared, and only then is the window shown.
        probe_->renew_native_window();
        w_->setWindowState(Qt::WindowNoState);
        w_->show();
        // withdrawn() is also true for a window that is not mapped yet. Without this wait a test
        // that minimizes could go on before the window had been on screen at all.
        QVERIFY(QTest::qWaitForWindowExposed(w_, window_manager_wait));
        QTRY_VERIFY_WITH_TIMEOUT(!w_->isMinimized(), window_manager_wait);
    }

    void tray_has_its_menu_and_picture()
    {
        QSystemTrayIcon* tray = probe_->tray_icon();
        QVERIFY(tray->isVisible());
        // No test has changed the status yet, so this is the picture the window starts with.
        QCOMPARE(tray_picture(tray), picture(":/new/resource/network-disconnected.png"));
        const QList<QAction*> entries = tray->contextMenu()->actions();
        QCOMPARE(entries.size(), 4);
        // Entries are compared as pointers with the window's own actions, so an entry that merely
        // carries the same text would not pass.
        QCOMPARE(entries[0], probe_->minimize_action());
        QCOMPARE(entries[1], probe_->restore_action());
        QVERIFY(entries[2]->isSeparator());
        QCOMPARE(entries[3], probe_->quit_action());
        QCOMPARE(entries[0]->text(), QStringLiteral("Mi&nimize"));
        QCOMPARE(entries[1]->text(), QStringLiteral("&Restore"));
        QCOMPARE(entries[3]->text(), QStringLiteral("&Quit"));
        for (const QString& line : w_->log_lines())
            QVERIFY(!line.contains(QStringLiteral("tray icon")));
    }

    // The notice is shown once per process: this is the first close.
    void close_hides_to_tray_with_a_notice_once()
    {
        MessageBox::set_next_answer(QMessageBox::Ok);
        // One notice is expected. The spare answer serves a repeated one, which would then show up
        // as a second record below.
        MessageBox::set_next_answer(QMessageBox::Ok);
        // close() returns false because the window refuses the close event, yet the window is gone
        // from the screen: it was hidden, not closed.
        QVERIFY(!w_->close());
        QVERIFY(w_->isHidden());
        QCOMPARE(MessageBox::records().size(), 1);
        const MessageBox::Record notice = MessageBox::records().first();
        QCOMPARE(notice.title, QStringLiteral("Systray"));
        QCOMPARE(notice.text,
                 QStringLiteral("The program will keep running in the system tray. To terminate the "
                                "program, choose <b>Quit</b> in the system tray entry."));
        QCOMPARE(notice.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(notice.default_button, QMessageBox::NoButton);

        w_->show();
        // The second close hides the window as well, but the record count stays at 1.
        QVERIFY(!w_->close());
        QVERIFY(w_->isHidden());
        QCOMPARE(MessageBox::records().size(), 1);
    }

    void visibility_switches_the_tray_actions()
    {
        QVERIFY(probe_->minimize_action()->isEnabled());
        QVERIFY(!probe_->restore_action()->isEnabled());
        w_->hide();
        QVERIFY(!probe_->minimize_action()->isEnabled());
        QVERIFY(probe_->restore_action()->isEnabled());
        w_->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(w_->isMaximized(), window_manager_wait);
        // The maximized state is confirmed by the window manager some time after the request, so
        // the window is shown once more when it has arrived. Unlike a normal window, a maximized
        // one has both actions enabled.
        w_->setVisible(true);
        QVERIFY(probe_->minimize_action()->isEnabled());
        QVERIFY(probe_->restore_action()->isEnabled());
    }

    // Covers the five activation reasons Qt defines. They travel as int, which needs no metatype
    // registration for the enum, and are cast back when used.
    void activation_toggles_the_window_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << true;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false;
        QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << false;
    }

    void activation_toggles_the_window()
    {
        QFETCH(int, reason);
        QFETCH(bool, toggles);
        const auto activate = [this, reason] {
            // Emitting the icon's signal stands in for a real click, so the test does not depend
            // on where the tray host places the icon.
            emit probe_->tray_icon()->activated(QSystemTrayIcon::ActivationReason(reason));
        };
        // For a toggling reason the first activation hides the window and the second brings it
        // back. For the others isHidden() stays false both times, which equals `toggles`.
        activate();
        QCOMPARE(w_->isHidden(), toggles);
        activate();
        QVERIFY(!w_->isHidden());
    }

    void disconnected_warns_only_from_the_tray_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("balloon");
        QTest::newRow("visible") << "visible" << false;
        QTest::newRow("minimized") << "minimized" << false;
        QTest::newRow("hidden") << "hidden" << true;
    }

    void disconnected_warns_only_from_the_tray()
    {
        QFETCH(QString, window);
        QFETCH(bool, balloon);
        if (window == "minimized")
            w_->showMinimized();
        if (window == "hidden")
            w_->hide();
        if (window != "visible")
            QTRY_VERIFY_WITH_TIMEOUT(withdrawn(w_), window_manager_wait);
        // Connecting first makes the disconnection a real change of state, as earlier tests leave
        // the window disconnected.
        probe_->change_status(Connected);
        probe_->change_status(Disconnected);
        QCOMPARE(tray_picture(probe_->tray_icon()), picture(":/new/resource/network-disconnected.png"));
        if (balloon) {
            QTRY_VERIFY_WITH_TIMEOUT(balloon_says(QStringLiteral("You were disconnected from the VPN")),
                                     window_manager_wait);
        } else {
            // That nothing appears cannot be polled for, so a balloon gets 300 ms to show up
            // before its absence counts.
            QTest::qWait(300);
            QVERIFY(!visible_balloon());
        }
    }

    void connected_goes_to_the_tray_when_asked_data()
    {
        QTest::addColumn<bool>("minimize");
        QTest::addColumn<bool>("start_hidden");
        QTest::newRow("flag clear") << false << false;
        QTest::newRow("flag set") << true << false;
        QTest::newRow("flag set, already hidden") << true << true;
    }

    void connected_goes_to_the_tray_when_asked()
    {
        QFETCH(bool, minimize);
        QFETCH(bool, start_hidden);
        // The balloon names the connection by the text of this box, so no stored profile is
        // needed.
        w_->findChild<QComboBox*>("comboBox")->setEditText(QStringLiteral("office"));
        if (start_hidden)
            w_->hide();
        // The probe hands out a reference to the window's own flag, so the assignment takes effect
        // for the status change that follows.
        probe_->minimize_on_connect() = minimize;
        probe_->change_status(Connected);
        QCOMPARE(tray_picture(probe_->tray_icon()), picture(":/new/resource/network-connected.png"));
        // A window hidden beforehand must stay hidden and still give the balloon; the third row
        // covers that.
        QCOMPARE(w_->isHidden(), minimize);
        if (minimize) {
            QTRY_VERIFY_WITH_TIMEOUT(balloon_says(QStringLiteral("You were connected to office")),
                                     window_manager_wait);
        } else {
            QTest::qWait(300);
            QVERIFY(!visible_balloon());
        }
        // The window is shared, so the flag must be cleared again, or later tests that connect
        // would find their window hidden.
        probe_->minimize_on_connect() = false;
        probe_->change_status(Disconnected);
    }

    void tray_tooltip_tells_state_and_profile()
    {
        QSystemTrayIcon* tray = probe_->tray_icon();
        w_->findChild<QComboBox*>("comboBox")->setEditText(QStringLiteral("office"));
        // The name typed into the box is expected while connecting and connected; after the
        // disconnection only the state is looked for.
        probe_->change_status(Connecting);
        QVERIFY2(tray->toolTip().contains(QStringLiteral("Connecting to office")),
                 qPrintable(tray->toolTip()));
        probe_->change_status(Connected);
        QVERIFY2(tray->toolTip().contains(QStringLiteral("Connected to office")),
                 qPrintable(tray->toolTip()));
        probe_->change_status(Disconnected);
        QVERIFY2(tray->toolTip().contains(QStringLiteral("Disconnected")), qPrintable(tray->toolTip()));
        close_balloon();
    }

    // From the tray, the balloon says why the connection failed.
    void a_failed_connection_tells_why_in_the_balloon()
    {
        w_->hide();
        probe_->change_status(Connecting);
        // The reason is expected on a line of its own below the usual sentence, and balloon_says()
        // compares both lines as one label text.
        WindowUi(w_).report_disconnected(QStringLiteral("Error establishing the CSTP channel"));
        QTRY_VERIFY_WITH_TIMEOUT(
            balloon_says(
                QStringLiteral("You were disconnected from the VPN\nError establishing the CSTP channel")),
            window_manager_wait);
    }

    // With the window in the tray, a dialog that closes is the last window
    // that closes: the program must go on running all the same.
    void closing_a_dialog_from_the_tray_keeps_the_program_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("log viewer") << "log viewer";
        QTest::newRow("login prompt") << "login prompt";
        QTest::newRow("key question") << "key question";
        QTest::newRow("balloon") << "balloon";
    }

    // Each row builds a script that hides the window, opens something and closes it again. If
    // closing it ended the program, the loop would return before the script was through, with a
    // result other than 7.
    void closing_a_dialog_from_the_tray_keeps_the_program()
    {
        QFETCH(QString, dialog);
        QFuture<bool> worker;
        bool asked = false;
        std::vector<std::function<bool()>> steps;
        steps.push_back([this] {
            w_->hide();
            return true;
        });
        if (dialog == "log viewer") {
            steps.push_back([this] {
                QMetaObject::invokeMethod(w_, "on_pushButton_3_clicked");
                return true;
            });
            steps.push_back([] {
                // The viewer is searched for among all top-level windows; until it is visible the
                // step returns false and is polled again 20 ms later.
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->inherits("LogDialog") && top->isVisible()) {
                        top->close();
                        return true;
                    }
                return false;
            });
        } else if (dialog == "balloon") {
            steps.push_back([this] {
                probe_->change_status(Disconnected);
                return true;
            });
            steps.push_back([] {
                if (QWidget* balloon = visible_balloon()) {
                    balloon->close();
                    return true;
                }
                return false;
            });
        } else {
            const bool prompt = dialog == "login prompt";
            asked = true;
            // The question is asked from a worker thread because it waits for its answer, while
            // this thread's loop must stay free to show the dialog and play the next step.
            steps.push_back([this, prompt, &worker] {
                worker = QtConcurrent::run([this, prompt] {
                    WindowUi ui(w_);
                    QString answer;
                    if (prompt)
                        return ui.ask_text("Login", "Username:", false, answer);
                    return ui.ask_peer_key("Unknown key", "Accept it?", "Accept", "details");
                });
                return true;
            });
            steps.push_back([prompt] {
                if (prompt) {
                    auto* input = open_modal<QInputDialog>();
                    if (input)
                        input->done(QDialog::Accepted);
                    return input != nullptr;
                }
                auto* box = open_modal<QMessageBox>();
                if (box)
                    box->button(QMessageBox::Ok)->click();
                return box != nullptr;
            });
            // The loop must not end before the worker has finished: result() below blocks, and a
            // worker still needing this thread's event loop would then wait for good.
            steps.push_back([&worker] { return worker.isFinished(); });
        }
        QCOMPARE(event_loop_result(steps), 7);
        // True means the answer reached the worker as an acceptance. The two rows without a worker
        // have no result to ask for.
        if (asked)
            QVERIFY(worker.result());
        QVERIFY(w_->isHidden());
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"
