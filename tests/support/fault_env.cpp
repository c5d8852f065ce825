/*
 * Makes chosen calls fail by counting them, and lets a table stand in for the archiver. Renames,
 * links and spawns ask take() before they are forwarded, so a call that is to fail never reaches
 * the target. For the canned lister, start_program writes the listing at once and keeps its status
 * under a made-up process id, which wait_program looks up later.
 */
#include "support/fault_env.h"

#include <fstream>

#include "util/text.h"

namespace dupsift::testing {

void FaultEnv::fail(Operation operation, int nth, int error) {
  // Stored as an absolute call number: after 3 writes, fail(kWrite, 2) stores 5, so the fifth
  // write fails.
  fail_at_[operation] = counts_[operation] + nth;
  errors_[operation] = error;
}

int FaultEnv::take(Operation operation) {
  ++counts_[operation];
  // Zero means that no failure is set; clearing the entry below is what makes a failure happen
  // only once.
  if (fail_at_[operation] == 0 || counts_[operation] != fail_at_[operation]) return 0;
  fail_at_[operation] = 0;
  return errors_[operation];
}

std::unique_ptr<platform::File> FaultEnv::open_file(std::string_view path, platform::OpenMode mode,
                                                    int* error) {
  std::unique_ptr<platform::File> file = target().open_file(path, mode, error);
  // Writes and syncs are made on the file, not through this class, so the file must ask back here;
  // this object has to outlive it.
  if (file) file->set_faults(this);
  return file;
}

bool FaultEnv::rename_file(std::string_view from, std::string_view to, int* error) {
  if (int fault = take(kRename); fault != 0) {
    if (error != nullptr) *error = fault;
    return false;
  }
  return target().rename_file(from, to, error);
}

bool FaultEnv::link_file(std::string_view from, std::string_view to, int* error) {
  if (int fault = take(kLink); fault != 0) {
    if (error != nullptr) *error = fault;
    return false;
  }
  return target().link_file(from, to, error);
}

bool FaultEnv::start_program(const std::string& program, const std::vector<std::string>& args,
                             std::string_view stdout_path, platform::ChildProcess* child) {
  if (take(kSpawn) != 0) return false;
  return target().start_program(program, args, stdout_path, child);
}

const char* CannedArchiverEnv::get_environment(const char* name) {
  if (std::string_view(name) == "PATH") return "/fake";
  return FaultEnv::get_environment(name);
}

bool CannedArchiverEnv::is_executable_file(std::string_view path) {
  return path == "/fake\\lister";
}

bool CannedArchiverEnv::start_program(const std::string& program,
                                      const std::vector<std::string>& args,
                                      std::string_view stdout_path, platform::ChildProcess* child) {
  if (program != "/fake\\lister" || args.empty()) {
    return FaultEnv::start_program(program, args, stdout_path, child);
  }
  // Counted like any spawn, so that a test can make it fail.
  if (take(kSpawn) != 0) return false;
  std::string archive = args.back();
  size_t slash = archive.find_last_of('/');
  std::string name = to_upper(slash == std::string::npos ? archive : archive.substr(slash + 1));
  listed_.push_back(name);
  auto found = listings_.find(name);
  // An archive without a canned listing gives empty output and status 9.
  Listing listing = found == listings_.end() ? Listing{"", 9} : found->second;
  // The temporary stream closes at the end of this statement, so the listing is complete before
  // the caller waits.
  std::ofstream(resolve(stdout_path), std::ios::binary | std::ios::trunc) << listing.text;
  child->pid = next_pid_++;
  statuses_[child->pid] = listing.status;
  return true;
}

int CannedArchiverEnv::wait_program(const platform::ChildProcess& child) {
  auto found = statuses_.find(child.pid);
  // An id that is not in the table belongs to a program the target started.
  if (found == statuses_.end()) return FaultEnv::wait_program(child);
  int status = found->second;
  statuses_.erase(found);
  return status;
}

}  // namespace dupsift::testing
