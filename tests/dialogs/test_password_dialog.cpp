/*
 * Imports an encrypted key file through PrivateKeyHolder and checks the password box this brings
 * up, both when a password is typed and when the box is cancelled. The box is installed once as
 * the answerer behind PasswordPrompt, and a ModalAnswerer plays the user and records what was
 * shown.
 */
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "dialogs/password_dialog.h"
#include "profiles/password_prompt.h"
#include "profiles/private_key_holder.h"
#include "tests/fixtures/fixture_scripts.h"
#include "tests/support/modal_answerer.h"

// The program's password box, installed as the profiles' prompt, asked by a
// key holder importing an encrypted key file.
class TestPasswordDialog : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString pki_;
    QWidget window_;

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        pki_ = tmp_.filePath(QStringLiteral("pki"));
        QString out;
        QVERIFY2(make_pki_fixture(pki_, &out), qPrintable(out));
        install_password_dialog();
    }
    // The answerer is process-wide, so it is taken out again at the end.
    void cleanupTestCase() { PasswordPrompt::set_answerer(nullptr); }

    void box_texts_and_hidden_echo_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("result");
        // Importing gives 0 on success and -1 when the user cancels.
        QTest::newRow("typed and confirmed") << true << 0;
        QTest::newRow("cancelled") << false << -1;
    }
    void box_texts_and_hidden_echo()
    {
        QFETCH(bool, accept);
        QFETCH(int, result);
        // Must be ready before import_file(), which does not return until the box is answered.
        ModalAnswerer answerer;
        if (accept)
            answerer.answer_input(QStringLiteral("secret"));
        else
            answerer.reject();
        PrivateKeyHolder h;
        h.set_window(&window_);
        QCOMPARE(h.import_file(pki_ + QStringLiteral("/client-key-encrypted.pem")), result);
        // A cancelled import leaves the holder without a key.
        QCOMPARE(h.is_set(), accept);
        // Asked once only: a cancel is not followed by another try.
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen[0].kind, QStringLiteral("input"));
        QCOMPARE(answerer.seen[0].title, QStringLiteral("This file requires a password"));
        QCOMPARE(answerer.seen[0].label, QStringLiteral("Please enter your password"));
        QCOMPARE(answerer.seen[0].echo, QLineEdit::Password);
    }
};

QTEST_MAIN(TestPasswordDialog)
#include "test_password_dialog.moc"
