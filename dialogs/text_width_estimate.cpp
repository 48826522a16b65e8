/*
 * Sums cached character advances, measuring each character when first met.
 */
#include "dialogs/text_width_estimate.h"

// 0x10000 entries cover every UTF-16 code unit, so width() can index without a bounds check.
TextWidthEstimate::TextWidthEstimate(const QFont& font) : metrics_(font), advances_(0x10000, -1) {}

qreal TextWidthEstimate::width(const QString& text)
{
    qreal* advances = advances_.data();  // once: data() may copy, [] would check each time
    qreal sum = 0;
    for (QChar c : text) {
        qreal& advance = advances[c.unicode()];
        if (advance < 0)
            advance = metrics_.horizontalAdvance(c);
        sum += advance;
    }
    return sum;
}
