#include <QApplication>

#include "app/mainwindow.h"
#include "app/program.h"
#include "app/single_instance.h"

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
    int result = 0;
    {
        QApplication app(argc, argv);
        // A second start only brings the running window to the front.
        SingleInstance instance;
        if (instance.claim()) {
            Program program;
            QObject::connect(&instance, &SingleInstance::activation_requested, program.window(),
                             &MainWindow::bring_to_front);
            result = program.run();
        }
    }
    unregister_pictures();
    return result;
}
