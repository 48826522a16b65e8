/*
 * Checks that the compiled-in pictures load with the expected size and a transparent background,
 * and that the dark light differs from the lit ones. Everything is read as QImage, so no window or
 * display is involved.
 */
#include <QImage>
#include <QTest>

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    // Must come first: the resource paths used below resolve only once the images are registered.
    void initTestCase() { Q_INIT_RESOURCE(images); }

    void picture_has_its_size_and_alpha_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        const char* square[] = {"mono_lock",     "text-editor",  "trashcan",
                                "network-wired", "process-stop", "edit-find"};
        for (const char* name : square)
            QTest::newRow(name) << QStringLiteral(":/new/resource/%1.png").arg(QLatin1String(name))
                                << QSize(300, 300);
        const char* lights[] = {"traffic_light_red", "traffic_light_yellow", "traffic_light_off",
                                "traffic_light_green"};
        // The lights share one size, so the picture does not shift when the state changes or the
        // light blinks.
        for (const char* name : lights)
            QTest::newRow(name) << QStringLiteral(":/new/resource/%1.png").arg(QLatin1String(name))
                                << QSize(261, 300);
        QTest::newRow("network-disconnected") << ":/new/resource/network-disconnected.png" << QSize(182, 188);
        QTest::newRow("network-connected") << ":/new/resource/network-connected.png" << QSize(256, 258);
    }

    void picture_has_its_size_and_alpha()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), size);
        QVERIFY(image.hasAlphaChannel());
        // Transparent corners: the subject is drawn on a clear background.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    // The blink alternates between these two; they must differ to be seen.
    void light_pictures_differ()
    {
        const QImage off(":/new/resource/traffic_light_off.png");
        const char* lit[] = {"red", "yellow", "green"};
        for (const char* colour : lit)
            QVERIFY(
                QImage(QStringLiteral(":/new/resource/traffic_light_%1.png").arg(QLatin1String(colour))) !=
                off);
    }
};

// A QCoreApplication is enough here, because QImage, unlike QPixmap, works without a GUI
// application.
QTEST_GUILESS_MAIN(TestPictures)
#include "test_pictures.moc"
