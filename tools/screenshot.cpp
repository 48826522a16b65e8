// Renders the main window on each of its tabs, then the dialogs, into PNG
// files:
//
//   halvex-screenshot <output-dir>
//
// Meant to run on an X server without a desktop (see tools/screenshot).
// The window is filled with sample values so that every field shows.

#include <cstdio>

#include <openconnect.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QTabWidget>
#include <QTest>

#include "app/mainwindow.h"
#include "dialog_screenshots.h"

static void register_pictures()
{
    Q_INIT_RESOURCE(images);
}

namespace {

void set_label(MainWindow& window, const char* name, const QString& text)
{
    if (QLabel* label = window.findChild<QLabel*>(name))
        label->setText(text);
}

}  // namespace

int main(int argc, char** argv)
{
    register_pictures();
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output-dir>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // Without a Chinese font the tab titles and buttons would be boxes.
    if (QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty()) {
        std::fprintf(stderr, "no Chinese font installed (fonts-wqy-microhei)\n");
        return 1;
    }

    MainWindow window;
    window.findChild<QComboBox*>("comboBox")->setEditText(QStringLiteral("office"));
    set_label(window, "IPLabel", QStringLiteral("192.168.100.7"));
    set_label(window, "IP6Label", QStringLiteral("fd00:1234::7"));
    set_label(window, "DNSLabel", QStringLiteral("192.168.100.1"));
    set_label(window, "CSTPLabel", QStringLiteral("(TLS1.3)-(ECDHE-X25519)-(AES-256-GCM)"));
    struct oc_stats stats = {};
    stats.tx_bytes = 1234567;
    stats.rx_bytes = 9876543210ULL;
    window.publish_stats(&stats, QStringLiteral("(DTLS1.2)-(AES-128-GCM)"));
    window.append_log(QStringLiteral("Connected to office"));

    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 5000)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }

    QTabWidget* tabs = window.findChild<QTabWidget*>("tabWidget");
    const char* names[] = {"mainwindow-1-connection.png", "mainwindow-2-vpn-info.png",
                           "mainwindow-3-about.png"};
    for (int i = 0; i < tabs->count() && i < 3; ++i) {
        tabs->setCurrentIndex(i);
        QTest::qWait(200);
        const QString path = out.filePath(QLatin1String(names[i]));
        if (!window.grab().toImage().save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    tabs->setCurrentIndex(0);
    return shoot_dialogs(window, out) ? 0 : 1;
}
