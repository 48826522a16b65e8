// The in-memory log: timestamps, notification, clearing and several writers.

#include <QDateTime>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QtConcurrent>

#include "app/mainwindow.h"
#include "tests/support/mainwindow_probe.h"

namespace {

QString stamp()
{
    // The same layout as the log's own prefix, exact to the minute and with the trailing space, so
    // a text can be appended directly.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm "));
}

}  // namespace

class TestLogChannel : public QObject {
    Q_OBJECT

private:
    // A window whose log starts empty (the no-tray line is cleared).
    struct Window {
        MainWindow w;
        // Members are built in declaration order, so the window exists before the probe takes its
        // address.
        MainWindowProbe probe{&w};
        Window() { probe.clear_log(); }
    };

private slots:
    void line_is_timestamped_and_announced()
    {
        Window f;
        QSignalSpy announced(&f.w, &MainWindow::log_changed);
        // Taken before and after the append because the minute may change in between: a line
        // stamped 10:59 passes even if the second stamp already says 11:00.
        const QString before = stamp();
        f.w.append_log(QStringLiteral("Connected to gateway"));
        const QString after = stamp();

        const QStringList lines = f.w.log_lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0] == before + "Connected to gateway" || lines[0] == after + "Connected to gateway",
                 qPrintable(lines[0]));
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d Connected to gateway$")
                    .match(lines[0])
                    .hasMatch());

        QCOMPARE(announced.count(), 1);
        // The signal carries the bare text; the timestamp is added only to the stored line.
        QCOMPARE(announced[0][0].toString(), QStringLiteral("Connected to gateway"));
        // The status bar gets the line through a queued connection.
        QVERIFY(f.w.statusBar()->currentMessage().isEmpty());
        QTRY_COMPARE(f.w.statusBar()->currentMessage(), QStringLiteral("Connected to gateway"));
    }

    void empty_text_is_ignored()
    {
        Window f;
        QSignalSpy announced(&f.w, &MainWindow::log_changed);
        // Tried with and without notification, since neither way may store a line or emit the
        // signal.
        f.w.append_log(QString());
        f.w.append_log(QString(), false);
        QVERIFY(f.w.log_lines().isEmpty());
        QCOMPARE(announced.count(), 0);
    }

    void quiet_line_is_kept_but_not_announced()
    {
        Window f;
        QSignalSpy announced(&f.w, &MainWindow::log_changed);
        f.w.append_log(QStringLiteral("route added"), false);
        // Delivers queued calls, so an empty status bar means that nothing was sent and not that
        // it is still on its way.
        QCoreApplication::processEvents();
        QCOMPARE(announced.count(), 0);
        QVERIFY(f.w.statusBar()->currentMessage().isEmpty());
        QCOMPARE(f.w.log_lines().size(), 1);
        QVERIFY(f.w.log_lines()[0].endsWith(QStringLiteral(" route added")));
    }

    void clearing_empties_and_refills()
    {
        Window f;
        f.w.append_log(QStringLiteral("one"));
        f.w.append_log(QStringLiteral("two"));
        f.probe.clear_log();
        QVERIFY(f.w.log_lines().isEmpty());
        f.w.append_log(QStringLiteral("three"));
        QCOMPARE(f.w.log_lines().size(), 1);
        QVERIFY(f.w.log_lines()[0].endsWith(QStringLiteral(" three")));
    }

    // Lines from the worker and the GUI thread interleave, but none is lost
    // and each thread's lines keep their order.
    void lines_from_several_threads_are_all_kept()
    {
        Window f;
        const int threads = 4;
        const int per_thread = 500;
        QList<QFuture<void>> writers;
        for (int t = 0; t < threads; ++t)
            writers << QtConcurrent::run([&f, t] {
                // Odd numbers are announced and even ones are not, so both ways through append_log
                // run against each other.
                for (int i = 0; i < per_thread; ++i)
                    f.w.append_log(QStringLiteral("t%1 %2").arg(t).arg(i), i % 2);
            });
        for (int i = 0; i < per_thread; ++i)
            f.w.append_log(QStringLiteral("gui %1").arg(i));
        // The writers use the window by reference, and the count below is only final once all of
        // them are done.
        for (QFuture<void>& writer : writers)
            writer.waitForFinished();

        const QStringList lines = f.w.log_lines();
        // Four workers and the GUI thread with 500 lines each make 2500.
        QCOMPARE(lines.size(), (threads + 1) * per_thread);
        // The number expected next from each writer, starting at 0 because operator[] inserts a
        // zero for a new key. After "t2 16" the next line of t2 must be "t2 17"; a lost, doubled
        // or swapped line breaks the comparison.
        QMap<QString, int> next;
        for (const QString& line : lines) {
            const QStringList words = line.split(' ');  // date, time, writer, number
            QCOMPARE(words.size(), 4);
            QCOMPARE(words[3].toInt(), next[words[2]]);
            ++next[words[2]];
        }
        // One entry for each of t0 to t3 and one for gui, so no writer is missing or misspelled.
        QCOMPARE(next.size(), threads + 1);
    }
};

QTEST_MAIN(TestLogChannel)
#include "test_log_channel.moc"
