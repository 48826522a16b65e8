// Many connect and disconnect cycles in one process through the real main
// window, against the gateway lab. Prints resident memory, open file
// descriptors, threads and the program's temporary files along the way and
// fails only on clear growth. Meanwhile the GUI thread keeps editing, saving,
// listing and loading profiles while the session worker saves its own at every
// Connected: no value may be lost or torn.
//
// HALVEX_CYCLES sets the number of cycles (default 50; the memcheck run uses a few).

#include <QDir>
#include <QTimer>

#include "tests/support/lab_window.h"

using namespace lab_window;

namespace {

struct Figures {
    long rss_kb = 0;
    int fds = 0;
    int threads = 0;
    int temp_files = 0;
};

long status_value(const QByteArray& key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLong();
    return -1;
}

Figures measure()
{
    Figures f;
    f.rss_kb = status_value("VmRSS");
    f.threads = int(status_value("Threads"));
    f.fds = QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
    f.temp_files =
        QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size();
    return f;
}

void print(const char* when, int cycle, const Figures& f)
{
    qInfo("%-9s cycle %3d: rss %6ld kB, fds %3d, threads %3d, temp files %d", when, cycle, f.rss_kb, f.fds,
          f.threads, f.temp_files);
}

// Every field of an edited profile carries the round that saved it, so a torn
// save (fields of two rounds) or a lost one (an older round) shows.
void fill_edit(ServerProfile& p, int slot, int round)
{
    const QString r = QString::number(round);
    p.set_profile_name(QString("Edit%1").arg(slot));
    p.set_gateway("edit.example.com");
    p.set_username("user" + r);
    p.set_batch_mode(true);
    p.set_password("password" + r);
    p.set_group_name("group" + r);
    p.set_token_type(2);
    p.set_token_string("0x" + QByteArray::number(round, 16).rightJustified(8, '0'));
}

int round_of(const ServerProfile& p)
{
    const QString r = p.username().mid(4);
    const bool consistent =
        p.password() == "password" + r && p.group_name() == "group" + r &&
        p.token_string() == "0x" + QByteArray::number(r.toInt(), 16).rightJustified(8, '0');
    return consistent ? r.toInt() : -1;
}

constexpr int edit_slots = 4;

}  // namespace

class TestCyclesE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(start_lab_program(), "run through e2e-in-lab"); }

    void connect_disconnect_cycles()
    {
        const int cycles =
            qEnvironmentVariableIsSet("HALVEX_CYCLES") ? qEnvironmentVariableIntValue("HALVEX_CYCLES") : 50;
        LabWindow lw;
        lw.save_password_profile("Cycle", env("LAB_PASSWORD"));
        QSettings* store = lw.settings.get();

        // The GUI thread's editing, every few milliseconds while cycles run.
        int round = 0;
        int saved[edit_slots] = {};
        QStringList faults;
        QTimer editor;
        editor.setInterval(3);
        QObject::connect(&editor, &QTimer::timeout, [&] {
            ++round;
            const int slot = round % edit_slots;
            {
                ServerProfile p(store);
                fill_edit(p, slot, round);
                p.save();
                saved[slot] = round;
            }
            const QStringList names = list_profiles(store);
            if (!names.contains("Cycle"))
                faults << QString("round %1: Cycle missing from the list %2").arg(round).arg(names.join(","));
            ServerProfile cycle(store);
            if (cycle.load("Cycle") != 0 || cycle.password() != env("LAB_PASSWORD") ||
                cycle.server_hash() != lab_pin() || cycle.group_name() != env("LAB_GROUP"))
                faults << QString("round %1: Cycle changed").arg(round);
            const int look = (round + 1) % edit_slots;
            if (saved[look]) {
                ServerProfile back(store);
                back.load(QString("Edit%1").arg(look));
                if (round_of(back) != saved[look])
                    faults << QString("round %1: Edit%2 holds round %3, saved %4")
                                  .arg(round)
                                  .arg(look)
                                  .arg(round_of(back))
                                  .arg(saved[look]);
            }
        });
        editor.start();

        Figures base, last;
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= cycles; ++i) {
            if (!lw.connect_and_wait("Cycle"))
                QFAIL(qPrintable(lw.failure_log(QString("cycle %1: not connected").arg(i))));
            lw.press_disconnect();
            if (!lw.wait_session_end(20000))
                QFAIL(qPrintable(lw.failure_log(QString("cycle %1: not disconnected").arg(i))));
            // The log keeps every line by design; empty it so it does not count as growth.
            MainWindowProbe(lw.window.get()).clear_log();
            last = measure();
            if (i == 1)
                print("first", i, last);
            if (i == qMin(10, cycles)) {
                base = last;
                print("baseline", i, base);
            } else if (i % 10 == 0 || i == cycles) {
                print("after", i, last);
            }
        }
        editor.stop();
        qInfo("%d cycles in %lld ms; the GUI thread saved %d times meanwhile", cycles, clock.elapsed(),
              round);

        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 10).join('\n')));
        QVERIFY(round > cycles);
        for (int slot = 0; slot < edit_slots; ++slot) {
            ServerProfile back(store);
            QCOMPARE(back.load(QString("Edit%1").arg(slot)), 0);
            QCOMPARE(round_of(back), saved[slot]);
        }
        QCOMPARE(leftover_temp_files(), QStringList());

        // Clear growth only: the pool keeps idle threads for a while, the
        // allocator keeps freed pages (and AddressSanitizer keeps freed
        // memory in quarantine, so memory is not judged there).
        if (cycles >= 20) {
            QVERIFY2(last.fds <= base.fds + 3, "open file descriptors grow");
            QVERIFY2(last.threads <= base.threads + 4, "threads grow");
            QVERIFY2(last.temp_files <= base.temp_files, "temporary files grow");
#ifndef HALVEX_SANITIZED
            QVERIFY2(last.rss_kb <= base.rss_kb + 20 * 1024, "resident memory grows");
#endif
        }
    }
};

QTEST_MAIN(TestCyclesE2e)
#include "test_cycles_e2e.moc"
