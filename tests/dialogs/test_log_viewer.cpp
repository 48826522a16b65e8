// The log viewer on its own and as the main window opens, raises and forgets it.

#include <memory>

#include <QClipboard>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include "app/mainwindow.h"
#include "dialog_driver.h"
#include "dialogs/logdialog.h"
#include "dialogs/message_box.h"
#include "tests/support/modal_answerer.h"

namespace {

// Gives the text as the rows show it. For an entry with line breaks this differs from what the
// copy button delivers.
QStringList rows(LogDialog* d)
{
    QStringList texts;
    QListWidget* list = child<QListWidget>(d, "listWidget");
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The log viewers on screen.
QList<LogDialog*> open_viewers()
{
    QList<LogDialog*> found;
    // A viewer opened by the window has no parent, so it is found among the top-level widgets and
    // not among the window's children. The visibility check leaves out a viewer that is closed but
    // not yet deleted.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* viewer = qobject_cast<LogDialog*>(w); viewer && viewer->isVisible())
            found << viewer;
    }
    return found;
}

// Runs the posted (queued) deliveries.
void deliver()
{
    QCoreApplication::processEvents();
    // processEvents() can leave deferred deletions waiting when no event loop is running, so they
    // are sent explicitly, for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// The first group of tests drives a LogDialog built on the stack; the second goes through the
// window's log button and finds the viewer with open_viewers(). init() and cleanup() give each
// test, and each data row, a new window and no viewers left from the one before.
class TestLogViewer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opens_with_lines_scrolled_to_the_newest();
    void copy_takes_all_lines_whatever_is_selected();
    void widest_row_fits_whole_data();
    void widest_row_fits_whole();
    void multi_line_entry_takes_one_row_and_copies_whole_data();
    void multi_line_entry_takes_one_row_and_copies_whole();
    void clear_of_an_empty_log_asks_nothing();
    void clear_asks_and_cancel_keeps_everything();
    void confirmed_clear_empties_the_viewer();
    void every_way_out_announces_the_end_data();
    void every_way_out_announces_the_end();

    void window_opens_viewer_with_kept_lines_then_follows_the_log();
    void second_press_raises_the_open_viewer();
    void closed_viewer_is_deleted_and_next_press_opens_a_fresh_one();
    void confirmed_clear_empties_the_window_log_too();
    void closing_the_window_closes_the_viewer();

private:
    std::unique_ptr<MainWindow> window_;
};

void TestLogViewer::init()
{
    MessageBox::reset();
    window_ = std::make_unique<MainWindow>();
}

void TestLogViewer::cleanup()
{
    // Viewers go before the window: having no parent, they are not deleted along with it by Qt's
    // ownership. deliver() then runs what closing them queued while the window still exists.
    for (LogDialog* viewer : open_viewers())
        viewer->close();
    deliver();
    window_.reset();
}

void TestLogViewer::opens_with_lines_scrolled_to_the_newest()
{
    QStringList lines;
    // Enough lines to overflow the list, so that there is something to scroll.
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    LogDialog d(lines);
    d.show();
    QCOMPARE(d.windowTitle(), QStringLiteral("View Log"));
    QCOMPARE(rows(&d), lines);
    QListWidget* list = child<QListWidget>(&d, "listWidget");
    // Waits, since the scroll range may settle only once events have run after show().
    QTRY_COMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    // Without this the comparison above would also pass as 0 == 0 in a list that does not scroll.
    QVERIFY(list->verticalScrollBar()->maximum() > 0);

    d.append(QStringLiteral("late"));
    QCOMPARE(rows(&d).last(), QStringLiteral("late"));
    QCOMPARE(rows(&d).size(), 201);
}

void TestLogViewer::copy_takes_all_lines_whatever_is_selected()
{
    LogDialog d({QStringLiteral("a")});
    d.append(QStringLiteral("b"));
    QListWidget* list = child<QListWidget>(&d, "listWidget");
    QCOMPARE(list->selectionMode(), QAbstractItemView::MultiSelection);
    // Only "b" is selected, yet "a" must be copied too.
    list->item(1)->setSelected(true);
    // A known text is put in first, so a button that copies nothing cannot pass on what the
    // clipboard already held.
    QApplication::clipboard()->setText(QStringLiteral("held before"));

    child<QPushButton>(&d, "copyButton")->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a\nb"));
}

// Rows where the one with the most characters is not the widest on screen.
void TestLogViewer::widest_row_fits_whole_data()
{
    QTest::addColumn<bool>("appended");
    QTest::newRow("lines the viewer opens with") << false;
    QTest::newRow("lines that arrive while open") << true;
}

void TestLogViewer::widest_row_fits_whole()
{
    QFETCH(bool, appended);
    // 300 narrow letters against 150 wide ones: picking the longest row by character count would
    // choose this one, while the other takes more pixels.
    const QString narrow = QString(300, QLatin1Char('i'));
    const QString wide = QString(150, QLatin1Char('W'));
    // Both cases end with the same three rows in the same order, so row 1 is the wide one
    // whichever way the lines arrived.
    LogDialog d(appended ? QStringList{narrow} : QStringList{narrow, wide, QStringLiteral("short")});
    if (appended) {
        d.append(wide);
        d.append(QStringLiteral("short"));
    }
    d.show();
    QListWidget* list = child<QListWidget>(&d, "listWidget");
    const int wide_width = list->fontMetrics().horizontalAdvance(wide);
    // These two checks hold the test's premises for the font and window size in use: the shorter
    // string is really the wider one, and it does not fit without scrolling.
    QVERIFY(wide_width > list->fontMetrics().horizontalAdvance(narrow));
    QVERIFY(wide_width > list->viewport()->width());

    // Every row's place is as wide as the widest text, none is elided, and the
    // list scrolls sideways to its end.
    for (int row = 0; row < list->count(); ++row) {
        const QRect place = list->visualRect(list->model()->index(row, 0));
        // Row 1 holds the wide text, so its size hint is the least width for each row, "short"
        // included.
        QVERIFY2(place.width() >= list->sizeHintForIndex(list->model()->index(1, 0)).width(),
                 qPrintable(QString::number(row)));
    }
    QTRY_VERIFY(list->horizontalScrollBar()->isVisible());
    // The scroll range plus the visible part is the width that can be reached. With a viewport of
    // 500 pixels and a text of 1800, the maximum must be at least 1300.
    QVERIFY(list->horizontalScrollBar()->maximum() + list->viewport()->width() >= wide_width);
}

void TestLogViewer::multi_line_entry_takes_one_row_and_copies_whole_data()
{
    QTest::addColumn<QString>("banner");
    // Two breaks of different kinds, as in the other data row, so both expect the same number of
    // marks.
    QTest::newRow("line feed, CR LF")
        << QStringLiteral("Welcome to the office VPN\nUse is logged\r\nCall 4711 for help");
    // A gateway's banner may break its lines the Unicode way; the list would too.
    QTest::newRow("line separator") << QStringLiteral("Welcome to the office VPN") +
                                           QChar(QChar::LineSeparator) + QStringLiteral("Use is logged") +
                                           QChar(QChar::LineSeparator) + QStringLiteral("Call 4711 for help");
}

void TestLogViewer::multi_line_entry_takes_one_row_and_copies_whole()
{
    QFETCH(QString, banner);
    LogDialog d({QStringLiteral("before")});
    d.append(banner);
    d.append(QStringLiteral("after"));
    d.show();
    QListWidget* list = child<QListWidget>(&d, "listWidget");

    // One row, every part of the entry on it, its breaks marked.
    QCOMPARE(list->count(), 3);
    const QString shown = list->item(1)->text();
    QVERIFY2(!shown.contains(QLatin1Char('\n')) && !shown.contains(QLatin1Char('\r')) &&
                 !shown.contains(QChar(QChar::LineSeparator)),
             qPrintable(shown));
    // Two marks for two breaks: CR LF counts as one. Marking each character in the first data row
    // would give three.
    QCOMPARE(shown.count(QChar(0x21B5)), 2);
    for (const QString& part : {QStringLiteral("Welcome to the office VPN"), QStringLiteral("Use is logged"),
                                QStringLiteral("Call 4711 for help")})
        QVERIFY2(shown.contains(part), qPrintable(part));
    // Its row is as high as the others and does not reach into the next.
    const QRect banner_row = list->visualRect(list->model()->index(1, 0));
    // The rows around it hold a single line each, so an equal height means that the entry was not
    // laid out over several lines.
    QCOMPARE(banner_row.height(), list->visualRect(list->model()->index(0, 0)).height());
    QVERIFY(list->fontMetrics().height() <= banner_row.height());
    QVERIFY(list->sizeHintForIndex(list->model()->index(1, 0)).height() <= banner_row.height());
    QVERIFY(!banner_row.intersects(list->visualRect(list->model()->index(2, 0))));

    // The copy must hold the banner with its original breaks, not the marks on the row, so the
    // shown text cannot serve as the source for copying.
    child<QPushButton>(&d, "copyButton")->click();
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("before\n") + banner + QStringLiteral("\nafter"));
}

void TestLogViewer::clear_of_an_empty_log_asks_nothing()
{
    LogDialog d({});
    QSignalSpy cleared(&d, &LogDialog::clear_log);
    child<QPushButton>(&d, "pushButton_2")->click();
    QVERIFY(MessageBox::records().isEmpty());
    QCOMPARE(cleared.count(), 0);
}

// Cancels twice: first through the real box with Escape, then through a prepared answer. Neither
// may emit clear_log or remove a row.
void TestLogViewer::clear_asks_and_cancel_keeps_everything()
{
    LogDialog d({QStringLiteral("one"), QStringLiteral("two")});
    d.show();
    QSignalSpy cleared(&d, &LogDialog::clear_log);
    // The real box, dismissed the way a user closes it.
    ModalAnswerer answerer;
    // Set up before the click, because the click does not return until the modal box is closed.
    answerer.then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
    child<QPushButton>(&d, "pushButton_2")->click();
    // Nothing pending means that the box did appear and took the Escape; otherwise the unchanged
    // rows would prove little.
    QCOMPARE(answerer.pending(), 0);

    const auto boxes = MessageBox::records();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Are you sure you want to clear the log?"));
    QVERIFY(boxes[0].title.isEmpty());
    QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // Cancel is the default, so pressing Enter without reading does not clear the log.
    QCOMPARE(boxes[0].default_button, QMessageBox::Cancel);
    QCOMPARE(boxes[0].ok_text, QStringLiteral("Clear"));
    QCOMPARE(cleared.count(), 0);
    QCOMPARE(rows(&d), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    MessageBox::set_next_answer(QMessageBox::Cancel);
    child<QPushButton>(&d, "pushButton_2")->click();
    QCOMPARE(cleared.count(), 0);
    QCOMPARE(rows(&d).size(), 2);
}

void TestLogViewer::confirmed_clear_empties_the_viewer()
{
    LogDialog d({QStringLiteral("one"), QStringLiteral("two")});
    QSignalSpy cleared(&d, &LogDialog::clear_log);
    MessageBox::set_next_answer(QMessageBox::Ok);
    child<QPushButton>(&d, "pushButton_2")->click();
    // The signal comes once per confirmed clear; it is how an owner learns that it should drop its
    // own lines.
    QCOMPARE(cleared.count(), 1);
    QVERIFY(rows(&d).isEmpty());

    // Copying is checked apart from the rows, because the viewer copies the entries' original text
    // and that has to be emptied as well.
    child<QPushButton>(&d, "copyButton")->click();
    QCOMPARE(QApplication::clipboard()->text(), QString());
}

void TestLogViewer::every_way_out_announces_the_end_data()
{
    // The number picks the branch in the test: 0 clicks the button, 1 sends Escape, and anything
    // else, here 2, calls close().
    QTest::addColumn<int>("how");
    QTest::newRow("Ok") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("window closed") << 2;
}

void TestLogViewer::every_way_out_announces_the_end()
{
    QFETCH(int, how);
    LogDialog d({QStringLiteral("x")});
    d.show();
    QSignalSpy ending(&d, &LogDialog::clear_logdialog);
    if (how == 0)
        child<QPushButton>(&d, "pushButton")->click();
    else if (how == 1)
        QTest::keyClick(&d, Qt::Key_Escape);
    else
        d.close();
    // A lower bound on purpose: a way out may announce the end more than once, so whoever listens
    // must cope with a repeat.
    QVERIFY(ending.count() >= 1);
    QVERIFY(!d.isVisible());
}

void TestLogViewer::window_opens_viewer_with_kept_lines_then_follows_the_log()
{
    window_->append_log(QStringLiteral("before"));
    // With false as the second argument the line is kept in log_lines() but is not passed on to an
    // open viewer, as the end of this test shows.
    window_->append_log(QStringLiteral("quiet before"), false);
    const QStringList kept = window_->log_lines();
    // Deliveries queued by the two lines above are run before a viewer exists. It gets those lines
    // from the kept log and must not receive them a second time.
    deliver();

    child<QPushButton>(window_.get(), "pushButton_3")->click();
    QCOMPARE(open_viewers().size(), 1);
    LogDialog* viewer = open_viewers().first();
    QVERIFY(!viewer->parent());
    QCOMPARE(rows(viewer), kept);
    QVERIFY(rows(viewer).last().endsWith(QStringLiteral(" quiet before")));
    // The kept form has something in front of the text. A line that arrives while the viewer is
    // open comes without it, as the exact match with "after" below shows.
    QVERIFY(rows(viewer).last().length() > QStringLiteral(" quiet before").length());

    window_->append_log(QStringLiteral("after"));
    window_->append_log(QStringLiteral("quiet after"), false);
    // Two lines were added but only one reaches the viewer. Counting from kept.size() leaves room
    // for lines the window logged by itself, and the wait allows for queued delivery.
    QTRY_COMPARE(rows(viewer).size(), kept.size() + 1);
    QCOMPARE(rows(viewer).last(), QStringLiteral("after"));
}

void TestLogViewer::second_press_raises_the_open_viewer()
{
    QPushButton* log_button = child<QPushButton>(window_.get(), "pushButton_3");
    log_button->click();
    // value(0) gives a null pointer for an empty list, which the next check reports, where first()
    // would not be allowed.
    LogDialog* first = open_viewers().value(0);
    QVERIFY(first);
    log_button->click();
    // The same pointer and nothing else: no second viewer was made, and the first was not
    // replaced.
    QCOMPARE(open_viewers(), QList<LogDialog*>{first});
}

void TestLogViewer::closed_viewer_is_deleted_and_next_press_opens_a_fresh_one()
{
    QPushButton* log_button = child<QPushButton>(window_.get(), "pushButton_3");
    log_button->click();
    // A QPointer turns null when the object is deleted, which tells a deleted viewer from a merely
    // hidden one.
    QPointer<LogDialog> first = open_viewers().value(0);
    QVERIFY(first);
    child<QPushButton>(first.data(), "pushButton")->click();
    // Forgotten at once, before the closed viewer is deleted.
    window_->append_log(QStringLiteral("while closed"));
    // Pressed without waiting for events, so the window must have dropped its pointer during the
    // close itself. If it waited for the deletion, this press would raise the closing viewer.
    log_button->click();
    QCOMPARE(open_viewers().size(), 1);
    LogDialog* second = open_viewers().first();
    QVERIFY(second != first.data());
    // The fresh viewer starts from the whole kept log, including the line added while none was
    // open.
    QCOMPARE(rows(second), window_->log_lines());
    QTRY_VERIFY(first.isNull());

    // Escape is a way out too.
    QPointer<LogDialog> second_guard = second;
    QTest::keyClick(second, Qt::Key_Escape);
    QTRY_VERIFY(second_guard.isNull());
    log_button->click();
    QCOMPARE(open_viewers().size(), 1);
}

void TestLogViewer::confirmed_clear_empties_the_window_log_too()
{
    window_->append_log(QStringLiteral("old"));
    child<QPushButton>(window_.get(), "pushButton_3")->click();
    LogDialog* viewer = open_viewers().value(0);
    QVERIFY(viewer);
    QVERIFY(!window_->log_lines().isEmpty());

    MessageBox::set_next_answer(QMessageBox::Ok);
    child<QPushButton>(viewer, "pushButton_2")->click();
    QVERIFY(rows(viewer).isEmpty());
    // The viewer empties itself at once; the window follows through the viewer's signal, so it is
    // given time.
    QTRY_VERIFY(window_->log_lines().isEmpty());

    // A line after the clear shows that the window still feeds this viewer and that neither side
    // brings back "old".
    window_->append_log(QStringLiteral("new"));
    QTRY_COMPARE(rows(viewer), QStringList{QStringLiteral("new")});
    QCOMPARE(window_->log_lines().size(), 1);
}

void TestLogViewer::closing_the_window_closes_the_viewer()
{
    window_->show();
    child<QPushButton>(window_.get(), "pushButton_3")->click();
    QPointer<LogDialog> viewer = open_viewers().value(0);
    QVERIFY(viewer);
    window_->close();
    // Null means deleted, not just hidden. As the viewer has no parent, the window has to close it
    // itself.
    QTRY_VERIFY(viewer.isNull());

    // The window forgot it: the button opens a new one.
    child<QPushButton>(window_.get(), "pushButton_3")->click();
    QCOMPARE(open_viewers().size(), 1);
}

QTEST_MAIN(TestLogViewer)
#include "test_log_viewer.moc"
