// The note store on its own, for benchmarks that drive the whole program from outside:
//
//   palvex_bench_store corpus FOLDER           writes the fixed-seed corpus into FOLDER (empty or
//                                              missing) and prints its facts as JSON
//   palvex_bench_store time FOLDER RUNS QUERY  lists FOLDER with QUERY RUNS times and prints each
//                                              call's milliseconds as a JSON array
//
// The listing is the very store call that `list_notes` makes, so its time is the floor that
// the page's "typed -> painted" is measured against, in the same run and on the same folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "corpus.hpp"
#include "notes/store.hpp"

namespace {

namespace fs = std::filesystem;

int usage() {
    std::fputs("usage: palvex_bench_store corpus FOLDER\n"
               "       palvex_bench_store time FOLDER RUNS QUERY\n",
               stderr);
    return 2;
}

int write_corpus(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_empty(folder, error)) {
        std::fprintf(stderr, "%s must be an empty folder\n", folder.c_str());
        return 1;
    }
    const auto facts = palvex::bench::generate_corpus(folder);
    // Written back now, so that write-back does not run during the measurements.
    if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    std::printf("{\"notes\": %d, \"bytes\": %ju, \"tagged\": %d, \"title_word\": \"%s\", "
                "\"with_title_word\": %d, \"body_word\": \"%s\", \"with_body_word\": %d}\n",
                facts.notes, facts.bytes, facts.tagged, palvex::bench::title_word,
                facts.with_title_word, palvex::bench::body_word, facts.with_body_word);
    return 0;
}

int time_listing(const fs::path& folder, int runs, const std::string& query) {
    std::string times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto notes = palvex::notes::list_note_files(folder, query);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        if (!notes) {
            std::fprintf(stderr, "%s\n", notes.error().c_str());
            return 1;
        }
        times += (i ? ", " : "") + std::to_string(took.count());
    }
    std::printf("[%s]\n", times.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "corpus") return write_corpus(argv[2]);
    if (argc == 5 && std::string(argv[1]) == "time") {
        const int runs = std::atoi(argv[3]);
        if (runs < 1) return usage();
        return time_listing(argv[2], runs, argv[4]);
    }
    return usage();
}
