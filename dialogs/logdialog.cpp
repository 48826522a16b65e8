#include "logdialog.h"

#include <QApplication>
#include <QClipboard>

#include "message_box.h"
#include "ui_logdialog.h"

LogDialog::LogDialog(const QStringList& lines, QWidget* parent)
    : QDialog(parent), ui(new Ui::LogDialog), lines(lines)
{
    ui->setupUi(this);
    ui->listWidget->addItems(this->lines);
    fit_rows(0);
    ui->listWidget->scrollToBottom();
}

LogDialog::~LogDialog()
{
    delete ui;
}

void LogDialog::append(QString item)
{
    lines.append(item);
    ui->listWidget->addItem(item);
    fit_rows(ui->listWidget->count() - 1);
}

// Asking the style for the size of every row costs a text layout per row,
// and the list would do that again for all rows each time one is added. The
// rows are single lines of one font, so one measured row serves for all: the
// list lays them out on a grid of that size, measured again only when a row
// longer than any before arrives, so that the widest row still fits.
void LogDialog::fit_rows(int first_row)
{
    int longest = -1;
    for (int row = first_row; row < lines.size(); ++row) {
        if (lines.at(row).size() > widest_row_length) {
            widest_row_length = lines.at(row).size();
            longest = row;
        }
    }
    if (longest >= 0)
        ui->listWidget->setGridSize(
            ui->listWidget->sizeHintForIndex(ui->listWidget->model()->index(longest, 0)));
}

void LogDialog::reject()
{
    emit clear_logdialog();
    QDialog::reject();
}

void LogDialog::on_pushButton_clicked()
{
    emit clear_logdialog();
    close();
}

void LogDialog::on_copyButton_clicked()
{
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')), QClipboard::Clipboard);
}

void LogDialog::on_pushButton_2_clicked()
{
    if (lines.isEmpty())
        return;

    if (!MessageBox::confirm(tr("Are you sure you want to clear the log?"), tr("Clear")))
        return;

    emit clear_log();
    lines.clear();
    ui->listWidget->clear();
    widest_row_length = 0;
}
