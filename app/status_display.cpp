/*
 * Presents the connection state in the window and the tray. changeStatus() takes the new state,
 * sets light, buttons, timers and labels to match, and passes the state on to show_state_summary()
 * for the one-line text. The blink timer is started on Connecting and stopped once the outcome is
 * shown, while blink_ui() swaps the light between dark and yellow. The tray icon is optional, so
 * its pointer is tested, directly or through tray_shown(), before it is used.
 */
#include <QLabel>
#include <QMutexLocker>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>

#include "app/connection_state.h"
#include "app/mainwindow.h"
#include "dialogs/ui_mainwindow.h"

namespace {
// Blink phase for the whole process: odd shows the dark light, even the
// yellow one. Never reset, so later connections go on from where it stands.
int blink_phase = 1;

const QString red_light = QStringLiteral(":/new/resource/traffic_light_red.png");
const QString yellow_light = QStringLiteral(":/new/resource/traffic_light_yellow.png");
const QString green_light = QStringLiteral(":/new/resource/traffic_light_green.png");
const QString dark_light = QStringLiteral(":/new/resource/traffic_light_off.png");
const QString tray_connected = QStringLiteral(":/new/resource/network-connected.png");
const QString tray_disconnected = QStringLiteral(":/new/resource/network-disconnected.png");
}  // namespace

void MainWindow::changeStatus(int state)
{
    QString reason;
    switch (state) {
    case Connecting:
        // The tray has two pictures only, so an attempt in progress still counts as disconnected
        // there.
        if (tray_icon_)
            set_tray_picture(tray_disconnected);
        ui_->iconLabel->setPixmap(QPixmap(yellow_light));
        ui_->disconnectBtn->setEnabled(true);
        ui_->connectBtn->setEnabled(false);
        // The yellow light set above stays for the first 1.5 seconds, until the timer first fires.
        blink_timer_->start(1500);
        break;

    case Connected:
        // The user ended this session before its tunnel came up: the worker
        // is taking it down, and Disconnected follows. Nothing to show (nor
        // a window to minimize after the disconnect).
        if (session_cancelled_)
            return;
        // Stop the timer before setting the green light: a later blink_ui() call would paint
        // yellow or dark over it.
        blink_timer_->stop();
        ui_->iconLabel->setPixmap(QPixmap(green_light));
        ui_->disconnectBtn->setEnabled(true);
        ui_->connectBtn->setEnabled(false);
        if (tray_icon_)
            set_tray_picture(tray_connected);
        ui_->IPLabel->setText(ipv4_);
        ui_->IP6Label->setText(ipv6_);
        ui_->DNSLabel->setText(dns_);
        ui_->CSTPLabel->setText(cstp_cipher_);
        ui_->DTLSLabel->setText(dtls_cipher_);
        stats_timer_->start(10000);
        if (minimize_on_connect_) {
            // Hiding is possible only with a tray icon to bring the window back; otherwise the
            // window is minimized and stays reachable from the task bar.
            if (tray_shown()) {
                hide_to_tray();
                tray_icon_->showMessage(QStringLiteral("Connected"),
                                        QStringLiteral("You were connected to ") +
                                            ui_->comboBox->currentText(),
                                        QSystemTrayIcon::Information, 10000);
            } else {
                setWindowState(Qt::WindowMinimized);
            }
        }
        break;

    case Disconnected:
        blink_timer_->stop();
        stats_timer_->stop();
        command_channel_.reset();
        ui_->CSTPLabel->setText(QString());
        ui_->DTLSLabel->setText(QString());
        ui_->IPLabel->setText(QString());
        ui_->DNSLabel->setText(QString());
        ui_->IP6Label->setText(QString());
        ui_->lcdUp->setText(QString());
        ui_->lcdDown->setText(QString());
        {
            // The reason is copied and cleared under one lock, so it is reported once and cannot
            // turn up again with the next session. The lock ends with this block, before the log
            // and the widgets are touched.
            QMutexLocker lock(&log_mutex_);
            reason = disconnect_reason_;
            disconnect_reason_.clear();
        }
        append_log(tr("Disconnected"));
        // Queued behind the Disconnected line, and kept until the next message:
        // "Disconnected" alone does not say why.
        if (!reason.isEmpty())
            QMetaObject::invokeMethod(
                this, [this, reason] { ui_->statusBar->showMessage(tr("Disconnected: %1").arg(reason)); },
                Qt::QueuedConnection);
        ui_->disconnectBtn->setEnabled(false);
        ui_->connectBtn->setEnabled(true);
        ui_->iconLabel->setPixmap(QPixmap(red_light));
        if (tray_icon_) {
            set_tray_picture(tray_disconnected);
            // The balloon is for a hidden window only, as a visible one shows the change itself. A
            // known reason goes on a second line.
            if (isHidden())
                tray_icon_->showMessage(QStringLiteral("Disconnected"),
                                        QStringLiteral("You were disconnected from the VPN") +
                                            (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason),
                                        QSystemTrayIcon::Warning, 10000);
        }
        break;

    // An unknown state changes nothing, not even the summary text.
    default:
        return;
    }
    show_state_summary(state);
}

void MainWindow::show_state_summary(int state)
{
    // The name kept for the session wins over the combo box, whose selection may name another
    // profile.
    const QString profile = session_profile_.isEmpty() ? ui_->comboBox->currentText() : session_profile_;
    QString summary;
    if (state == Connecting)
        summary = tr("Connecting to %1").arg(profile);
    else if (state == Connected)
        summary = tr("Connected to %1").arg(profile);
    else
        summary = tr("Disconnected");
    // The status bar must not widen the window: a long name is cut.
    state_label_->setText(state_label_->fontMetrics().elidedText(summary, Qt::ElideMiddle, 180));
    // The tooltip carries the full text, including what the 180-pixel cut removed.
    state_label_->setToolTip(summary);
    if (tray_icon_)
        tray_icon_->setToolTip(QStringLiteral("Halvex VPN 1.3\n") + summary);
}

void MainWindow::blink_ui()
{
    ui_->iconLabel->setPixmap(QPixmap(blink_phase % 2 ? dark_light : yellow_light));
    ++blink_phase;
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Other activations, such as a middle click or the context menu, do not toggle the window.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        toggle_from_tray();
}

void MainWindow::toggle_from_tray()
{
    if (!tray_icon_)
        return;
    // Qt does not count a minimized window as hidden, so toggling one hides it.
    setVisible(isHidden());
}
