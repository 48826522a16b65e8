/*
 * Formats the byte counters of a statistics report and emits them as text; statsChanged() puts
 * such text into the labels. Both take sent before received.
 */
#include "app/format_bytes.h"
#include "app/mainwindow.h"
#include "dialogs/ui_mainwindow.h"
#include "session/openconnect_api.h"

void MainWindow::publish_stats(const struct oc_stats* stats, QString dtls)
{
    const QString received = format_bytes(stats->rx_bytes);
    const QString sent = format_bytes(stats->tx_bytes);
    emit stats_changed_sig(sent, received, dtls);
}

void MainWindow::statsChanged(QString sent, QString received, QString dtls)
{
    ui_->lcdDown->setText(received);
    ui_->lcdUp->setText(sent);
    ui_->DTLSLabel->setText(dtls);
}
