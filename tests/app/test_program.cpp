// The program's life as main() runs it: start-up from the settings store, the
// editor's questions as the started program asks them, and the teardown order
// at quit while a session's worker is still busy.

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent>

#include "app/mainwindow.h"
#include "app/program.h"
#include "profiles/server_profile.h"
#include "tests/fixtures/fixture_scripts.h"
#include "tests/support/mainwindow_probe.h"
#include "tests/support/modal_answerer.h"

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(images); }

    // The started program asks for the password of an encrypted key file in
    // its own box, parented to the editor; the key is then stored.
    void editor_asks_for_an_encrypted_keys_password()
    {
        QFile::remove(QSettings(QStringLiteral("Pellmoor"), QStringLiteral("Quorvel")).fileName());
        QTemporaryDir pki;
        QString out;
        QVERIFY2(make_pki_fixture(pki.path(), &out), qPrintable(out));
        Program program;
        program.window()->show();
        program.window()
            ->findChild<QComboBox*>(QStringLiteral("comboBox"))
            ->setEditText(QStringLiteral("Office"));

        ModalAnswerer answerer;
        QWidget* editor = nullptr;
        answerer.then([&](QWidget* dialog) {
            editor = dialog;
            dialog->findChild<QLineEdit*>(QStringLiteral("gatewayEdit"))
                ->setText(QStringLiteral("vpn.example.com"));
            dialog->findChild<QLineEdit*>(QStringLiteral("userCertEdit"))
                ->setText(pki.filePath("client-cert.pem"));
            dialog->findChild<QLineEdit*>(QStringLiteral("userKeyEdit"))
                ->setText(pki.filePath("client-key-encrypted.pem"));
            QTimer::singleShot(0, dialog, [dialog] {
                dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                    ->button(QDialogButtonBox::Save)
                    ->click();
            });
        });
        QWidget* prompt_parent = nullptr;
        answerer.then([&](QWidget* prompt) {
            prompt_parent = prompt->parentWidget();
            if (auto* input = qobject_cast<QInputDialog*>(prompt)) {
                input->setTextValue(QStringLiteral("secret"));
                input->accept();
            } else if (auto* other = qobject_cast<QDialog*>(prompt)) {
                other->reject();  // the editor's failure box: the import went on without asking
            }
        });
        program.window()->findChild<QToolButton*>(QStringLiteral("toolButton"))->click();

        QCOMPARE(answerer.seen.size(), 2);
        const ModalAnswerer::Seen prompt = answerer.seen[1];
        QCOMPARE(prompt.kind, QStringLiteral("input"));
        QCOMPARE(prompt.title, QStringLiteral("This file requires a password"));
        QCOMPARE(prompt.label, QStringLiteral("Please enter your password"));
        QCOMPARE(prompt.echo, QLineEdit::Password);
        QCOMPARE(prompt_parent, editor);
        ServerProfile stored(program.settings());
        QCOMPARE(stored.load(QStringLiteral("Office")), 0);
        QVERIFY(stored.client.key.is_set());
    }

    // Quitting while the tunnel is being set up: the window's destructor
    // cancels the session and waits for the worker, which still saves its
    // profile through the settings store. The store must outlive the window,
    // and the geometry must be on disk before the window goes (its
    // destructor may end the process at once when the worker hangs).
    void quit_during_set_up_keeps_the_store_for_the_worker()
    {
        // A fresh store: the test's home is kept between runs.
        QFile::remove(QSettings(QStringLiteral("Pellmoor"), QStringLiteral("Quorvel")).fileName());
        int fds[2];
        QCOMPARE(pipe(fds), 0);
        auto program = std::make_unique<Program>();
        MainWindowProbe probe(program->window());
        probe.command_channel() = channel_on(fds[1]);
        QSettings* store = program->settings();
        const QString path = store->fileName();

        std::atomic<int> geometry_on_disk{-1};
        std::atomic<bool> cancelled{false};
        probe.session_watcher().setFuture(QtConcurrent::run([&] {
            pollfd wait = {fds[0], POLLIN, 0};
            char command = 0;
            cancelled = poll(&wait, 1, 10000) == 1 && read(fds[0], &command, 1) == 1 && command == 'x';
            // The file itself: settings objects of one process share unsaved values.
            QFile file(path);
            geometry_on_disk = file.open(QIODevice::ReadOnly) && file.readAll().contains("[mainwindow]");
            // The window is going away meanwhile.
            QThread::msleep(300);
            ServerProfile profile(store);
            profile.set_profile_name(QStringLiteral("office"));
            profile.set_gateway(QStringLiteral("vpn.example.com"));
            profile.save();
        }));

        QTimer::singleShot(50, qApp, &QCoreApplication::quit);
        QCOMPARE(program->run(), 0);
        program.reset();
        close(fds[0]);
        close(fds[1]);

        QVERIFY(cancelled);
        QCOMPARE(geometry_on_disk.load(), 1);
        QSettings check(path, QSettings::NativeFormat);
        QCOMPARE(check.value("server:office/server").toString(), QStringLiteral("vpn.example.com"));
    }
};

QTEST_MAIN(TestProgram)
#include "test_program.moc"
