// A connection that fails, through the real window and session: the window
// says why. Run in a network namespace of its own with no link up (see the
// CMake file), so the gateway is unreachable at once and no packet leaves.

#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/mainwindow.h"
#include "profiles/server_profile.h"

class TestFailedConnection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(images); }

    void the_status_bar_keeps_the_reason()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("profiles.conf"), QSettings::IniFormat);
        {
            ServerProfile profile(&settings);
            profile.set_profile_name(QStringLiteral("unreachable"));
            profile.set_gateway(QStringLiteral("127.0.0.1:1"));
            profile.save();
        }
        MainWindow w;
        w.set_settings(&settings);
        w.findChild<QComboBox*>("comboBox")->setEditText(QStringLiteral("unreachable"));
        QMetaObject::invokeMethod(&w, "on_connectBtn_clicked");
        const auto ended = [&w] {
            const QStringList log = w.log_lines();
            return !log.isEmpty() && log.last().endsWith(QStringLiteral(" Disconnected"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 60000);
        QTest::qWait(100);
        QVERIFY(w.findChild<QPushButton*>("connectBtn")->isEnabled());
        const QString status = w.statusBar()->currentMessage();
        QVERIFY2(status.startsWith(QStringLiteral("Disconnected: ")) && status.size() > 14,
                 qPrintable(status));
        // The reason is the session's own, as logged.
        const QString reason = status.mid(14);
        bool logged = false;
        for (const QString& line : w.log_lines())
            logged = logged || line.endsWith(QLatin1Char(' ') + reason);
        QVERIFY2(logged, qPrintable(reason));
    }
};

QTEST_MAIN(TestFailedConnection)
#include "test_failed_connection.moc"
