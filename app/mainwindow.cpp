#include "app/mainwindow.h"

#include <cstdlib>

#include <gnutls/gnutls.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkProxyFactory>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include "app/connection_state.h"
#include "dialogs/message_box.h"
#include "dialogs/ui_mainwindow.h"
#include "platform/command_channel.h"
#include "profiles/temp_pem_file.h"
#include "session/post_question.h"

namespace {
// Set once the close-to-tray notice has been shown; once per process.
bool close_notice_shown = false;
}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      minimize_on_connect_(false),
      ui_(new Ui::MainWindow),
      settings_(nullptr),
      stats_timer_(nullptr),
      blink_timer_(nullptr),
      state_label_(nullptr),
      tray_icon_(nullptr),
      tray_menu_(nullptr),
      minimize_action_(nullptr),
      restore_action_(nullptr),
      quit_action_(nullptr)
{
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral("Halvex VPN 1.3"));

    QString version = QStringLiteral("VPN client for Windows \nGnuTLS: ");
    if (const char* gnutls = gnutls_check_version(nullptr))
        version += QString::fromLatin1(gnutls);
    ui_->versionLabel->setText(version);

    stats_timer_ = new QTimer(this);
    blink_timer_ = new QTimer(this);

    connect(ui_->actionQuit, &QAction::triggered, qApp, &QApplication::quit);
    // Direct, both: a tick queued when the timer fired could arrive after the
    // state had changed and stopped the timer; a blink would cover the green
    // light, a statistics request would report the channel gone.
    connect(blink_timer_, &QTimer::timeout, this, &MainWindow::blink_ui);
    connect(stats_timer_, &QTimer::timeout, this, &MainWindow::request_update_stats);
    connect(ui_->comboBox->lineEdit(), &QLineEdit::returnPressed, this, &MainWindow::on_connectBtn_clicked,
            Qt::QueuedConnection);
    connect(this, &MainWindow::vpn_status_changed_sig, this, &MainWindow::changeStatus, Qt::QueuedConnection);
    connect(ui_->comboBox, &QComboBox::currentTextChanged, this, &MainWindow::update_profile_buttons);
    connect(&session_watcher_, &QFutureWatcherBase::finished, this, &MainWindow::update_profile_buttons);
    connect(this, &MainWindow::log_changed, this, &MainWindow::writeProgressBar, Qt::QueuedConnection);
    connect(this, &MainWindow::stats_changed_sig, this, &MainWindow::statsChanged, Qt::QueuedConnection);

    ui_->iconLabel->setPixmap(QPixmap(QStringLiteral(":/new/resource/traffic_light_red.png")));
    update_profile_buttons();
    state_label_ = new QLabel(this);
    state_label_->setObjectName(QStringLiteral("stateLabel"));
    ui_->statusBar->addPermanentWidget(state_label_);

    QNetworkProxyFactory::setUseSystemConfiguration(true);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // With the window in the tray, any dialog that closes (the log viewer,
        // a login prompt, the key question) is the last window to close: only
        // the Quit entries may end the program then.
        QApplication::setQuitOnLastWindowClosed(false);
        create_tray();
        connect(tray_icon_, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
        set_tray_picture(QStringLiteral(":/new/resource/network-disconnected.png"));
        tray_icon_->setVisible(true);
    } else {
        append_log(QStringLiteral("System doesn't support tray icon"), false);
        tray_icon_ = nullptr;
    }
    show_state_summary(Disconnected);
}

MainWindow::~MainWindow()
{
    stats_timer_->stop();

    // No dialog can be answered any more: a worker asking one gets a cancel.
    set_questions_refused(true);
    if (session_watcher_.isRunning())
        term_thread(this, &command_channel_);

    // Time spent in the routing script is not counted (up to a minute): the
    // tunnel it is setting up is taken down only when the session ends.
    for (int waited = 0, total = 0; waited < 10 && total < 300 && session_watcher_.isRunning(); ++total) {
        if (!session_in_routing_script_)
            ++waited;
        answer_pending_questions();
        QThread::msleep(200);
    }
    // A worker still inside the library would call into this window after it
    // is gone. The settings are saved by now and the program is ending, so
    // end the process here rather than let the worker touch freed memory.
    if (session_watcher_.isRunning()) {
        remove_all_temp_pem_files();
        std::_Exit(EXIT_SUCCESS);
    }
    set_questions_refused(false);

    delete ui_;
    delete stats_timer_;
}

void MainWindow::create_tray()
{
    minimize_action_ = new QAction(tr("Mi&nimize"), this);
    connect(minimize_action_, &QAction::triggered, this, &QWidget::hide);
    restore_action_ = new QAction(tr("&Restore"), this);
    connect(restore_action_, &QAction::triggered, this, &QWidget::showNormal);
    quit_action_ = new QAction(tr("&Quit"), this);
    connect(quit_action_, &QAction::triggered, qApp, &QApplication::quit);

    tray_menu_ = new QMenu(this);
    tray_menu_->addAction(minimize_action_);
    tray_menu_->addAction(restore_action_);
    tray_menu_->addSeparator();
    tray_menu_->addAction(quit_action_);

    tray_icon_ = new QSystemTrayIcon(this);
    tray_icon_->setContextMenu(tray_menu_);
}

void MainWindow::set_tray_picture(const QString& path)
{
    QIcon icon;
    icon.addPixmap(QPixmap(path), QIcon::Normal, QIcon::Off);
    tray_icon_->setIcon(icon);
}

bool MainWindow::tray_shown() const
{
    return tray_icon_ && tray_icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::hide_to_tray()
{
    if (tray_shown() && !isHidden())
        setVisible(false);
}

void MainWindow::set_settings(QSettings* store)
{
    settings_ = store;
    reload_profiles();
}

void MainWindow::setVisible(bool visible)
{
    if (minimize_action_) {
        minimize_action_->setEnabled(visible);
        restore_action_->setEnabled(isMaximized() || !visible);
    }
    QMainWindow::setVisible(visible);
}

void MainWindow::bring_to_front()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    setVisible(true);
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* bar)
{
    close_log_viewer();

    if (!tray_shown()) {
        bar->accept();
        // Nothing else ends the program once a tray was set up.
        if (tray_icon_)
            QCoreApplication::quit();
        return;
    }

    if (!close_notice_shown) {
        MessageBox::information(this, tr("Systray"),
                                tr("The program will keep running in the system tray. To terminate the "
                                   "program, choose <b>Quit</b> in the system tray entry."));
        close_notice_shown = true;
    }
    hide_to_tray();
    bar->ignore();
}
