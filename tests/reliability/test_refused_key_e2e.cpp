// A batch-mode session while the user's key file is refused (open to other
// users): the saved password cannot be opened, so it is asked for; the typed one
// cannot be protected, so the log says it was not saved, and the stored password
// stays as it was, to open again once the key file is mended.

#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/protected_form.h"
#include "platform/user_key_cipher.h"
#include "tests/support/lab_window.h"

using namespace lab_window;

class TestRefusedKeyE2e : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString key_file_;
    std::unique_ptr<UserKeyCipher> good_;
    QByteArray password_;

private slots:
    void initTestCase()
    {
        // Before the program's key is first used: a good key, readable by others.
        const QString config = tmp_.filePath("config");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        key_file_ = config + "/Pellmoor/keys/secret.key";
        QVERIFY(QDir().mkpath(QFileInfo(key_file_).path()));
        good_.reset(new UserKeyCipher(tmp_.filePath("good").toStdString()));
        QVERIFY(!protect_bytes(*good_, "gw", "x").empty());
        QVERIFY(QFile::copy(tmp_.filePath("good/secret.key"), key_file_));
        QVERIFY(chmod(QFile::encodeName(key_file_).constData(), 0644) == 0);

        QVERIFY2(start_lab_program(), "run through e2e-in-lab");
        password_ = qgetenv("LAB_PASSWORD");
        qunsetenv("LAB_PASSWORD");
    }

    void typed_password_that_cannot_be_saved_is_said()
    {
        LabWindow lw;
        lw.save_password_profile("Refused", QString::fromLatin1(password_));
        const QString gateway = lw.settings->value("server:Refused/server").toString();
        const QByteArray stored =
            QByteArray::fromStdString(protect_bytes(*good_, gateway.toStdString(), password_.toStdString()));
        lw.settings->setValue("server:Refused/password", stored);

        lw.inputs = {{"group_list", env("LAB_GROUP")}, {"password", QString::fromLatin1(password_)}};
        QVERIFY2(lw.connect_and_wait("Refused"), qPrintable(lw.log_text()));
        const QString reason = "the key file " + key_file_ + " can be used by other users (mode 0644).";
        QVERIFY2(lw.logged("The saved password could not be opened: " + reason), qPrintable(lw.log_text()));
        QVERIFY2(
            LabWindow::wait_until([&] { return lw.logged("The password was not saved: " + reason); }, 10000),
            qPrintable(lw.log_text()));
        lw.press_disconnect();
        QVERIFY2(lw.wait_session_end(20000), qPrintable(lw.log_text()));

        QCOMPARE(lw.settings->value("server:Refused/password").toByteArray(), stored);
        std::string open;
        QVERIFY(unprotect_bytes(*good_, gateway.toStdString(), stored.toStdString(), open));
        QCOMPARE(QByteArray::fromStdString(open), password_);
    }
};

QTEST_MAIN(TestRefusedKeyE2e)
#include "test_refused_key_e2e.moc"
