// SPDX-License-Identifier: MIT
// Goal rows of a benchmark binary: a console reporter that also keeps each benchmark's CPU time
// (the median of its repetitions when there are several), and the table that sets two of them
// side by side, with their ratio, the goal and whether this run met it.
//
//   int main(int argc, char **argv) {
//     return qxbench::run_then(argc, argv, [](const qxbench::TimeKeeper &keeper) {
//       qxbench::print_goals(keeper, "Number formatting", {{"what", "ours", "theirs", ...}});
//     });
//   }
#ifndef QX_BENCH_GOALS_HPP
#define QX_BENCH_GOALS_HPP

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qxbench {

// Keeps the CPU time of every benchmark run, per iteration, in seconds (on a shared machine the
// real time also counts the time the process waited for a CPU).
class TimeKeeper : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.error_occurred) continue;
      // A repetition's own time until the median of all of them comes (it comes last).
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      seconds_[r.run_name.str()] =
          r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The seconds per iteration of the benchmark `name`; -1 when it did not run.
  double seconds(const std::string &name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? -1 : it->second;
  }

private:
  std::map<std::string, double> seconds_;
};

// A goal: benchmark `ours` against `theirs`, both doing `items` of the same work an iteration.
// `faster` goals want theirs / ours >= bound (a speed-up); the others ours / theirs <= bound
// (a time ratio). A goal without a bound is context: figures and ratio, nothing to meet.
struct Goal {
  std::string what, ours, theirs;
  double items = 1;
  bool faster = false;
  double bound = 0;
};

inline std::string time_text(double seconds) {
  char t[32];
  if (seconds < 1e-6)
    std::snprintf(t, sizeof t, "%.1f ns", seconds * 1e9);
  else if (seconds < 1e-3)
    std::snprintf(t, sizeof t, "%.2f us", seconds * 1e6);
  else
    std::snprintf(t, sizeof t, "%.2f ms", seconds * 1e3);
  return t;
}

// One line a goal: what, our time, theirs, the ratio, the goal, met or not met.
inline void print_goals(const TimeKeeper &keeper, const char *title,
                        const std::vector<Goal> &goals) {
  std::printf("\n== Goals: %s (our time, theirs, ratio, goal)\n", title);
  for (const Goal &g : goals) {
    const double ours = keeper.seconds(g.ours), theirs = keeper.seconds(g.theirs);
    if (ours <= 0 || theirs <= 0) {
      std::printf("%-58s not measured in this run (%s, %s)\n", g.what.c_str(), g.ours.c_str(),
                  g.theirs.c_str());
      continue;
    }
    const double ratio = g.faster ? theirs / ours : ours / theirs;
    std::printf("%-58s %10s %10s %6.2fx", g.what.c_str(), time_text(ours / g.items).c_str(),
                time_text(theirs / g.items).c_str(), ratio);
    if (g.bound <= 0)
      std::printf("  %s\n", g.faster ? "faster (context)" : "of the time (context)");
    else if (g.faster)
      std::printf("  goal >= %.1fx faster: %s\n", g.bound, ratio >= g.bound ? "met" : "NOT MET");
    else
      std::printf("  goal <= %.1fx the time: %s\n", g.bound, ratio <= g.bound ? "met" : "NOT MET");
  }
}

// A benchmark binary's main: the benchmarks the command line selects, then `goals` with their
// times. 1 for an argument the library does not know.
template <class Goals> int run_then(int argc, char **argv, Goals goals) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimeKeeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  goals(keeper);
  benchmark::Shutdown();
  return 0;
}

} // namespace qxbench

#endif
