// Preloaded into the real halvex-vpn (LD_PRELOAD) by test_quit_e2e: once the
// application object exists it picks the profile HALVEX_QUIT_PROFILE, presses
// connect, waits for the moment HALVEX_QUIT_AT names and then chooses Quit, as
// a user would. It sees only what a user sees (widgets by object name, the
// modal dialogs) and writes what happened to HALVEX_QUIT_REPORT:
//
//   connecting    the light turned yellow (the attempt has begun)
//   prompt        a login prompt (input dialog) is open
//   certificate   the question about the gateway's key is open
//   connected     the light turned green
//   script        the routing script's "connect" call has begun (its trace,
//                 HALVEX_TEST_SCRIPT_TRACE, says so)
//
// With HALVEX_QUIT_HOLD set it only reports "reached <moment>" and leaves the
// program running (for a test that kills it).
//
// Report lines: "quit <moment>" when Quit was chosen, "loop-ended" when the
// event loop returned, "exit" when the process ended normally (static
// destructors ran), or "gave-up" when the moment never came.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

namespace {

void report(const QByteArray& line)
{
    QFile f(qEnvironmentVariable("HALVEX_QUIT_REPORT"));
    if (f.open(QIODevice::Append))
        f.write(line + '\n');
}

// Written at a normal exit only: std::_Exit skips it.
struct ExitNote {
    bool armed = false;
    ~ExitNote()
    {
        if (armed)
            report("exit");
    }
} exit_note;

QWidget* main_window()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("MainWindow") && w->isVisible())
            return w;
    return nullptr;
}

bool light_is(QWidget* window, const char* colour)
{
    auto* label = window->findChild<QLabel*>("iconLabel");
    const QImage wanted =
        QPixmap(QStringLiteral(":/new/resource/traffic_light_%1.png").arg(colour)).toImage();
    return label && label->pixmap(Qt::ReturnByValue).toImage() == wanted;
}

bool moment_reached(QWidget* window, const QString& moment)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (moment == "prompt")
        return qobject_cast<QInputDialog*>(modal);
    if (moment == "certificate")
        return qobject_cast<QMessageBox*>(modal) &&
               static_cast<QMessageBox*>(modal)->button(QMessageBox::Help);
    if (moment == "connecting")
        return light_is(window, "yellow");
    if (moment == "connected")
        return light_is(window, "green");
    if (moment == "script") {
        QFile trace(qEnvironmentVariable("HALVEX_TEST_SCRIPT_TRACE"));
        return trace.open(QIODevice::ReadOnly) && trace.readAll().contains("\nconnect ");
    }
    return false;
}

void start_driver()
{
    if (qEnvironmentVariableIsEmpty("HALVEX_QUIT_AT"))
        return;
    exit_note.armed = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { report("loop-ended"); });
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout,
                     [timer, deadline = QDeadlineTimer(60000), pressed = false]() mutable {
                         QWidget* window = main_window();
                         if (!window)
                             return;
                         const QString moment = qEnvironmentVariable("HALVEX_QUIT_AT");
                         if (!pressed) {
                             window->findChild<QComboBox*>("comboBox")
                                 ->setCurrentText(qEnvironmentVariable("HALVEX_QUIT_PROFILE"));
                             window->findChild<QPushButton*>("connectBtn")->click();
                             pressed = true;
                             return;
                         }
                         if (moment_reached(window, moment)) {
                             timer->stop();
                             if (!qEnvironmentVariableIsEmpty("HALVEX_QUIT_HOLD")) {
                                 report("reached " + moment.toLatin1());
                                 return;
                             }
                             report("quit " + moment.toLatin1());
                             window->findChild<QAction*>("actionQuit")->trigger();
                         } else if (deadline.hasExpired()) {
                             timer->stop();
                             report("gave-up");
                             qApp->quit();
                         }
                     });
    // Polls from the start: the window shows once the event loop runs.
    QTimer::singleShot(0, timer, [timer] { timer->start(10); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start_driver)
