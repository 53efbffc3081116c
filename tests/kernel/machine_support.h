// What the checks inside the test machine share: the skip outside it, small file helpers, a
// helper program kept running beside ledboard, and how busy a process has been.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/klog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kernelcheck {

// The checks change the kernel's devices: they run only in the machine that boot_machine.sh
// starts, which says so in the environment.
inline bool inTestMachine() {
  const char* marker = std::getenv("LEDBOARD_TEST_MACHINE");
  return marker != nullptr && std::string(marker) == "1";
}
#define NEEDS_TEST_MACHINE()                                                              \
  do {                                                                                    \
    if (!::kernelcheck::inTestMachine()) GTEST_SKIP() << "runs only in the test machine"; \
  } while (0)

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string firstLine(const std::string& path) {
  std::string text = readText(path);
  return text.substr(0, text.find('\n'));
}

// Writes `text` in one write, as sysfs and configfs attributes want it; false on failure.
inline bool writeAttribute(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && whole;
}

// True as soon as `predicate` holds, false after `timeout`.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A program run beside the one under test (a holder of a line or a port), ended at the end.
class Helper {
 public:
  explicit Helper(std::vector<std::string> argv) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      std::vector<char*> args;
      for (std::string& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Helper() { stop(); }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The lines of the kernel's log that tell of a fault in the kernel itself.
inline std::string kernelFaults() {
  std::string log(1 << 20, '\0');
  const int length = ::klogctl(3, log.data(), static_cast<int>(log.size()));  // read all
  log.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  std::istringstream lines(log);
  std::string faults;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("BUG:") != std::string::npos || line.find("Oops") != std::string::npos ||
        line.find("general protection") != std::string::npos) {
      faults += line + "\n";
    }
  }
  return faults;
}

// How often a process has been put to sleep and woken, from /proc: its context switches.
inline long contextSwitches(pid_t pid) {
  std::istringstream status(readText("/proc/" + std::to_string(pid) + "/status"));
  long total = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
      total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

}  // namespace kernelcheck
