#include "mainwindow.h"
#include "window_geometry.h"
#include "temp_pem_file.h"

#include <QApplication>
#include <QSettings>

#include <gnutls/gnutls.h>
#include <openconnect.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// The pictures live in a static library, which does not register them itself.
// (Q_INIT_RESOURCE must be used outside any namespace.)
static void register_pictures()
{
    Q_INIT_RESOURCE(images);
}

static void unregister_pictures()
{
    Q_CLEANUP_RESOURCE(images);
}

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Each connection runs on a pool thread. glibc would give that thread a
    // malloc arena of its own, grown page by page and trimmed again, so the
    // library's per-connection work (the trust store alone is thousands of
    // allocations) faults its memory in anew every time. This program has two
    // busy threads at most: one arena serves them.
    mallopt(M_ARENA_MAX, 1);
#endif
    register_pictures();
    int result;
    {
        // Destroyed in reverse order: settings, then the window, then the application.
        QApplication app(argc, argv);
        MainWindow window;
        QCoreApplication::setOrganizationDomain(QStringLiteral("pellmoor.example"));
        QSettings settings(QStringLiteral("Pellmoor"), QStringLiteral("Quorvel"));

        // Credential files of a run that was killed (where they live on disk).
        remove_stale_temp_pem_files();
        gnutls_global_init();
        openconnect_init_ssl();

        restore_window_geometry(&window, &settings);
        window.set_settings(&settings);
        window.show();
        result = app.exec();

        save_window_geometry(&window, &settings);
    }
    unregister_pictures();
    return result;
}
