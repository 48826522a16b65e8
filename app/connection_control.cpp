#include "mainwindow.h"

#include "command_channel.h"
#include "connection_state.h"
#include "message_box.h"
#include "proxy_url.h"
#include "server_profile.h"
#include "vpn_info.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QNetworkProxy>
#include <QThreadPool>
#include <QtConcurrent>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <openconnect.h>

void MainWindow::on_connectBtn_clicked()
{
    // Also reached from the Enter key of the combo box while connected.
    if (!ui->connectBtn->isEnabled())
        return;

    if (command_socket != -1) {
        MessageBox::information(this, tr("Halvex-vpn"),
                                tr("A previous VPN instance is still running (socket is active)"));
        return;
    }
    if (session_watcher.isRunning()) {
        MessageBox::information(this, tr("Halvex-vpn"), tr("A previous VPN instance is still running"));
        return;
    }
    if (ui->comboBox->currentText().isEmpty()) {
        MessageBox::information(this, tr("Halvex-vpn"),
                                tr("You need to specify a gateway. E.g. ") + QStringLiteral("vpn.example.com:443"));
        return;
    }

    auto* profile = new ServerProfile(settings);
    profile->load(ui->comboBox->currentText());
    const QString gateway = profile->gateway();
    const bool use_proxy = profile->use_proxy();
    auto* vpn = new VpnInfo(tr("Halvex-vpn 1.3"), profile, this);
    minimize_on_connect = profile->minimize_on_connect();
    vpn->parse_url(profile->gateway().toLocal8Bit().constData());

    command_socket = vpn->command_socket;
    if (command_socket == -1) {
        MessageBox::information(
            this, tr("Halvex-vpn"),
            tr("There was an issue establishing IPC with openconnect; try restarting the application."));
        delete vpn;
        return;
    }

    // The system's proxy, for profiles that ask for one.
    if (use_proxy) {
        QString error;
        const QNetworkProxy proxy = proxy_for_gateway(gateway, error);
        if (!error.isEmpty()) {
            // Going direct would hide from the user that the proxy is not used.
            append_log(error);
            command_socket = -1;
            delete vpn;
            return;
        }
        if (!proxy_url(proxy).isEmpty()) {
            append_log(tr("Setting proxy to: ") + proxy_url(proxy, true));
            set_library_proxy(vpn->handle, proxy);
        }
    }

    session_cancelled = false;
    session_watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), session_worker, vpn, this));
}

void MainWindow::on_disconnectBtn_clicked()
{
    if (stats_timer->isActive())
        stats_timer->stop();
    append_log(tr("Disconnecting..."));
    term_thread(this, &command_socket);
}

void MainWindow::request_update_stats()
{
    if (command_socket == -1) {
        append_log(tr("update_stats: invalid socket"));
        if (stats_timer->isActive())
            stats_timer->stop();
        return;
    }
    int error = 0;
    if (send_command_byte(command_socket, 's', &error) == 0)
        return;
    append_log(tr("update_stats: IPC error: ") + QString::number(error));
    if (stats_timer->isActive())
        stats_timer->stop();
}

void term_thread(MainWindow* window, int* socket)
{
    if (*socket == -1) {
        emit window->vpn_status_changed_sig(Disconnected);
        return;
    }
    window->session_cancelled = true;
    int error = 0;
    if (send_command_byte(*socket, 'x', &error) != 0)
        window->append_log(MainWindow::tr("term_thread: IPC error: ") + QString::number(error));
    *socket = -1;
    QThread::msleep(200);
}
