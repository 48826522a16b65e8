#include "dialogs/logdialog.h"

#include <QApplication>
#include <QClipboard>

#include "dialogs/message_box.h"
#include "dialogs/ui_logdialog.h"

namespace {

// Shown for each line break of an entry (a login banner), so that the entry
// stays on its one row; the copied text keeps the breaks. The list breaks a
// row's text at the Unicode line separator as well as at a line feed.
const QChar line_break_mark(0x21B5);

QString row_text(const QString& line)
{
    if (!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')) &&
        !line.contains(QChar(QChar::LineSeparator)))
        return line;
    QString text = line;
    text.replace(QLatin1String("\r\n"), QString(line_break_mark));
    text.replace(QLatin1Char('\n'), line_break_mark);
    text.replace(QLatin1Char('\r'), line_break_mark);
    text.replace(QChar(QChar::LineSeparator), line_break_mark);
    return text;
}

}  // namespace

LogDialog::LogDialog(const QStringList& lines, QWidget* parent)
    : QDialog(parent), ui_(new Ui::LogDialog), lines_(lines)
{
    ui_->setupUi(this);
    text_width_ = std::make_unique<TextWidthEstimate>(ui_->listWidget->font());
    QStringList texts;
    texts.reserve(lines.size());
    for (const QString& line : lines)
        texts.append(row_text(line));
    ui_->listWidget->addItems(texts);
    fit_rows(texts, 0);
    ui_->listWidget->scrollToBottom();
}

LogDialog::~LogDialog()
{
    delete ui_;
}

void LogDialog::append(QString item)
{
    lines_.append(item);
    const QString text = row_text(item);
    ui_->listWidget->addItem(text);
    fit_rows({text}, ui_->listWidget->count() - 1);
}

// Asking the style for the size of every row costs a text layout per row,
// and the list would do that again for all rows each time one is added. The
// rows are single lines of one font, so one measured row serves for all: the
// list lays them out on a grid of that size. The grid is as wide as the row
// that is widest on screen, found by estimated widths (which need no layout)
// and measured again only when a row wider than any before arrives. The
// estimate may miss kerning by a pixel or so, hence one character to spare.
// `texts` are the rows from `first_row` on.
void LogDialog::fit_rows(const QStringList& texts, int first_row)
{
    int widest = -1;
    for (int i = 0; i < texts.size(); ++i) {
        const qreal estimate = text_width_->width(texts.at(i));
        if (estimate > widest_row_estimate_) {
            widest_row_estimate_ = estimate;
            widest = first_row + i;
        }
    }
    if (widest < 0)
        return;
    QSize grid = ui_->listWidget->sizeHintForIndex(ui_->listWidget->model()->index(widest, 0));
    grid.rwidth() += ui_->listWidget->fontMetrics().averageCharWidth();
    ui_->listWidget->setGridSize(grid.expandedTo(ui_->listWidget->gridSize()));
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
    QApplication::clipboard()->setText(lines_.join(QLatin1Char('\n')), QClipboard::Clipboard);
}

void LogDialog::on_pushButton_2_clicked()
{
    if (lines_.isEmpty())
        return;

    if (!MessageBox::confirm(tr("Are you sure you want to clear the log?"), tr("Clear")))
        return;

    emit clear_log();
    lines_.clear();
    ui_->listWidget->clear();
    ui_->listWidget->setGridSize(QSize());
    widest_row_estimate_ = 0;
}
