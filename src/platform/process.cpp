// Processes, the environment, the console and the clock on a POSIX system.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/paths_internal.h"
#include "platform/platform.h"

extern char** environ;

namespace dupsift::platform {
namespace {

// The first stop signal that came, or 0: the one piece of process-wide state
// besides the logger, as a signal handler can only leave a flag.
volatile std::sig_atomic_t stop_signal_number = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void note_stop_signal(int number) {
  if (stop_signal_number == 0) stop_signal_number = number;
}

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kStopSignals) sigaddset(&set, number);
  return set;
}

// Kills the archiver and whatever it started: it runs in a process group
// of its own. Its listing is no longer wanted, so nothing gentler is needed.
void kill_child(pid_t pid) {
  if (::kill(-pid, SIGKILL) != 0) (void)::kill(pid, SIGKILL);
}

// Waits until the child has ended or a stop signal has come, without the
// gap in which a signal that comes just before the wait starts would go
// unnoticed: the stop signals stay blocked except inside ppoll. False when
// the system cannot wait that way.
bool wait_for_end_or_stop(pid_t pid) {
  // Through syscall: the C library's declaration lacks C linkage for C++.
  int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (descriptor < 0) return false;
  sigset_t stops = stop_signal_set();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
  while (stop_signal_number == 0) {
    struct pollfd end = {descriptor, POLLIN, 0};
    int ready = ::ppoll(&end, 1, nullptr, &previous);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(descriptor);
  return true;
}

}  // namespace

void PosixEnv::install_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  // Writes and reads go on after the handler (a report piped to a slow
  // reader loses no bytes); the wait for an archiver is a ppoll, which a
  // signal always ends.
  action.sa_flags = SA_RESTART;
  for (int number : kStopSignals) (void)::sigaction(number, &action, nullptr);
}

int PosixEnv::stop_signal() { return stop_signal_number; }

bool PosixEnv::is_executable_file(std::string_view path) {
  std::string native = resolve(path);
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(native.c_str(), R_OK | X_OK) == 0;
}

bool PosixEnv::start_program(const std::string& program, const std::vector<std::string>& args,
                             std::string_view stdout_path, ChildProcess* child) {
  std::string native_program = resolve(program);
  std::string native_output = resolve(stdout_path);
  struct stat st;
  bool existed = ::stat(native_output.c_str(), &st) == 0;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, native_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0666);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(native_program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The archiver gets the default action for SIGXFSZ, whatever this
  // process does with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  for (int number : kStopSignals) sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A process group of its own: a signal from the terminal reaches this
  // process only, which stops the archiver and all it started as one.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  posix_spawnattr_setsigmask(&attributes, &unblocked);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int status =
      ::posix_spawn(&pid, native_program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (!existed && ::stat(native_output.c_str(), &st) == 0) cache_.note_created(native_output);
  if (status != 0) {
    child->start_error = status;
    errno = status;
    return false;
  }
  child->pid = pid;
  child->start_error = 0;
  return true;
}

bool is_resource_shortage(int error) { return error == EAGAIN || error == ENOMEM; }

std::thread PosixEnv::start_thread(std::function<void()> body) {
  return std::thread(std::move(body));
}

bool PosixEnv::own_file_table() { return ::unshare(CLONE_FILES) == 0; }

int PosixEnv::wait_program(const ChildProcess& child) {
  if (!wait_for_end_or_stop(child.pid)) {
    // Without a process descriptor (a kernel before 5.3) the wait goes on
    // to the child's own end, and the stop is noticed after it.
    int status = 0;
    pid_t ended = 0;
    while (stop_signal_number == 0 && (ended = ::waitpid(child.pid, &status, 0)) < 0) {
      if (errno != EINTR) return 127;
    }
    if (ended == child.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (stop_signal_number != 0) kill_child(child.pid);
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

int Env::run_program(const std::string& program, const std::vector<std::string>& args,
                     std::string_view stdout_path) {
  ChildProcess child;
  if (!start_program(program, args, stdout_path, &child)) return 127;
  return wait_program(child);
}

void ignore_file_size_limit_signal() { (void)std::signal(SIGXFSZ, SIG_IGN); }

void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

const char* PosixEnv::get_environment(const char* name) { return std::getenv(name); }

int PosixEnv::process_id() { return static_cast<int>(::getpid()); }

int PosixEnv::processor_count() {
  // The processors this process may run on (taskset, cgroup cpusets), not
  // all that are online.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

std::string PosixEnv::current_directory() {
  std::vector<char> buffer(PATH_MAX + 1);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool PosixEnv::change_directory(std::string_view path) {
  return ::chdir(resolve(path).c_str()) == 0;
}

void PosixEnv::read_one_character() { (void)std::getchar(); }

bool PosixEnv::is_terminal(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return ::isatty(STDIN_FILENO) == 1;
    case StandardStream::kOutput:
      return ::isatty(STDOUT_FILENO) == 1;
    case StandardStream::kError:
      return ::isatty(STDERR_FILENO) == 1;
  }
  return false;
}

DateTime PosixEnv::local_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::unique_ptr<Env> make_posix_env() { return std::make_unique<PosixEnv>(); }

int directory_reads(Env& env) {
  auto* posix = dynamic_cast<PosixEnv*>(&env);
  return posix == nullptr ? -1 : posix->cache().reads();
}

void clear_directory_cache(Env& env) {
  if (auto* posix = dynamic_cast<PosixEnv*>(&env)) posix->cache().clear();
}

}  // namespace dupsift::platform
