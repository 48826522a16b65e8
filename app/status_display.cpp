#include "app/mainwindow.h"

#include "app/connection_state.h"
#include "dialogs/ui_mainwindow.h"

#include <QLabel>
#include <QMutexLocker>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>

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
        if (tray_icon)
            set_tray_picture(tray_disconnected);
        ui->iconLabel->setPixmap(QPixmap(yellow_light));
        ui->disconnectBtn->setEnabled(true);
        ui->connectBtn->setEnabled(false);
        blink_timer->start(1500);
        break;

    case Connected:
        // The user ended this session before its tunnel came up: the worker
        // is taking it down, and Disconnected follows. Nothing to show (nor
        // a window to minimize after the disconnect).
        if (session_cancelled)
            return;
        blink_timer->stop();
        ui->iconLabel->setPixmap(QPixmap(green_light));
        ui->disconnectBtn->setEnabled(true);
        ui->connectBtn->setEnabled(false);
        if (tray_icon)
            set_tray_picture(tray_connected);
        ui->IPLabel->setText(ipv4);
        ui->IP6Label->setText(ipv6);
        ui->DNSLabel->setText(dns);
        ui->CSTPLabel->setText(cstp_cipher);
        ui->DTLSLabel->setText(dtls_cipher);
        stats_timer->start(10000);
        if (minimize_on_connect) {
            if (tray_shown()) {
                hide_to_tray();
                tray_icon->showMessage(QStringLiteral("Connected"),
                                       QStringLiteral("You were connected to ") + ui->comboBox->currentText(),
                                       QSystemTrayIcon::Information, 10000);
            } else {
                setWindowState(Qt::WindowMinimized);
            }
        }
        break;

    case Disconnected:
        blink_timer->stop();
        stats_timer->stop();
        command_channel.reset();
        ui->CSTPLabel->setText(QString());
        ui->DTLSLabel->setText(QString());
        ui->IPLabel->setText(QString());
        ui->DNSLabel->setText(QString());
        ui->IP6Label->setText(QString());
        ui->lcdUp->setText(QString());
        ui->lcdDown->setText(QString());
        {
            QMutexLocker lock(&log_mutex);
            reason = disconnect_reason;
            disconnect_reason.clear();
        }
        append_log(tr("Disconnected"));
        // Queued behind the Disconnected line, and kept until the next message:
        // "Disconnected" alone does not say why.
        if (!reason.isEmpty())
            QMetaObject::invokeMethod(
                this, [this, reason] { ui->statusBar->showMessage(tr("Disconnected: %1").arg(reason)); },
                Qt::QueuedConnection);
        ui->disconnectBtn->setEnabled(false);
        ui->connectBtn->setEnabled(true);
        ui->iconLabel->setPixmap(QPixmap(red_light));
        if (tray_icon) {
            set_tray_picture(tray_disconnected);
            if (isHidden())
                tray_icon->showMessage(QStringLiteral("Disconnected"),
                                       QStringLiteral("You were disconnected from the VPN")
                                           + (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason),
                                       QSystemTrayIcon::Warning, 10000);
        }
        break;

    default:
        return;
    }
    show_state_summary(state);
}

void MainWindow::show_state_summary(int state)
{
    const QString profile = session_profile.isEmpty() ? ui->comboBox->currentText() : session_profile;
    QString summary;
    if (state == Connecting)
        summary = tr("Connecting to %1").arg(profile);
    else if (state == Connected)
        summary = tr("Connected to %1").arg(profile);
    else
        summary = tr("Disconnected");
    // The status bar must not widen the window: a long name is cut.
    state_label->setText(state_label->fontMetrics().elidedText(summary, Qt::ElideMiddle, 180));
    state_label->setToolTip(summary);
    if (tray_icon)
        tray_icon->setToolTip(QStringLiteral("Halvex VPN 1.3\n") + summary);
}

void MainWindow::blink_ui()
{
    ui->iconLabel->setPixmap(QPixmap(blink_phase % 2 ? dark_light : yellow_light));
    ++blink_phase;
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        toggle_from_tray();
}

void MainWindow::toggle_from_tray()
{
    if (!tray_icon)
        return;
    setVisible(isHidden());
}
