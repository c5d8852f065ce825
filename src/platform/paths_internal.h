// The POSIX environment and its directory cache, shared by the platform's
// source files.
#ifndef DUPSIFT_PLATFORM_PATHS_INTERNAL_H_
#define DUPSIFT_PLATFORM_PATHS_INTERNAL_H_

#include <atomic>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace dupsift::platform {

// The listings of the directories that resolution has looked into, each
// name kept under its lower-case form. Safe to use from several threads (the
// builtin reads of a parallel BUILD resolve their archives' paths).
class DirectoryCache {
 public:
  // The native path of `path` resolved case-insensitively (see Env::resolve).
  std::string resolve(std::string_view path);
  // The names of the directory of `path` that equal its last component
  // folded to lower case, in byte order (see Env::case_variants).
  std::vector<std::string> case_variants(std::string_view path);
  // The program created (or renamed something to) this native path.
  void note_created(const std::string& native);
  // The program deleted (or renamed something away from) this native path.
  void note_removed(const std::string& native);
  void clear();
  DirectoryCache();
  ~DirectoryCache();
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;
  int reads() const { return reads_; }

 private:
  // The names of one directory, each with its lower-case form, sorted by
  // that form and then by the name: the names of one form lie together in
  // byte order, so that the first is the one resolution takes. One sorted
  // array, so that reading in a directory of thousands of names costs one
  // sort, not an allocation or two per name.
  struct Listing {
    std::vector<std::pair<std::string, std::string>> names;  // (folded, name)
    // The names whose lower-case form is `folded`, in byte order.
    std::vector<std::string> variants(const std::string& folded) const;
    void insert(const std::string& folded, const std::string& name);
    void erase(const std::string& folded, const std::string& name);
  };
  const Listing& listing_of(const std::string& directory);
  static Listing read_listing(const std::string& directory);
  std::string resolve_native(const std::string& native);

  // Shared while a kept listing is only read (the builtin reads of a BUILD
  // look up names on many threads at once), exclusive while one is read in
  // or changed.
  std::shared_mutex mutex_;
  // A kept listing is never changed, only replaced (change_listing), so that
  // a thread may go on reading one it took.
  std::map<std::string, std::shared_ptr<const Listing>> listings_;
  template <typename Change>
  void change_listing(const std::string& directory, Change change);
  // Raised whenever a kept listing of any cache is added, replaced or
  // dropped, and when a cache is made or goes: what a thread kept of the
  // last listing it used holds while this has not moved.
  static std::atomic<uint64_t> changes;
  int reads_ = 0;
};

// Splits a native path into its directory (as the cache keys it: empty for
// a bare name, "/" for a name at the root) and name (paths.cpp).
void split_native(const std::string& native, std::string* directory, std::string* name);

// A time in seconds since 1970 UTC as local time, and a time with its
// seconds rounded down to an even number (file_dates.cpp).
DateTime to_local(std::time_t seconds);
DateTime even_seconds(DateTime when);

class PosixEnv : public Env {
 public:
  std::string resolve(std::string_view path) override { return cache_.resolve(path); }
  std::unique_ptr<File> open_file(std::string_view path, OpenMode mode,
                                  int* error = nullptr) override;
  std::unique_ptr<RandomAccessFile> open_random_access(
      std::string_view path, int* error = nullptr,
      PathMatch match = PathMatch::kIgnoringCase) override;
  std::FILE* open_stream(std::string_view path, const char* mode, int* error = nullptr) override;
  bool file_exists(std::string_view path) override;
  bool is_regular_file(std::string_view path) override;
  bool remove_file(std::string_view path, int* error = nullptr) override;
  bool rename_file(std::string_view from, std::string_view to, int* error = nullptr) override;
  bool link_file(std::string_view from, std::string_view to, int* error = nullptr) override;
  std::string canonical_path(std::string_view path, int* error = nullptr) override;
  bool is_symbolic_link(std::string_view path) override;
  bool exists_as_written(std::string_view path) override;
  FileKind file_kind(std::string_view path) override;
  std::string read_symbolic_link(std::string_view path, int* error = nullptr) override;
  bool make_symbolic_link(std::string_view target, std::string_view path,
                          int* error = nullptr) override;
  bool can_replace(std::string_view path, int* error = nullptr) override;
  std::vector<std::string> case_variants(std::string_view path) override {
    return cache_.case_variants(path);
  }
  bool copy_owner_and_mode(std::string_view from, std::string_view to,
                           int* error = nullptr) override;
  bool can_copy_owner(std::string_view from, int* error = nullptr) override;
  bool make_directory(std::string_view path, int* error = nullptr) override;
  bool list_directory(std::string_view path, std::vector<std::string>* names, int* error = nullptr,
                      std::vector<FileKind>* kinds = nullptr) override;
  bool query_file_info(std::string_view path, FileInfo* info, int* error, bool* opened) override;
  bool stat_file(std::string_view path, FileInfo* info, int* error) override;
  bool read_created_date(std::string_view path, DateTime* when) override;
  SetDatesResult set_file_dates(std::string_view path, int which, const DateTime& when,
                                int* error) override;
  bool copy_file_times(std::string_view from, std::string_view to, int* error = nullptr) override;
  bool is_executable_file(std::string_view path) override;
  bool start_program(const std::string& program, const std::vector<std::string>& args,
                     std::string_view stdout_path, ChildProcess* child) override;
  int wait_program(const ChildProcess& child) override;
  std::thread start_thread(std::function<void()> body) override;
  bool own_file_table() override;
  void install_stop_signals() override;
  int stop_signal() override;
  const char* get_environment(const char* name) override;
  int process_id() override;
  int processor_count() override;
  std::string current_directory() override;
  bool change_directory(std::string_view path) override;
  void read_one_character() override;
  bool is_terminal(StandardStream stream) override;
  DateTime local_now() override;

  DirectoryCache& cache() { return cache_; }

 private:
  // Opens a regular file; -1 with *error set otherwise.
  int open_regular_file(std::string_view path, int flags, int* error);

  DirectoryCache cache_;
};

}  // namespace dupsift::platform

#endif  // DUPSIFT_PLATFORM_PATHS_INTERNAL_H_
