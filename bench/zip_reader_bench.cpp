// Times the builtin ZIP reader over every ZIP of a directory tree against
// the floor of any reader: opening the file, stating it, reading its tail
// (the end record's search window, or the whole file when smaller) and
// closing it. Each is run --repeat times (3 unless told) over all archives,
// and the fastest round of each is shown, so that other work on the machine
// disturbs the figures less. The first round also warms the page cache.
// With --threads N the floor is also measured on N threads at once, each
// taking the next 64 archives, which bounds what any parallel read can gain.
//
//   dupsift_zip_reader_bench DIRECTORY [--repeat N] [--threads N]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "listing/builtin/byte_source.h"
#include "listing/builtin/zip_reader.h"

namespace {

constexpr size_t kTail = 22 + 65535 + 20;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Open, fstat, read the tail, close: what no reader of the central
// directory can do without.
size_t floor_read(const std::string* paths, size_t count, std::vector<char>* buffer) {
  size_t bytes = 0;
  for (const std::string* path = paths; path != paths + count; ++path) {
    int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    if (fstat(fd, &info) == 0) {
      size_t count = std::min<size_t>(kTail, static_cast<size_t>(info.st_size));
      ssize_t got = pread(fd, buffer->data(), count, info.st_size - static_cast<off_t>(count));
      if (got > 0) bytes += static_cast<size_t>(got);
    }
    close(fd);
  }
  return bytes;
}

// The floor on `threads` threads at once over all the paths.
void floor_read_on_threads(const std::vector<std::string>& paths, size_t threads) {
  constexpr size_t kChunk = 64;
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::vector<char> buffer(kTail);
      for (size_t first = next.fetch_add(kChunk); first < paths.size();
           first = next.fetch_add(kChunk)) {
        (void)floor_read(paths.data() + first, std::min(kChunk, paths.size() - first), &buffer);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
}

size_t builtin_read(dupsift::platform::Env& env, const std::vector<std::string>& paths,
                    size_t* complete) {
  size_t members = 0;
  *complete = 0;
  for (const std::string& path : paths) {
    std::unique_ptr<dupsift::builtin::FileSource> source =
        dupsift::builtin::open_file_source(env, path);
    if (!source) continue;
    dupsift::builtin::ReadResult result = dupsift::builtin::read_zip(*source);
    members += result.members.size();
    if (result.status == dupsift::builtin::ReadStatus::kComplete) ++*complete;
  }
  return members;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY [--repeat N] [--threads N]\n", argv[0]);
    return 2;
  }
  int repeat = 3;
  int threads = 0;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--repeat")
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (std::string(argv[i]) == "--threads")
      threads = std::max(0, std::atoi(argv[++i]));
  }
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".ZIP" || extension == ".zip")) {
      paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    std::fprintf(stderr, "no ZIP under %s\n", argv[1]);
    return 1;
  }
  std::unique_ptr<dupsift::platform::Env> env = dupsift::platform::make_posix_env();
  std::vector<char> buffer(kTail);
  double floor = 0;
  double floor_threads = 0;
  double builtin = 0;
  size_t members = 0;
  size_t complete = 0;
  for (int round = 0; round < repeat; ++round) {
    auto start = std::chrono::steady_clock::now();
    (void)floor_read(paths.data(), paths.size(), &buffer);
    double seconds = seconds_since(start);
    floor = round == 0 ? seconds : std::min(floor, seconds);
    if (threads > 0) {
      start = std::chrono::steady_clock::now();
      floor_read_on_threads(paths, static_cast<size_t>(threads));
      seconds = seconds_since(start);
      floor_threads = round == 0 ? seconds : std::min(floor_threads, seconds);
    }
    start = std::chrono::steady_clock::now();
    members = builtin_read(*env, paths, &complete);
    seconds = seconds_since(start);
    builtin = round == 0 ? seconds : std::min(builtin, seconds);
  }
  double n = static_cast<double>(paths.size());
  std::printf("archives %zu (%zu read whole), members %zu\n", paths.size(), complete, members);
  std::printf("floor (open, fstat, read the tail, close)  %8.2f us per archive\n", floor / n * 1e6);
  if (threads > 0) {
    std::printf("floor on %d threads                        %8.2f us per archive\n", threads,
                floor_threads / n * 1e6);
    std::printf("  speed-up over one thread                 %8.2f\n", floor / floor_threads);
  }
  std::printf("builtin ZIP reader                         %8.2f us per archive\n",
              builtin / n * 1e6);
  std::printf("  ratio to the floor                       %8.2f\n", builtin / floor);
  return complete == paths.size() ? 0 : 1;
}
