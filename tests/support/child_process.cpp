#include "support/child_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace velmora::testing {

namespace {

void drain(int fd, std::string& out) {
  char buf[8192];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

}  // namespace

ChildResult run_velmora(const ChildOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2], refused_pipe[2];
  pipe2(out_pipe, O_CLOEXEC);
  pipe2(err_pipe, O_CLOEXEC);
  pipe2(in_pipe, O_CLOEXEC);
  // A byte on it says the confinement failed; a successful start closes it empty.
  pipe2(refused_pipe, O_CLOEXEC);
  std::vector<std::string> read_only;
  for (const auto& p : options.read_only) read_only.push_back(p.string());
  std::vector<std::string> argv_s{options.program.value_or(VELMORA_EXE)};
  argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_s;
  for (const auto& [k, v] : options.env) env_s.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);

  if (options.close_stdout_early) close(out_pipe[0]);
  pid_t pid = fork();
  if (pid == 0) {
    if (options.stdin_text) {
      dup2(in_pipe[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (options.file_size_limit) {
      // Both dispositions survive execve: the default one kills, an ignored one makes the
      // write fail with EFBIG.
      signal(SIGXFSZ, options.file_size_limit_kills ? SIG_DFL : SIG_IGN);
      struct rlimit limit {*options.file_size_limit, *options.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Only system calls between the fork and the start: the parent runs other threads.
    auto refuse = [&] {
      char byte = 'r';
      (void)!write(refused_pipe[1], &byte, 1);
      _exit(127);
    };
    if (!read_only.empty()) {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        refuse();
      for (const auto& dir : read_only) {
        if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
          refuse();
      }
    }
    if (options.user) {
      if (setgroups(0, nullptr) != 0 || setgid(options.user->second) != 0 ||
          setuid(options.user->first) != 0 || access(argv[0], X_OK) != 0)
        refuse();
    }
    if (options.start_delay.count() > 0) {
      struct timespec left {options.start_delay.count() / 1000, (options.start_delay.count() % 1000) * 1000000};
      while (nanosleep(&left, &left) != 0 && errno == EINTR) {
      }
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(refused_pipe[1]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  if (options.stdin_text) {
    // A child that ends without reading its input must not take the test down with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    std::string_view rest = *options.stdin_text;
    while (!rest.empty()) {
      ssize_t n = write(in_pipe[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  close(in_pipe[1]);
  if (options.interrupt_when) {
    // A child that ended on its own is left as it is: waitid with WNOWAIT looks without
    // reaping it, so the pid cannot be reused before the signal goes out.
    auto running = [pid] {
      siginfo_t info{};
      return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (running() && !options.interrupt_when() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (running()) kill(pid, options.interrupt_signal);
  }
  ChildResult result;
  std::thread err_reader([&] { drain(err_pipe[0], result.stderr_text); });
  if (!options.close_stdout_early) drain(out_pipe[0], result.stdout_text);
  err_reader.join();
  int status = 0;
  waitpid(pid, &status, 0);
  if (!options.close_stdout_early) close(out_pipe[0]);
  close(err_pipe[0]);
  char refused = 0;
  result.confinement_refused = read(refused_pipe[0], &refused, 1) == 1;
  close(refused_pipe[0]);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

bool lock_awaited(const std::filesystem::path& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return false;
  // A line per lock: "1: FLOCK  ADVISORY  WRITE 8323 fe:00:10953796 0 EOF", a waiter's with
  // "->" after the number; the file is "MAJOR:MINOR:INODE", the device numbers in hex.
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream words(line);
    std::string number, arrow, word;
    words >> number >> arrow;
    if (arrow != "->") continue;
    while (words >> word)
      if (word == device) return true;
  }
  return false;
}

}  // namespace velmora::testing
