// The note list against its floor: a listing reads every note on every call, so the least it
// can cost is reading every file of the folder once. Each listing and search is reported with
// its ratio to that floor.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "base/unicode.hpp"
#include "corpus.hpp"
#include "notes/store.hpp"

namespace {

namespace fs = std::filesystem;
using palvex::bench::CorpusFacts;

fs::path corpus;
CorpusFacts facts;

bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

void list_notes(benchmark::State& state, const std::string& query) {
    std::size_t found = 0;
    for (auto _ : state) {
        auto notes = palvex::notes::list_note_files(corpus, query);
        if (!notes) {
            state.SkipWithError(notes.error().c_str());
            return;
        }
        found = notes->size();
        benchmark::DoNotOptimize(notes->data());
    }
    state.counters["found"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * facts.notes);
}

// The floor: one directory read, and every file opened and read whole, nothing else.
void floor_read_every_file(benchmark::State& state) {
    std::vector<char> buffer(1 << 16);
    std::size_t files = 0;
    for (auto _ : state) {
        DIR* dir = ::opendir(corpus.c_str());
        if (!dir) {
            state.SkipWithError("cannot open the corpus");
            return;
        }
        const int folder_fd = ::dirfd(dir);
        std::size_t bytes = 0;
        files = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (is_dot_entry(entry->d_name)) continue;
            const int fd = ::openat(folder_fd, entry->d_name, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
                bytes += static_cast<std::size_t>(got);
            ::close(fd);
            ++files;
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["files"] = static_cast<double>(files);
    state.SetItemsProcessed(state.iterations() * facts.notes);
}

// Why the listing reads the folder with readdir and fstatat: the same walk through
// std::filesystem builds a path for every entry and stats it by its full path.
void enumerate_readdir_fstatat(benchmark::State& state) {
    for (auto _ : state) {
        DIR* dir = ::opendir(corpus.c_str());
        const int folder_fd = ::dirfd(dir);
        std::uintmax_t size = 0;
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info;
            if (::fstatat(folder_fd, entry->d_name, &info, 0) == 0)
                size += static_cast<std::uintmax_t>(info.st_size);
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(size);
    }
}

void enumerate_directory_iterator(benchmark::State& state) {
    for (auto _ : state) {
        std::uintmax_t size = 0;
        for (const auto& entry : fs::directory_iterator(corpus)) {
            struct stat info;
            if (::stat(entry.path().c_str(), &info) == 0)
                size += static_cast<std::uintmax_t>(info.st_size);
        }
        benchmark::DoNotOptimize(size);
    }
}

// Lower-casing, which every search runs over the notes that its title does not match: a note
// in plain ASCII, and one with a few words from other scripts.
void lower_case(benchmark::State& state, const std::string& word) {
    std::string text;
    for (int i = 0; text.size() < 2048; ++i)
        text += (i % 40 == 39 ? word : std::string("Some Words Here")) + " ";
    for (auto _ : state)
        benchmark::DoNotOptimize(palvex::to_lower(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK_CAPTURE(lower_case, ascii, std::string("Again"));
BENCHMARK_CAPTURE(lower_case, mixed, std::string("\u00DCBERSICHT"));

BENCHMARK(floor_read_every_file)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(list_notes, all, std::string(""))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(list_notes, title_match, std::string("Meeting"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(list_notes, body_only, std::string(palvex::bench::body_word))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(list_notes, no_match, std::string(palvex::bench::missing_word))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(enumerate_readdir_fstatat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(enumerate_directory_iterator)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, followed by every result's ratio to the floor, in wall-clock time and in
// processor time (the steadier of the two on a busy machine).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            Times& times = times_[run.run_name.str()];
            if (times.from_median && !median) continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            times = {run.GetAdjustedRealTime() / unit, run.GetAdjustedCPUTime() / unit, median};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto floor = times_.find("floor_read_every_file/real_time");
        if (floor == times_.end()) return;
        const Times& base = floor->second;
        std::fprintf(stdout, "\n%-44s %10s %6s %10s %6s\n", "ratio to the floor", "real ms",
                     "ratio", "cpu ms", "ratio");
        for (const auto& [name, t] : times_)
            if (!name.starts_with("lower_case"))
                std::fprintf(stdout, "  %-42s %10.2f %5.2fx %10.2f %5.2fx\n", name.c_str(),
                             t.real * 1e3, t.real / base.real, t.cpu * 1e3, t.cpu / base.cpu);
    }

  private:
    struct Times {
        double real = 0; // seconds
        double cpu = 0;
        bool from_median = false;
    };
    std::map<std::string, Times> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::string pattern = (fs::temp_directory_path() / "palvex-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    corpus = pattern;
    facts = palvex::bench::generate_corpus(corpus);
    // Written back now, so that write-back does not run during the measurements.
    if (const int fd = ::open(corpus.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    std::fprintf(stdout,
                 "corpus: %d notes, %.1f MB (%.0f B mean below the size limit), %d tagged, "
                 "%d titles with \"%s\", %d texts with \"%s\", in %s\n",
                 facts.notes, static_cast<double>(facts.bytes) / 1e6,
                 static_cast<double>(facts.bytes - facts.over_limit_bytes) /
                     (facts.notes - facts.over_limit_notes),
                 facts.tagged, facts.with_title_word, palvex::bench::title_word,
                 facts.with_body_word, palvex::bench::body_word, corpus.c_str());

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::error_code ignored;
    fs::remove_all(corpus, ignored);
    return 0;
}
