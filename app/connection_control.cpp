#include <QComboBox>
#include <QNetworkProxy>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include "app/connection_state.h"
#include "app/mainwindow.h"
#include "dialogs/message_box.h"
#include "dialogs/ui_mainwindow.h"
#include "platform/command_channel.h"
#include "profiles/server_profile.h"
#include "session/openconnect_api.h"
#include "session/proxy_url.h"
#include "session/vpn_info.h"

void MainWindow::on_connectBtn_clicked()
{
    // Also reached from the Enter key of the combo box while connected.
    if (!ui_->connectBtn->isEnabled())
        return;

    if (command_channel_) {
        MessageBox::information(this, tr("Halvex-vpn"),
                                tr("A previous VPN instance is still running (socket is active)"));
        return;
    }
    if (session_watcher_.isRunning()) {
        MessageBox::information(this, tr("Halvex-vpn"), tr("A previous VPN instance is still running"));
        return;
    }
    if (ui_->comboBox->currentText().isEmpty()) {
        MessageBox::information(this, tr("Halvex-vpn"),
                                tr("You need to specify a gateway. E.g. ") +
                                    QStringLiteral("vpn.example.com:443"));
        return;
    }

    auto* profile = new ServerProfile(settings_);
    // A saved secret that does not open (or a certificate that does not import) is
    // said here: the login then asks instead of failing with an empty answer.
    if (profile->load(ui_->comboBox->currentText()) < 0) {
        for (const QString& line : profile->last_error().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            append_log(line);
    }
    const QString gateway = profile->gateway();
    const bool use_proxy = profile->use_proxy();
    auto* vpn = new VpnInfo(tr("Halvex-vpn 1.3"), profile, this);
    minimize_on_connect_ = profile->minimize_on_connect();

    if (!vpn->command_channel) {
        MessageBox::information(
            this, tr("Halvex-vpn"),
            tr("There was an issue establishing IPC with openconnect; try restarting the application."));
        delete vpn;
        return;
    }
    // The library cannot go on without a host it could read.
    if (vpn->parse_url(gateway.toLocal8Bit().constData()) != 0) {
        append_log(vpn->last_error);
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
            delete vpn;
            return;
        }
        if (!proxy_url(proxy).isEmpty()) {
            append_log(tr("Setting proxy to: ") + proxy_url(proxy, true));
            set_library_proxy(vpn->handle, proxy);
        }
    }

    command_channel_ = vpn->command_channel;
    session_cancelled_ = false;
    session_profile_ = ui_->comboBox->currentText();
    session_watcher_.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), session_worker, vpn, this));
    update_profile_buttons();
}

void MainWindow::on_disconnectBtn_clicked()
{
    stats_timer_->stop();
    append_log(tr("Disconnecting..."));
    const bool session_alive = command_channel_ != nullptr;
    term_thread(this, &command_channel_);
    // The session ends in the background: the library first finishes the
    // step it is in. The window is disconnected from now on.
    if (session_alive)
        emit vpn_status_changed_sig(Disconnected);
}

void MainWindow::request_update_stats()
{
    if (!command_channel_) {
        append_log(tr("update_stats: invalid socket"));
        stats_timer_->stop();
        return;
    }
    int error = 0;
    if (command_channel_->send('s', &error) == 0)
        return;
    append_log(tr("update_stats: IPC error: ") + QString::number(error));
    stats_timer_->stop();
}

void term_thread(MainWindow* window, std::shared_ptr<CommandChannel>* channel)
{
    if (!*channel) {
        emit window->vpn_status_changed_sig(Disconnected);
        return;
    }
    window->session_cancelled_ = true;
    int error = 0;
    if ((*channel)->send('x', &error) != 0)
        window->append_log(MainWindow::tr("term_thread: IPC error: ") + QString::number(error));
    channel->reset();
    QThread::msleep(200);
}
