#pragma once

#include <QFontMetricsF>
#include <QString>
#include <QVector>

// The width of a one-line text in a font as the sum of its characters'
// advances, each asked of the font once. Laying out a text costs some 20 µs,
// this a table lookup per character; the sum leaves out kerning and shaping,
// which change a line of Latin text by about a pixel.
class TextWidthEstimate {
public:
    explicit TextWidthEstimate(const QFont& font);

    qreal width(const QString& text);

private:
    QFontMetricsF metrics_;
    QVector<qreal> advances_;  // by UTF-16 code unit; negative until asked
};
