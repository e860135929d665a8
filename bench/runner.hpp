#pragma once
// What every Google Benchmark program here does around its own cases: defaults that the command
// line may override, and the machine's load printed before and after the run, since the figures
// mean little on a busy machine.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace palvex::bench {

// The load average over 1, 5 and 15 minutes, as text.
std::string load_average();

// Hands Google Benchmark `defaults` and then `args` (the command line after the program's name,
// less any flags of the program's own), so that a flag given on the command line wins. False,
// after saying why, when a flag is not one it knows.
bool initialize_benchmarks(const char* program, std::vector<std::string> defaults,
                           std::vector<std::string> args);

// The console report, in columns where the output is not a terminal (a log), for reporters that
// add a table of ratios after it.
class RatioReporterBase : public benchmark::ConsoleReporter {
  public:
    RatioReporterBase();

  protected:
    // The name a run goes by in those tables: without the "/real_time" of wall-clock runs.
    static std::string case_name(const Run& run);
};

// Runs every registered benchmark into `reporter`, between two lines with the load average.
void run_benchmarks(benchmark::BenchmarkReporter& reporter);

} // namespace palvex::bench
