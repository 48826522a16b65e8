#pragma once

#include <memory>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "dialogs/text_width_estimate.h"

namespace Ui {
class LogDialog;
}

// The "View Log" window: its own copy of the log lines, growing while it is
// open, copied to the clipboard or cleared on request. It never touches the
// main window's log; it asks through clear_log() and says it is going away
// through clear_logdialog().
class LogDialog : public QDialog {
    Q_OBJECT

public:
    explicit LogDialog(const QStringList& lines, QWidget* parent = nullptr);
    ~LogDialog() override;

signals:
    void clear_log();
    void clear_logdialog();

public slots:
    void append(QString item);
    void reject() override;

private slots:
    void on_pushButton_clicked();
    void on_copyButton_clicked();
    void on_pushButton_2_clicked();

private:
    void fit_rows(const QStringList& texts, int first_row);

    Ui::LogDialog* ui_;
    QStringList lines_;
    std::unique_ptr<TextWidthEstimate> text_width_;
    // Estimated width of the widest row since the list was filled or cleared.
    qreal widest_row_estimate_ = 0;
};
