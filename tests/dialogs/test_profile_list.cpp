// The main window's profile chooser: reload, edit through the real editor, and
// removal after the question.

#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/mainwindow.h"
#include "dialog_driver.h"
#include "dialogs/editdialog.h"
#include "dialogs/message_box.h"
#include "profiles/server_profile.h"
#include "tests/support/modal_answerer.h"

// Runs a real MainWindow on an INI store of its own and checks that its combo box and the stored
// profiles stay in step when the edit and remove buttons are pressed. A test first writes profiles
// with store(), then start() hands the same QSettings to a new window, and listed() reads back
// what the user would see. edit_with() presses toolButton and works the modal editor; removal goes
// through toolButton_2 and the question recorded by MessageBox. init() and cleanup() renew the
// store, the window and the recorded questions around each test and each data row.
class TestProfileList : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void empty_store_gives_empty_chooser();
    void edit_with_empty_store_opens_editor_for_empty_name();
    void typed_name_is_edited_and_listed_after_save();
    void declined_removal_keeps_the_list_data();
    void declined_removal_keeps_the_list();
    void confirmed_removal_drops_only_that_name();
    void edit_keeps_the_position_selected();

private:
    void store(const QStringList& names);
    // Starts the window on the store, as main() does.
    void start();
    QComboBox* chooser() { return child<QComboBox>(window_.get(), "comboBox"); }
    QStringList listed()
    {
        QStringList names;
        for (int i = 0; i < chooser()->count(); ++i)
            names << chooser()->itemText(i);
        return names;
    }
    // Presses Edit and lets `act` work the editor while it runs modally.
    void edit_with(const std::function<void(QWidget*)>& act);

    // Members are destroyed in reverse order, so the window goes before the settings it was given,
    // and the settings before the directory that holds their file.
    std::unique_ptr<QTemporaryDir> store_dir_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<MainWindow> window_;
};

void TestProfileList::init()
{
    // Records and queued answers are reached through static calls, so one test's questions would
    // otherwise show up in the next.
    MessageBox::reset();
    store_dir_ = std::make_unique<QTemporaryDir>();
    settings_ =
        std::make_unique<QSettings>(store_dir_->filePath(QStringLiteral("store.conf")), QSettings::IniFormat);
}

void TestProfileList::cleanup()
{
    // The window holds a plain pointer to the settings, and QSettings writes pending changes when
    // destroyed, so its directory has to go last.
    window_.reset();
    settings_.reset();
    store_dir_.reset();
}

void TestProfileList::store(const QStringList& names)
{
    for (const QString& name : names) {
        ServerProfile p(settings_.get());
        // Nothing is stored under this name yet; the load gives the profile its name, under which
        // save() then files it.
        p.load(name);
        // replace() changes its string in place, hence the copy. "Site 01" gets the gateway
        // "Site-01.example:443".
        p.set_gateway(QString(name).replace(QLatin1Char(' '), QLatin1Char('-')) +
                      QStringLiteral(".example:443"));
        p.save();
    }
}

void TestProfileList::start()
{
    window_ = std::make_unique<MainWindow>();
    window_->set_settings(settings_.get());
    window_->show();
}

void TestProfileList::edit_with(const std::function<void(QWidget*)>& act)
{
    bool was_editor = false;
    ModalAnswerer answerer;
    // Queued before the click, because click() does not return until the modal window has closed.
    // A window of another type is closed, so that the click returns and the check on was_editor
    // fails instead of the test hanging.
    answerer.then([&](QWidget* modal) {
        was_editor = qobject_cast<EditDialog*>(modal) != nullptr;
        if (was_editor)
            act(modal);
        else
            modal->close();
    });
    child<QToolButton>(window_.get(), "toolButton")->click();
    QCOMPARE(answerer.pending(), 0);
    QVERIFY(was_editor);
}

void TestProfileList::empty_store_gives_empty_chooser()
{
    start();
    QCOMPARE(chooser()->count(), 0);
    QVERIFY(chooser()->currentText().isEmpty());
    // With no profile to name, the remove button must not even ask.
    child<QToolButton>(window_.get(), "toolButton_2")->click();
    QVERIFY(MessageBox::records().isEmpty());
}

void TestProfileList::edit_with_empty_store_opens_editor_for_empty_name()
{
    start();
    // Starts non-empty, so that the check for an empty name cannot pass without the editor having
    // been read.
    QString shown_name = QStringLiteral("not seen");
    edit_with([&](QWidget* editor) {
        shown_name = child<QLineEdit>(editor, "labelEdit")->text();
        click_standard_button(editor, QDialogButtonBox::Cancel);
    });
    QVERIFY(shown_name.isEmpty());
    QCOMPARE(chooser()->count(), 0);
    QVERIFY(settings_->allKeys().isEmpty());
}

void TestProfileList::typed_name_is_edited_and_listed_after_save()
{
    store({QStringLiteral("Alpha")});
    start();
    QCOMPARE(chooser()->currentText(), QStringLiteral("Alpha"));
    // Changes only the edit text; no item is added, so the name is in neither the list nor the
    // store when Edit is pressed.
    chooser()->setEditText(QStringLiteral("办公室"));

    QString gateway_shown;
    edit_with([&](QWidget* editor) {
        QCOMPARE(child<QLineEdit>(editor, "labelEdit")->text(), QStringLiteral("办公室"));
        gateway_shown = child<QLineEdit>(editor, "gatewayEdit")->text();
        click_standard_button(editor, QDialogButtonBox::Save);
    });
    // A profile without a stored gateway shows its own name as the gateway.
    QCOMPARE(gateway_shown, QStringLiteral("办公室"));
    QVERIFY(listed().contains(QStringLiteral("办公室")));
    QVERIFY(listed().contains(QStringLiteral("Alpha")));
}

void TestProfileList::declined_removal_keeps_the_list_data()
{
    // QtTest runs declined_removal_keeps_the_list() once for each row, passing the key through
    // QFETCH.
    QTest::addColumn<int>("key");
    QTest::newRow("Cancel pressed") << int(Qt::Key_Enter);  // Cancel is the default button
    QTest::newRow("question closed") << int(Qt::Key_Escape);
}

void TestProfileList::declined_removal_keeps_the_list()
{
    QFETCH(int, key);
    // "Work" is also the start of "Work2", so the exact question text shows which of the two was
    // meant.
    store({QStringLiteral("Work"), QStringLiteral("Work2")});
    start();
    const QStringList before = listed();
    // The stored values are compared as well as the names, since a removal could damage a profile
    // that stays listed.
    const auto values = snapshot(*settings_);

    ModalAnswerer answerer;
    answerer.then([key](QWidget* box) { QTest::keyClick(box, Qt::Key(key)); });
    child<QToolButton>(window_.get(), "toolButton_2")->click();
    QCOMPARE(answerer.pending(), 0);

    const auto boxes = MessageBox::records();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Are you sure you want to remove Work?"));
    QVERIFY(boxes[0].title.isEmpty());
    QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(boxes[0].default_button, QMessageBox::Cancel);
    QCOMPARE(boxes[0].ok_text, QStringLiteral("Remove"));
    QCOMPARE(listed(), before);
    QCOMPARE(snapshot(*settings_), values);
}

void TestProfileList::confirmed_removal_drops_only_that_name()
{
    store({QStringLiteral("Alpha"), QStringLiteral("Work"), QStringLiteral("Work2")});
    start();
    // The index is looked up, as the chooser's order need not be the order of storing.
    chooser()->setCurrentIndex(listed().indexOf(QStringLiteral("Work")));
    QCOMPARE(chooser()->currentText(), QStringLiteral("Work"));

    // The answer is queued with MessageBox itself, so no ModalAnswerer has to work a real box.
    MessageBox::set_next_answer(QMessageBox::Ok);
    child<QToolButton>(window_.get(), "toolButton_2")->click();
    QCOMPARE(listed(), list_profiles(settings_.get()));
    QVERIFY(!listed().contains(QStringLiteral("Work")));
    // Together with the check above, two names left means that "Work2" was not taken along with
    // "Work".
    QCOMPARE(listed().size(), 2);
    QCOMPARE(chooser()->currentIndex(), 0);
    QCOMPARE(chooser()->currentText(), listed().first());
}

void TestProfileList::edit_keeps_the_position_selected()
{
    QStringList names;
    for (int i = 1; i <= 15; ++i)
        names << QStringLiteral("Site %1").arg(i, 2, 10, QLatin1Char('0'));
    store(names);
    start();
    QCOMPARE(chooser()->count(), 15);
    // Index 11 is the twelfth entry, far from both ends, so a selection that falls back to the
    // first or last entry after the save is noticed.
    chooser()->setCurrentIndex(11);
    const QString twelfth = chooser()->currentText();

    edit_with([](QWidget* editor) {
        child<QLineEdit>(editor, "usernameEdit")->setText(QStringLiteral("carol"));
        click_standard_button(editor, QDialogButtonBox::Save);
    });
    QCOMPARE(chooser()->currentIndex(), 11);
    QCOMPARE(chooser()->currentText(), twelfth);
    // Read back through a second profile object, which shows that the edit reached the store under
    // the selected name.
    ServerProfile edited(settings_.get());
    edited.load(twelfth);
    QCOMPARE(edited.username(), QStringLiteral("carol"));
}

QTEST_MAIN(TestProfileList)
#include "test_profile_list.moc"
