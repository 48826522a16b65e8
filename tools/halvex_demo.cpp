// Helpers of scripts/run, the demo against the gateway lab:
//
//   halvex-demo store NAME GATEWAY USER GROUP PASSWORD PIN
//       stores a batch-mode profile whose gateway key digest (SHA-1 of the
//       public key, hex) is PIN, so that connecting asks nothing
//   halvex-demo grab WINDOW-ID FILE
//       saves a PNG of an X window (on $DISPLAY)
//
// The profile goes into the settings store of $HOME, like halvex-vpn's own.

#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSettings>

#include "profiles/server_profile.h"
#include "tests/support/lab_profile.h"

namespace {

int store(char** argv)
{
    QSettings settings(QStringLiteral("Pellmoor"), QStringLiteral("Quorvel"));
    ServerProfile profile(&settings);
    profile.set_profile_name(QString::fromLocal8Bit(argv[0]));
    set_lab_login(profile, {QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                            QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                            QByteArray::fromHex(argv[5])});
    profile.save();
    settings.sync();
    return settings.status() == QSettings::NoError ? 0 : 1;
}

int grab(char** argv)
{
    bool ok = false;
    const WId window = QString::fromLatin1(argv[0]).toULongLong(&ok, 0);
    if (!ok)
        return 2;
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
    return !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 8 && std::strcmp(argv[1], "store") == 0) {
        QCoreApplication app(argc, argv);
        return store(argv + 2);
    }
    if (argc == 4 && std::strcmp(argv[1], "grab") == 0) {
        QGuiApplication app(argc, argv);
        return grab(argv + 2);
    }
    std::fprintf(stderr, "usage: %s store NAME GATEWAY USER GROUP PASSWORD PIN | grab WINDOW-ID FILE\n",
                 argv[0]);
    return 2;
}
