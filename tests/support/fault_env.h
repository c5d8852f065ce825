// Stand-ins for parts of the operating system in in-process tests: an
// environment that makes the Nth write, sync, rename, link or spawn fail,
// and one whose archiver writes a canned listing instead of running.
#ifndef DUPSIFT_TESTS_SUPPORT_FAULT_ENV_H_
#define DUPSIFT_TESTS_SUPPORT_FAULT_ENV_H_

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dupsift::testing {

// Forwards everything to the real environment; the operations that a test
// names fail, once, at their Nth call (counted from 1, every file together;
// a flush counts as a write).
class FaultEnv : public platform::ForwardingEnv, public platform::FileFaults {
 public:
  enum Operation { kWrite, kSync, kRename, kLink, kSpawn, kOperationCount };

  explicit FaultEnv(platform::Env& target) : ForwardingEnv(target) {}

  // The `nth` call of `operation` from now on fails with `error`.
  void fail(Operation operation, int nth, int error = ENOSPC);
  // How many calls of `operation` there have been.
  int count(Operation operation) const { return counts_[operation]; }

  std::unique_ptr<platform::File> open_file(std::string_view path, platform::OpenMode mode,
                                            int* error = nullptr) override;
  bool rename_file(std::string_view from, std::string_view to, int* error = nullptr) override;
  bool link_file(std::string_view from, std::string_view to, int* error = nullptr) override;
  bool start_program(const std::string& program, const std::vector<std::string>& args,
                     std::string_view stdout_path, platform::ChildProcess* child) override;

  int write_fault() override { return take(kWrite); }
  int sync_fault() override { return take(kSync); }

 protected:
  // Counts a call; its error number when it is to fail, else 0.
  int take(Operation operation);

 private:
  int counts_[kOperationCount] = {};
  int fail_at_[kOperationCount] = {};
  int errors_[kOperationCount] = {};
};

// An archiver that is a table: the program "lister" is found in the PATH
// element "/fake", and running it on an archive writes that archive's
// canned listing to the work file and ends with its status, without a
// process. Archives are named by their file name, upper case.
class CannedArchiverEnv : public FaultEnv {
 public:
  struct Listing {
    std::string text;
    int status = 0;
  };

  explicit CannedArchiverEnv(platform::Env& target) : FaultEnv(target) {}

  void set_listing(const std::string& archive_name, Listing listing) {
    listings_[archive_name] = std::move(listing);
  }
  // The archives listed so far, in order.
  const std::vector<std::string>& listed() const { return listed_; }

  const char* get_environment(const char* name) override;
  bool is_executable_file(std::string_view path) override;
  bool start_program(const std::string& program, const std::vector<std::string>& args,
                     std::string_view stdout_path, platform::ChildProcess* child) override;
  int wait_program(const platform::ChildProcess& child) override;

 private:
  std::map<std::string, Listing> listings_;
  std::vector<std::string> listed_;
  std::map<int, int> statuses_;  // by fake process id
  int next_pid_ = 100000;
};

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_FAULT_ENV_H_
