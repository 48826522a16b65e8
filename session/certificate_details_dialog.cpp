/*
 * Shows a text in a read-only view, sizes the window from the text's line count and widest line,
 * and centres it on the chosen screen.
 */
#include "session/certificate_details_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

CertificateDetailsDialog::CertificateDetailsDialog(QWidget* parent, const QString& details)
    : QDialog(parent), view_(new QPlainTextEdit(this))
{
    setWindowTitle(tr("Certificate details"));
    view_->setReadOnly(true);
    // Without wrapping, each line of text takes one row, which the height computed below relies
    // on.
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_->setPlainText(details);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addWidget(buttons);

    // As large as the text wants, within 80% of the screen's free area.
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const QFontMetrics metrics(view_->font());
    int widest = 0;
    const QStringList lines = details.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const QSize wanted(widest + 80,
                       int(lines.size()) * metrics.lineSpacing() + buttons->sizeHint().height() + 80);
    // The minimum is applied last and so wins over the 80% cap: a free area of 480x320 caps the
    // size at 384x256, then the minimum raises it to 400x300. The minimum is itself cut to the
    // free area.
    resize(wanted.boundedTo(area.size() * 0.8).expandedTo(QSize(400, 300).boundedTo(area.size())));
    // Uses the new size, so it has to follow resize().
    move(area.center() - rect().center());
}

QString CertificateDetailsDialog::details() const
{
    return view_->toPlainText();
}
