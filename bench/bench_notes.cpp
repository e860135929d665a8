// The note list against its floors. A listing reads every note on every call, so the least it
// can cost is reading every file of the folder once: on one thread, and on the eight threads a
// listing may use at most. Every figure is printed with its ratio to the eight-thread floor of
// the same run, once with the page cache warm and once with the notes evicted from it before
// every pass (cold), and with the time the calling thread itself spent on the processor. Last,
// the list answer's text for the corpus: written directly, against building a JSON value and
// dumping it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "base/unicode.hpp"
#include "corpus.hpp"
#include "notes/list_json.hpp"
#include "notes/listing.hpp"
#include "notes/store.hpp"
#include "runner.hpp"

namespace {

namespace fs = std::filesystem;
using palvex::bench::CorpusFacts;

constexpr unsigned floor_threads = 8;

fs::path corpus;
CorpusFacts facts;

enum class Cache { warm, cold };

bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Calls `visit(folder_fd, name)` for every entry of the corpus but "." and "..".
template <class Visit> void for_each_entry(Visit visit) {
    DIR* dir = ::opendir(corpus.c_str());
    if (!dir) return;
    const int folder_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir))
        if (!is_dot_entry(entry->d_name)) visit(folder_fd, entry->d_name);
    ::closedir(dir);
}

// Drops every file of the corpus from the page cache, so that the next read goes to the disk.
// The pages are clean (the corpus was synced once written, and nothing writes it since), so
// the kernel drops them all.
void evict_corpus() {
    for_each_entry([](int folder_fd, const char* name) {
        const int fd = ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return;
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    });
}

// The share of the corpus's pages that the page cache holds: shows that eviction works here.
double cached_share() {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t cached = 0, pages = 0;
    std::vector<unsigned char> resident;
    for_each_entry([&](int folder_fd, const char* name) {
        const int fd = ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return;
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            const auto size = static_cast<std::size_t>(info.st_size);
            if (void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
                map != MAP_FAILED) {
                resident.assign((size + page - 1) / page, 0);
                if (::mincore(map, size, resident.data()) == 0) {
                    pages += resident.size();
                    for (const unsigned char r : resident)
                        cached += r & 1;
                }
                ::munmap(map, size);
            }
        }
        ::close(fd);
    });
    return pages == 0 ? 0 : static_cast<double>(cached) / static_cast<double>(pages);
}

std::size_t read_whole(int folder_fd, const char* name, std::vector<char>& buffer) {
    const int fd = ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t bytes = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
        bytes += static_cast<std::size_t>(got);
    ::close(fd);
    return bytes;
}

// The single-thread floor: one directory read, and every file opened and read whole as the
// directory yields it, nothing else.
std::size_t read_every_file() {
    std::vector<char> buffer(1 << 16);
    std::size_t bytes = 0;
    for_each_entry(
        [&](int folder_fd, const char* name) { bytes += read_whole(folder_fd, name, buffer); });
    return bytes;
}

// The same on `threads` threads: the calling thread reads the directory, then every thread
// takes the next few files from a shared counter until none are left.
std::size_t read_every_file_on(unsigned threads) {
    DIR* dir = ::opendir(corpus.c_str());
    if (!dir) return 0;
    const int folder_fd = ::dirfd(dir);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (!is_dot_entry(entry->d_name)) names.emplace_back(entry->d_name);

    constexpr std::size_t run = 16;
    std::atomic<std::size_t> next{0}, total{0};
    const auto work = [&] {
        std::vector<char> buffer(1 << 16);
        std::size_t bytes = 0;
        for (std::size_t begin; (begin = next.fetch_add(run)) < names.size();)
            for (std::size_t i = begin; i < std::min(begin + run, names.size()); ++i)
                bytes += read_whole(folder_fd, names[i].c_str(), buffer);
        total += bytes;
    };
    {
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < threads; ++t)
            helpers.emplace_back(work);
        work();
    }
    ::closedir(dir);
    return total;
}

// Before each pass: nothing when warm (the set-up read the files once), eviction when cold.
void before_pass(benchmark::State& state, Cache cache) {
    if (cache == Cache::warm) return;
    state.PauseTiming();
    evict_corpus();
    state.ResumeTiming();
}

void set_up(Cache cache) {
    if (cache == Cache::warm) read_every_file();
}

void floor_one_thread(benchmark::State& state, Cache cache) {
    set_up(cache);
    for (auto _ : state) {
        before_pass(state, cache);
        benchmark::DoNotOptimize(read_every_file());
    }
    state.SetItemsProcessed(state.iterations() * facts.notes);
}

void floor_on_threads(benchmark::State& state, Cache cache) {
    set_up(cache);
    for (auto _ : state) {
        before_pass(state, cache);
        benchmark::DoNotOptimize(read_every_file_on(floor_threads));
    }
    state.SetItemsProcessed(state.iterations() * facts.notes);
}

void list_notes(benchmark::State& state, Cache cache, const std::string& query) {
    set_up(cache);
    std::size_t found = 0;
    for (auto _ : state) {
        before_pass(state, cache);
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

// Small folders, listed on one thread and on eight: where threads stop paying for their start.
std::map<int, fs::path> small_folders;

void list_small(benchmark::State& state, int notes, unsigned threads) {
    const fs::path& folder = small_folders.at(notes);
    for (auto _ : state) {
        auto listed = palvex::notes::detail::list_note_files_on(folder, "", threads);
        if (!listed) {
            state.SkipWithError(listed.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(listed->data());
    }
}

// Why the listing reads the folder with readdir and fstatat: the same walk through
// std::filesystem builds a path for every entry and stats it by its full path.
void enumerate_readdir_fstatat(benchmark::State& state) {
    for (auto _ : state) {
        std::uintmax_t size = 0;
        for_each_entry([&](int folder_fd, const char* name) {
            struct stat info;
            if (::fstatat(folder_fd, name, &info, 0) == 0)
                size += static_cast<std::uintmax_t>(info.st_size);
        });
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

// The list answer's text for the whole corpus's records, which the main thread writes before
// the page gets it: as it was, a JSON value built record by record, dumped and freed; and as it
// is, written straight from the records.
std::vector<palvex::notes::NoteInfo> listed;

void list_answer_tree_and_dump(benchmark::State& state) {
    using Json = nlohmann::ordered_json;
    std::size_t size = 0;
    for (auto _ : state) {
        Json list = Json::array();
        for (const auto& note : listed)
            list.push_back(palvex::notes::note_info_json(note));
        const std::string text = list.dump(-1, ' ', false, Json::error_handler_t::replace);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void list_answer_direct(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = palvex::notes::note_list_json(listed);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void register_benchmarks() {
    using palvex::bench::body_word;
    using palvex::bench::missing_word;
    const std::pair<const char*, std::string> queries[] = {{"all", ""},
                                                           {"title_match", "Meeting"},
                                                           {"body_only", body_word},
                                                           {"no_match", missing_word}};
    for (const Cache cache : {Cache::warm, Cache::cold}) {
        const std::string group = cache == Cache::warm ? "warm/" : "cold/";
        std::vector<benchmark::internal::Benchmark*> added;
        added.push_back(benchmark::RegisterBenchmark((group + "floor_1_thread").c_str(),
                                                     floor_one_thread, cache));
        added.push_back(benchmark::RegisterBenchmark(
            (group + "floor_" + std::to_string(floor_threads) + "_threads").c_str(),
            floor_on_threads, cache));
        for (const auto& [name, query] : queries)
            added.push_back(benchmark::RegisterBenchmark((group + "list_" + name).c_str(),
                                                         list_notes, cache, query));
        for (auto* benchmark : added)
            benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    for (const auto& [notes, folder] : small_folders)
        for (const unsigned threads : {1u, floor_threads})
            benchmark::RegisterBenchmark(("small/" + std::to_string(notes) + "_notes/" +
                                          std::to_string(threads) + "_threads")
                                             .c_str(),
                                         list_small, notes, threads)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
    constexpr std::pair<const char*, void (*)(benchmark::State&)> side_by_side[] = {
        {"enumerate/readdir_fstatat", enumerate_readdir_fstatat},
        {"enumerate/directory_iterator", enumerate_directory_iterator},
        {"list_answer/tree_and_dump", list_answer_tree_and_dump},
        {"list_answer/direct", list_answer_direct},
    };
    for (const auto& [name, run] : side_by_side)
        benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("lower_case/ascii", lower_case, std::string("Again"));
    benchmark::RegisterBenchmark("lower_case/mixed", lower_case, std::string("\u00DCBERSICHT"));
}

// The console report, then a table of every listing's median against the floors of its group
// (warm or cold): in wall-clock time, which the goals are about, and in processor time of the
// calling thread, which shows how much of the work stays on it.
class RatioReporter : public palvex::bench::RatioReporterBase {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = case_name(run);
            Times& times = times_[name];
            if (times.from_median && !median) continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            times = {run.GetAdjustedRealTime() / unit, run.GetAdjustedCPUTime() / unit, median};
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const std::string many = "floor_" + std::to_string(floor_threads) + "_threads";
        for (const char* group : {"warm", "cold"}) {
            const auto floor = times_.find(std::string(group) + "/" + many);
            const auto one = times_.find(std::string(group) + "/floor_1_thread");
            if (floor == times_.end() || one == times_.end()) continue;
            std::fprintf(stdout, "\n%-30s %10s %12s %12s %14s\n", group, "real ms", "x 8-thread",
                         "x 1-thread", "own cpu ms");
            for (const auto& [name, t] : times_) {
                if (!name.starts_with(std::string(group) + "/")) continue;
                std::fprintf(stdout, "  %-28s %10.1f %11.2fx %11.2fx %14.1f\n",
                             name.c_str() + std::strlen(group) + 1, t.real * 1e3,
                             t.real / floor->second.real, t.real / one->second.real, t.cpu * 1e3);
            }
        }
        bool small = false;
        for (const auto& [name, one] : times_) {
            if (!name.starts_with("small/") || !name.ends_with("/1_threads")) continue;
            const std::string folder = name.substr(0, name.size() - 10);
            const auto eight =
                times_.find(folder + "/" + std::to_string(floor_threads) + "_threads");
            if (eight == times_.end()) continue;
            if (!small)
                std::fprintf(stdout, "\n%-30s %12s %12s %8s\n", "small folders, warm", "1 thread",
                             "8 threads", "8 / 1");
            small = true;
            std::fprintf(stdout, "  %-28s %9.0f us %9.0f us %7.2fx\n", folder.c_str() + 6,
                         one.real * 1e6, eight->second.real * 1e6, eight->second.real / one.real);
        }
        const auto tree = times_.find("list_answer/tree_and_dump");
        const auto direct = times_.find("list_answer/direct");
        if (tree != times_.end() && direct != times_.end())
            std::fprintf(stdout, "\n%-30s %12s %12s %8s\n  %-28s %9.2f ms %9.2f ms %7.1fx\n",
                         "list answer's text", "tree+dump", "direct", "ratio",
                         (std::to_string(listed.size()) + " records").c_str(),
                         tree->second.real * 1e3, direct->second.real * 1e3,
                         tree->second.real / direct->second.real);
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
    // Medians of interleaved repetitions unless told otherwise: the machine may be busy, and
    // interleaving spreads a burst of load over every benchmark instead of one.
    if (!palvex::bench::initialize_benchmarks(
            argv[0],
            {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
             "--benchmark_display_aggregates_only=true", "--benchmark_min_time=0.3"},
            {argv + 1, argv + argc}))
        return 1;

    std::string pattern = (fs::temp_directory_path() / "palvex-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    corpus = pattern;
    facts = palvex::bench::generate_corpus(corpus);
    // Written back now, so that write-back does not run during the measurements, and so that
    // eviction can drop every page.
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
    for (const int notes : {16, 32, 64, 128, 256}) {
        const fs::path folder = corpus.string() + "-" + std::to_string(notes);
        fs::create_directory(folder);
        palvex::bench::generate_corpus(folder, {.notes = notes, .over_limit = 0, .not_utf8 = 0});
        small_folders[notes] = folder;
    }
    if (auto notes = palvex::notes::list_note_files(corpus, "")) listed = std::move(*notes);
    evict_corpus();
    std::fprintf(stdout, "after eviction %.1f%% of the corpus's pages are cached\n",
                 100 * cached_share());
    register_benchmarks();
    RatioReporter reporter;
    palvex::bench::run_benchmarks(reporter);

    std::error_code ignored;
    fs::remove_all(corpus, ignored);
    for (const auto& [notes, folder] : small_folders)
        fs::remove_all(folder, ignored);
    return 0;
}
