/*
 * Wraps the Google Benchmark set-up and run. initialize_benchmarks puts the command line after the
 * defaults, and it must be called before run_benchmarks. run_benchmarks prints the load average
 * before and after the run, then calls Shutdown.
 */
#include "runner.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace palvex::bench {

std::string load_average() {
    double load[3] = {};
    // A short or failed read gives "unknown", never partly filled figures.
    if (::getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", load[0], load[1], load[2]);
    return text;
}

bool initialize_benchmarks(const char* program, std::vector<std::string> defaults,
                           std::vector<std::string> args) {
    // Command-line flags come after the defaults, so a flag given twice takes the command line's
    // value.
    defaults.insert(defaults.end(), args.begin(), args.end());
    // argv points into `defaults`, which outlives Initialize.
    std::vector<char*> argv{const_cast<char*>(program)};
    for (auto& flag : defaults)
        argv.push_back(flag.data());
    int count = static_cast<int>(argv.size());
    benchmark::Initialize(&count, argv.data());
    // Initialize removes the flags it knows, so anything left over is unknown.
    return !benchmark::ReportUnrecognizedArguments(count, argv.data());
}

RatioReporterBase::RatioReporterBase()
    : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

std::string RatioReporterBase::case_name(const Run& run) {
    std::string name = run.run_name.str();
    constexpr std::string_view wall_clock = "/real_time";
    // For example "list/10000/real_time" becomes "list/10000".
    if (name.ends_with(wall_clock)) name.resize(name.size() - wall_clock.size());
    return name;
}

void run_benchmarks(benchmark::BenchmarkReporter& reporter) {
    std::fprintf(stdout, "load average before: %s (%u processors)\n", load_average().c_str(),
                 std::thread::hardware_concurrency());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fprintf(stdout, "\nload average after: %s\n", load_average().c_str());
    benchmark::Shutdown();
}

} // namespace palvex::bench
