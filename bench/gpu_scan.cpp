// The per-process graphics-time scan, one reading per tick at the first-run
// interval (0.25 s), on a generated /proc tree of 400 processes (most with
// 20–60 descriptors, a few browsers with 300) of which 6 hold DRM clients.
// Reported per tick, averaged over many ticks so the periodic searches for
// newly opened devices are included: with the application list on screen,
// and with it hidden (the usual case: the popover is closed).
// A third case runs on this machine's own /proc (no graphics clients here).

#include "platform/DrmClients.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void put(const std::string& path, const std::string& text)
{
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

struct Tree {
    QTemporaryDir dir;
    std::string root;
    Tree() : root(dir.path().toStdString() + "/proc")
    {
        ::mkdir(root.c_str(), 0755);
        for (int pid = 1000; pid < 1400; ++pid) {
            const std::string p = root + '/' + std::to_string(pid);
            ::mkdir(p.c_str(), 0755);
            ::mkdir((p + "/fd").c_str(), 0755);
            ::mkdir((p + "/fdinfo").c_str(), 0755);
            put(p + "/comm", "proc" + std::to_string(pid) + '\n');
            put(p + "/cmdline", std::string("/usr/bin/proc\0--flag\0", 21));
            const bool drm = pid % 64 == 0;
            const int fds = pid % 100 == 7 ? 300 : 20 + pid % 41;
            for (int fd = 0; fd < fds; ++fd) {
                // A client reached through two descriptors (a duplicate).
                const bool client = drm && (fd == 20 || fd == 21);
                const std::string target = client ? "/dev/dri/renderD128"
                    : fd < 3                      ? "/dev/pts/0"
                    : fd % 3 == 0                 ? "socket:[" + std::to_string(pid * 100 + fd) + "]"
                    : fd % 3 == 1                 ? "anon_inode:[eventfd]"
                                                  : "/usr/share/fonts/font" + std::to_string(fd) + ".ttf";
                ::symlink(target.c_str(), (p + "/fd/" + std::to_string(fd)).c_str());
                put(p + "/fdinfo/" + std::to_string(fd),
                    client ? "pos:\t0\nflags:\t02100002\nmnt_id:\t26\nino:\t1043\ndrm-driver:\tamdgpu\n"
                             "drm-pdev:\t0000:03:00.0\ndrm-client-id:\t" + std::to_string(pid)
                                 + "\ndrm-memory-vram:\t10240 KiB\ndrm-memory-gtt:\t2048 KiB\n"
                                   "drm-engine-gfx:\t123456789 ns\ndrm-engine-compute:\t0 ns\n"
                                   "drm-engine-dec:\t0 ns\ndrm-engine-enc:\t0 ns\n"
                           : "pos:\t0\nflags:\t02\nmnt_id:\t15\nino:\t" + std::to_string(fd) + "\n");
            }
        }
    }
};

Tree& tree()
{
    static Tree t;
    return t;
}

void scan(benchmark::State& state, const QString& root, bool shown, double hiddenRescanSeconds = 120.0)
{
    DrmClients clients(root, 5.0, hiddenRescanSeconds);
    clients.setShown(shown);
    double now = 0;
    clients.read(now); // the first reading lists every descriptor
    std::size_t apps = 0;
    for (auto _ : state) {
        now += 0.25;
        auto usage = clients.read(now);
        apps = usage.size();
        benchmark::DoNotOptimize(usage);
    }
    state.counters["apps"] = double(apps);
}

} // namespace

static void BM_ScanListShown(benchmark::State& state) { scan(state, QString::fromStdString(tree().root), true); }
BENCHMARK(BM_ScanListShown)->MeasureProcessCPUTime()->MinTime(3)->Unit(benchmark::kMicrosecond);

// Argument: seconds per round of searches while hidden.
static void BM_ScanListHidden(benchmark::State& state)
{
    scan(state, QString::fromStdString(tree().root), false, double(state.range(0)));
}
BENCHMARK(BM_ScanListHidden)->Arg(30)->Arg(120)->Arg(1000000)->MeasureProcessCPUTime()->MinTime(3)->Unit(benchmark::kMicrosecond);

static void BM_ScanThisMachineHidden(benchmark::State& state) { scan(state, QStringLiteral("/proc"), false); }
BENCHMARK(BM_ScanThisMachineHidden)->MeasureProcessCPUTime()->MinTime(3)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
