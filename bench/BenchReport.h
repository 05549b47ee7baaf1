#pragma once
// The common main of the benchmarks: every benchmark runs repeated and interleaved with the others
// (the machine is shared, so a slow spell hits the measured path and its reference alike), and
// the last line sets each measured path against its fair reference: the median time per item of
// both, the ratio and the goal. Extra figures (peak memory) go on that line too.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace KeloBench {

struct Comparison {
    std::string measured;
    std::string reference;
    double goal;  // the ratio the measured path should stay under
};

// Collects the time per item of every repetition while printing as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    CollectingReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            double ns = run.real_accumulated_time * 1e9 / double(run.iterations);
            if (auto it = run.counters.find("items_per_second"); it != run.counters.end() && it->second.value > 0)
                ns = 1e9 / it->second.value;
            samples[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)].push_back(ns);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Median ns per item, or a negative value when the benchmark did not run.
    double Median(const std::string& name) const {
        auto it = samples.find(name);
        if (it == samples.end() || it->second.empty()) return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> samples;
};

inline std::string Figure(double ns) {
    char text[32];
    if (ns >= 1e6) std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    else if (ns >= 1e3) std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    else std::snprintf(text, sizeof text, "%.1f ns", ns);
    return text;
}

// Runs what the command line selects (5 interleaved repetitions unless it says otherwise) and
// prints the comparison line last. `extra` is appended to it.
template <class Extra>
int Run(int argc, char** argv, const std::vector<Comparison>& comparisons, Extra extra) {
    std::vector<char*> args(argv, argv + argc);
    bool repetitions = false, interleaving = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        repetitions |= a.rfind("--benchmark_repetitions", 0) == 0;
        interleaving |= a.rfind("--benchmark_enable_random_interleaving", 0) == 0;
    }
    static char kRepetitions[] = "--benchmark_repetitions=5";
    static char kInterleaving[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitions) args.push_back(kRepetitions);
    if (!interleaving) args.push_back(kInterleaving);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::string line;
    for (const auto& c : comparisons) {
        double m = reporter.Median(c.measured), r = reporter.Median(c.reference);
        if (m < 0 || r < 0) continue;
        char text[96];
        std::snprintf(text, sizeof text, " = %.2fx (goal <= %.2fx)", m / r, c.goal);
        if (!line.empty()) line += " | ";
        line += c.measured + " " + Figure(m) + " vs fair reference " + c.reference + " " + Figure(r) + text;
    }
    std::string more = extra();
    if (!more.empty()) line += (line.empty() ? "" : " | ") + more;
    std::printf("%s\n", line.empty() ? "no comparison ran" : line.c_str());
    return 0;
}

inline int Run(int argc, char** argv, const std::vector<Comparison>& comparisons) {
    return Run(argc, argv, comparisons, [] { return std::string(); });
}

}  // namespace KeloBench
