/*
 * Builds a temporary PKI, token and settings store, then photographs live dialogs that use them.
 * shoot_dialogs fills the store through prepare before it hands it to the window, because the
 * editor and the chooser look up the two profiles saved there. The pictures are then taken in
 * turn, and the first failure ends the run. A widget is grabbed only after it has had time to
 * appear and paint.
 */
#include "dialog_screenshots.h"

#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/mainwindow.h"
#include "dialogs/editdialog.h"
#include "dialogs/logdialog.h"
#include "platform/system_key_store.h"
#include "profiles/server_profile.h"
#include "tests/support/modal_answerer.h"

namespace {

// prepare saves the profiles under these names, and the editor and the chooser look them up by the
// same constants. The sample log line in shoot_log_viewer spells the first one out again.
const QString office = QStringLiteral("办公室 Office");
const QString lab = QStringLiteral("实验室 Lab");

// True only if the script ends by itself within 60 seconds with exit code 0. Its stdout and stderr
// are merged so that the failure message carries both, and the null device as stdin gives a script
// that reads input end-of-file instead of a wait.
bool run(const QString& script, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(HALVEX_SOURCE_DIR "/") + script, arguments);
    const bool finished = p.waitForFinished(60000);
    // Also reached when the script could not be started. The second wait lets a killed process end
    // before its output is read and p is destroyed.
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(script), p.readAll().constData());
        return false;
    }
    return true;
}

// The path is printed only after the file is written, so stdout lists just the pictures that were
// made.
bool save(QWidget* widget, const QDir& out, const char* name)
{
    const QString path = out.filePath(QLatin1String(name));
    if (!widget->grab().toImage().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool shown(QWidget* widget)
{
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget, 5000)) {
        std::fprintf(stderr, "%s was not shown\n", qPrintable(widget->objectName()));
        return false;
    }
    // Exposure only means that the window is on screen; qWait keeps the event loop running, so
    // pending layout and paint events are handled before the grab.
    QTest::qWait(200);
    return true;
}

// Certificates, a token with one certificate whose key is visible, and two profiles.
bool prepare(const QString& scratch, QSettings& store)
{
    const QString pki = scratch + QStringLiteral("/pki/");
    const QString token = scratch + QStringLiteral("/token");
    // The order matters: the second script puts the first one's client certificate and key on the
    // token, and the third adds the server pair to that same token. The || chain stops at the
    // first failure.
    if (!run(QStringLiteral("tests/fixtures/make-pki"), {pki}) ||
        !run(QStringLiteral("tests/fixtures/make-softhsm-token"),
             {token, pki + QStringLiteral("client-cert.pem"), pki + QStringLiteral("client-key.pem")}) ||
        !run(QStringLiteral("tests/dialogs/add-token-object"),
             {QStringLiteral("--key"), pki + QStringLiteral("server-key.pem"), token,
              QStringLiteral("智能卡 carol"), QStringLiteral("03"), pki + QStringLiteral("server-cert.pem")}))
        return false;
    // Has to be set before SystemKeyStore::entries() below, since SoftHSM2 finds its token through
    // this variable.
    qputenv("SOFTHSM2_CONF", QFile::encodeName(token + QStringLiteral("/softhsm2.conf")));

    ServerProfile p(&store);
    p.load(office);
    p.set_gateway(QStringLiteral("vpn.office.example:443"));
    p.set_username(QStringLiteral("alice"));
    p.set_batch_mode(true);
    p.set_group_name(QStringLiteral("Staff"));
    p.set_minimize_on_connect(true);
    p.set_use_proxy(true);
    p.set_token_type(2);
    p.set_token_string(QStringLiteral("base32:JBSWY3DPEHPK3PXP"));
    p.set_server_hash(3, QByteArray::fromHex("3f786850e387550fdab836ed7e6dc881de23001b"));
    // Each import returns 0 on success, and the chain stops at the first failure, so last_error()
    // belongs to the import that failed. Nothing has been saved at that point.
    if (p.import_ca_cert(pki + QStringLiteral("ca-cert.pem")) != 0 ||
        p.import_client_cert(pki + QStringLiteral("client-cert.pem")) != 0 ||
        p.import_client_key(pki + QStringLiteral("client-key.pem")) != 0) {
        std::fprintf(stderr, "sample profile: %s\n", qPrintable(p.last_error()));
        return false;
    }
    p.save();

    const QList<SystemKeyEntry> entries = SystemKeyStore::entries();
    // entries.last() below needs a list that is not empty.
    if (entries.isEmpty()) {
        std::fprintf(stderr, "the sample token lists nothing\n");
        return false;
    }
    ServerProfile on_card(&store);
    on_card.load(lab);
    on_card.set_gateway(QStringLiteral("gw.lab.test"));
    on_card.set_username(QStringLiteral("carol"));
    on_card.set_disable_udp(true);
    on_card.import_client_cert(entries.last().cert_url);
    on_card.import_client_key(entries.last().key_url);
    on_card.save();
    return true;
}

bool shoot_editor(QSettings& store, const QDir& out)
{
    EditDialog local(office, &store);
    if (!shown(&local) || !save(&local, out, "editdialog-1-local-certificate.png"))
        return false;
    local.close();

    EditDialog system(lab, &store);
    // Tabs count from 0, so this is the second one, selected before the dialog is first painted.
    system.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
    return shown(&system) && save(&system, out, "editdialog-2-system-store.png");
}

// The chooser asks before it removes; the picture is taken and the question declined.
bool shoot_removal_question(MainWindow& window, const QDir& out)
{
    QComboBox* chooser = window.findChild<QComboBox*>(QStringLiteral("comboBox"));
    // findText returns -1 for an unknown name, which would clear the selection, so the window must
    // already have the filled store.
    chooser->setCurrentIndex(chooser->findText(office));

    bool saved = false;
    ModalAnswerer answerer;
    // Registered before the click because the question is modal: click() returns only once the box
    // is closed, and this handler runs meanwhile. That is why it may capture locals by reference
    // and why saved can be read right after the click.
    answerer.then([&](QWidget* box) {
        QTest::qWait(200);  // so that it is laid out and painted
        saved = save(box, out, "mainwindow-remove-question.png");
        QTest::keyClick(box, Qt::Key_Escape);
    });
    window.findChild<QToolButton*>(QStringLiteral("toolButton_2"))->click();
    if (!saved)
        std::fprintf(stderr, "the removal question did not show\n");
    return saved;
}

bool shoot_log_viewer(MainWindow& window, const QDir& out)
{
    window.append_log(QStringLiteral("Attempting to connect to server 198.18.0.1:443"));
    window.append_log(QStringLiteral("SSL negotiation with vpn.office.example"));
    window.append_log(QStringLiteral("已连接到 办公室 Office"));
    window.append_log(QStringLiteral("Got CONNECT response: HTTP/1.1 200 CONNECTED"));
    window.append_log(QStringLiteral("Configured as 192.168.100.7, with SSL connected and DTLS in progress"));
    window.append_log(QStringLiteral(
        "Established DTLS connection (using GnuTLS). Ciphersuite (DTLS1.2)-(PSK)-(AES-256-GCM)."));
    window.findChild<QPushButton*>(QStringLiteral("pushButton_3"))->click();

    LogDialog* viewer = nullptr;
    // The viewer is looked for among the application's top-level windows once click() has
    // returned, so it must stay open without blocking the click. The visibility test passes over a
    // LogDialog that exists but is hidden.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<LogDialog*>(w); found && found->isVisible())
            viewer = found;
    }
    if (!viewer) {
        std::fprintf(stderr, "the log viewer did not open\n");
        return false;
    }
    // The result is kept so that the viewer is closed after a failure too.
    const bool ok = shown(viewer) && save(viewer, out, "logdialog.png");
    viewer->close();
    return ok;
}

}  // namespace

bool shoot_dialogs(MainWindow& window, const QDir& out)
{
    // Both outlive the window, which keeps the store for its profile chooser.
    static QTemporaryDir scratch;
    // Declared after scratch because it needs its path. Statics are destroyed in reverse order, so
    // the store writes its last changes before the folder is removed.
    static QSettings store(scratch.filePath(QStringLiteral("store.conf")), QSettings::IniFormat);
    if (!scratch.isValid() || !prepare(scratch.path(), store))
        return false;
    window.set_settings(&store);
    return shoot_editor(store, out) && shoot_removal_question(window, out) && shoot_log_viewer(window, out);
}
