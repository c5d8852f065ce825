// Times DUPCONTENTS with the default settings on a synthetic collection:
// opening the database (loading the master lists and every member list),
// the analysis, and on request the comparison of every pair, whose report
// must be the same. Prints one line of figures.
//
// Opening and analysis are repeated (three times unless --repeat says
// otherwise) and the fastest of each is shown, so that other work on the
// machine disturbs the figures less.
//
// The collection is of the real shape, or with --stress of the fixed pool of
// names (bench/synthetic_collection.h).
//
//   dupsift_contents_bench ARCHIVES [--pairwise] [--stress] [--jobs N] [--repeat N] [--directory
//   DIR]
//                          [--seed N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "analysis/duplicate_contents.h"
#include "config/definitions.h"
#include "config/settings.h"
#include "db/database.h"
#include "log/log.h"
#include "platform/platform.h"
#include "support/pairwise_report.h"
#include "synthetic_collection.h"
#include "util/text.h"

namespace dupsift::bench {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lets the peak resident memory start again from what is in use now, so
// that the generation of the collection does not count.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak resident memory of the process so far, in MiB (VmHWM).
double peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string group_count(const std::string& report) {
  const std::string tag = "Number of matching file groups: ";
  size_t at = report.rfind(tag);
  if (at == std::string::npos) return "?";
  at += tag.size();
  return report.substr(at, report.find('\n', at) - at);
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(
        stderr,
        "usage: %s ARCHIVES [--pairwise] [--stress] [--jobs N] [--repeat N] [--directory DIR] "
        "[--seed N]\n",
        argv[0]);
    return 2;
  }
  CollectionShape shape;
  shape.archives = std::strtoul(argv[1], nullptr, 10);
  bool pairwise = false;
  int jobs = 1;  // ListJobs: the threads that search, 0 for one per processor
  int repeat = 3;
  std::string directory = "/tmp/dupsift-bench";
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--pairwise") {
      pairwise = true;
    } else if (word == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (word == "--directory" && i + 1 < argc) {
      directory = argv[++i];
    } else if (word == "--jobs" && i + 1 < argc) {
      jobs = std::atoi(argv[++i]);
    } else if (word == "--stress") {
      shape.stress = true;
    } else if (word == "--seed" && i + 1 < argc) {
      shape.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    }
  }

  std::unique_ptr<platform::Env> env = platform::make_posix_env();
  configure_log(LogOptions{kTrace, true, env.get()});
  Settings s;
  s.Quiet = 1;
  s.ListJobs = jobs;
  (void)env->make_directory(directory);
  DatabaseDefinition definition;
  if (!write_synthetic_database(*env, directory, "BENCH", shape, &definition)) {
    std::fprintf(stderr, "cannot write the database into %s\n", directory.c_str());
    return 1;
  }
  reset_peak_memory();

  Database database(*env);
  std::string report_path = directory + "/report.txt";
  double load = 0;
  double analysis = 0;
  for (int round = 0; round < repeat; ++round) {
    if (round > 0) (void)database.close();
    auto start = std::chrono::steady_clock::now();
    if (!database.open(definition, false, "Analyzing")) return 1;
    double seconds = seconds_since(start);
    load = round == 0 ? seconds : std::min(load, seconds);

    std::FILE* report = env->open_stream(report_path, "w");
    if (report == nullptr) return 1;
    start = std::chrono::steady_clock::now();
    (void)analyze_duplicate_contents(s, database, report);
    std::fflush(report);
    seconds = seconds_since(start);
    analysis = round == 0 ? seconds : std::min(analysis, seconds);
    std::fclose(report);
  }
  double peak = peak_memory_mib();
  std::string report = read_text(report_path);
  size_t members = 0;
  for (const ArchiveListEntry& entry : database.archive_list()) members += entry.members.size();

  std::printf(
      "archives %zu, members %zu: load %.3f s, analysis %.3f s, analysis/load %.2f, "
      "peak memory %.1f MiB, %s groups",
      database.archive_list().size(), members, load, analysis, analysis / load, peak,
      group_count(report).c_str());
  if (pairwise) {
    auto start = std::chrono::steady_clock::now();
    std::string reference = testing::pairwise_contents_report(s, database.archive_list());
    double pairwise_time = seconds_since(start);
    std::printf(", pairwise %.3f s (%.0f times the analysis, %s report)", pairwise_time,
                pairwise_time / analysis, reference == report ? "same" : "DIFFERENT");
    if (reference != report) {
      std::printf("\n");
      return 1;
    }
  }
  std::printf("\n");
  (void)database.close();
  return 0;
}

}  // namespace
}  // namespace dupsift::bench

int main(int argc, char** argv) { return dupsift::bench::run(argc, argv); }
