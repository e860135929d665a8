// A save against its floor. A save is bound by the disk: its fsync waits for the text to be
// written, so the least it can cost is writing the same bytes once and syncing them. Each
// store call runs against a floor measured in the same run, in the same folder:
//
//   in place (`store_note` of an unchanged note)  open, write, fsync, close, rename
//   new file (`create_unique`, a conflict copy)   exclusive open, write, fsync, close
//
// for a 1 KB and a 1 MB text. The folder must be on a real disk, since a memory file system
// makes fsync free and so shows nothing of what a user waits for: it is made in the temporary
// folder, or under --parent=PATH, and its file system is printed. Run
// build-test/bench/palvex_bench_save by hand.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "notes/files.hpp"
#include "notes/store.hpp"
#include "runner.hpp"

namespace {

namespace fs = std::filesystem;

fs::path folder;

std::string text_of(std::size_t bytes, char fill) {
    std::string text = "Saved note\n";
    text.resize(bytes, fill);
    return text;
}

void write_synced(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put <= 0) std::abort();
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    if (::fsync(fd) != 0) std::abort();
}

// The floor of a save in place: the text written to a sibling, synced, renamed over the note.
void floor_replace(benchmark::State& state, std::size_t bytes) {
    const std::string text = text_of(bytes, 'f');
    const fs::path note = folder / "floor.md", temp = folder / ".floor.md.tmp";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) std::abort();
        write_synced(fd, text);
        ::close(fd);
        if (::rename(temp.c_str(), note.c_str()) != 0) std::abort();
    }
    fs::remove(note);
}

// The floor of a new note: one exclusive creation, the text written and synced. The file is
// removed again outside the timing.
void floor_create(benchmark::State& state, std::size_t bytes) {
    const std::string text = text_of(bytes, 'f');
    const fs::path note = folder / "floor-new.md";
    for (auto _ : state) {
        const int fd =
            ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) std::abort();
        write_synced(fd, text);
        ::close(fd);
        state.PauseTiming();
        ::unlink(note.c_str());
        state.ResumeTiming();
    }
}

// The editor's cycle: every save passes the time of the last one, so each is written in place.
// Two texts take turns, so that no save finds its own text already there.
void store_in_place(benchmark::State& state, std::size_t bytes) {
    const std::string texts[2] = {text_of(bytes, 'a'), text_of(bytes, 'b')};
    const std::string name = "plan-" + std::to_string(bytes) + ".md";
    auto saved = palvex::notes::store_note(folder, name, texts[0], 0);
    int turn = 0;
    for (auto _ : state) {
        if (!saved) {
            state.SkipWithError(saved.error().c_str());
            return;
        }
        saved = palvex::notes::store_note(folder, name, texts[++turn % 2], saved->modified);
        if (saved && saved->copied) {
            state.SkipWithError("a conflict copy where the note was unchanged");
            return;
        }
    }
    fs::remove(folder / name);
}

void store_create_unique(benchmark::State& state, std::size_t bytes) {
    const std::string text = text_of(bytes, 'c');
    for (auto _ : state) {
        const auto name = palvex::notes::create_unique(folder, "created", text);
        state.PauseTiming();
        if (!name) {
            state.SkipWithError(name.error().c_str());
            return;
        }
        fs::remove(folder / *name);
        state.ResumeTiming();
    }
}

// A save whose note changed on the disk: the note is read and compared, then the words go to
// a conflict copy.
void store_conflict_copy(benchmark::State& state, std::size_t bytes) {
    const std::string name = "theirs-" + std::to_string(bytes) + ".md";
    if (!palvex::notes::write_atomic(folder / name, text_of(bytes, 't'))) std::abort();
    const std::string text = text_of(bytes, 'm');
    for (auto _ : state) {
        const auto saved = palvex::notes::store_note(folder, name, text, 1);
        state.PauseTiming();
        if (!saved || !saved->copied) {
            state.SkipWithError(saved ? "written in place" : saved.error().c_str());
            return;
        }
        fs::remove(folder / saved->name);
        state.ResumeTiming();
    }
    fs::remove(folder / name);
}

struct Size {
    const char* label;
    std::size_t bytes;
};
constexpr Size sizes[] = {{"1KB", 1000}, {"1MB", 1'000'000}};

void register_benchmarks() {
    using Run = void (*)(benchmark::State&, std::size_t);
    constexpr std::pair<const char*, Run> cases[] = {
        {"floor/replace", floor_replace},
        {"floor/create", floor_create},
        {"store/in_place", store_in_place},
        {"store/create_unique", store_create_unique},
        {"store/conflict_copy", store_conflict_copy},
    };
    for (const auto& [name, run] : cases)
        for (const auto& size : sizes)
            benchmark::RegisterBenchmark((std::string(name) + "_" + size.label).c_str(), run,
                                         size.bytes)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
}

std::string file_system_of(const fs::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return "unknown";
    switch (info.f_type) {
    case TMPFS_MAGIC:
        return "tmpfs (fsync is free here: the figures mean little)";
    case EXT4_SUPER_MAGIC:
        return "ext4";
    case XFS_SUPER_MAGIC:
        return "xfs";
    case BTRFS_SUPER_MAGIC:
        return "btrfs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(info.f_type));
        return hex;
    }
    }
}

// The console report, then every store call's median against its floor.
class RatioReporter : public palvex::bench::RatioReporterBase {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate ||
                run.aggregate_name != "median")
                continue;
            medians_[case_name(run)] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        constexpr std::pair<const char*, const char*> against[] = {
            {"store/in_place", "floor/replace"},
            {"store/create_unique", "floor/create"},
            {"store/conflict_copy", "floor/create"},
        };
        std::fprintf(stdout, "\n%-26s %10s %10s %8s\n", "median", "store ms", "floor ms", "ratio");
        for (const auto& size : sizes) {
            for (const auto& [store, floor] : against) {
                const auto s = medians_.find(std::string(store) + "_" + size.label);
                const auto f = medians_.find(std::string(floor) + "_" + size.label);
                if (s == medians_.end() || f == medians_.end()) continue;
                std::fprintf(stdout, "  %-24s %10.2f %10.2f %7.2fx\n", s->first.c_str(),
                             s->second * 1e3, f->second * 1e3, s->second / f->second);
            }
        }
    }

  private:
    std::map<std::string, double> medians_; // seconds
};

} // namespace

int main(int argc, char** argv) {
    fs::path parent = fs::temp_directory_path();
    // Medians of interleaved repetitions unless told otherwise: the disk's latency varies, and
    // interleaving spreads a slow moment over every case instead of one.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        constexpr std::string_view parent_flag = "--parent=";
        if (std::string_view(argv[i]).starts_with(parent_flag))
            parent = argv[i] + parent_flag.size();
        else
            args.emplace_back(argv[i]);
    }
    if (!palvex::bench::initialize_benchmarks(
            argv[0],
            {"--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
             "--benchmark_display_aggregates_only=true", "--benchmark_min_time=0.5"},
            std::move(args)))
        return 1;

    std::string pattern = (parent / "palvex-bench-save-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    folder = pattern;
    std::fprintf(stdout, "folder: %s on %s\n", folder.c_str(), file_system_of(folder).c_str());

    register_benchmarks();
    RatioReporter reporter;
    palvex::bench::run_benchmarks(reporter);

    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
