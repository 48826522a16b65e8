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
}
