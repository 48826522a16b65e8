#include "app/format_bytes.h"

#include <QCoreApplication>

QString format_bytes(uint64_t bytes)
{
    // Decimal units; the kilobyte range starts above 1000, the others at
    // their exact power of 1000. Quotients are truncated, never rounded.
    const char* unit;
    uint64_t quotient;
    if (bytes <= 1000) {
        quotient = bytes;
        unit = QT_TRANSLATE_NOOP("MainWindow", " bytes");
    } else if (bytes < 1000000) {
        quotient = bytes / 1000;
        unit = QT_TRANSLATE_NOOP("MainWindow", " KB");
    } else if (bytes < 1000000000) {
        quotient = bytes / 1000000;
        unit = QT_TRANSLATE_NOOP("MainWindow", " MB");
    } else {
        quotient = bytes / 1000000000;
        unit = QT_TRANSLATE_NOOP("MainWindow", " GB");
    }
    return QString::number(static_cast<qulonglong>(quotient)) +
           QCoreApplication::translate("MainWindow", unit);
}
