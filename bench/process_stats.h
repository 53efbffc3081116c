// How much processor time another process has used, read from /proc.
#pragma once

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Processor time and context switches of a process, summed over its threads.
struct ProcessCpu {
  std::chrono::nanoseconds onCpu{0};
  std::int64_t voluntarySwitches = 0;    // the process gave the processor back (a sleep ended later)
  std::int64_t involuntarySwitches = 0;  // the scheduler took it away
  bool fromSchedstat = false;            // nanosecond figures; otherwise clock ticks from stat
};

namespace detail {

inline std::optional<std::string> fileText(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::int64_t statusField(const std::string& status, const std::string& name) {
  const auto at = status.find(name + ":");
  if (at == std::string::npos) {
    return 0;
  }
  return std::stoll(status.substr(at + name.size() + 1));
}

// utime + stime from /proc/PID/stat, in clock ticks; the command name may hold spaces.
inline std::optional<std::int64_t> statTicks(pid_t pid) {
  const auto text = fileText("/proc/" + std::to_string(pid) + "/stat");
  if (!text) {
    return std::nullopt;
  }
  const auto close = text->rfind(')');
  if (close == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(text->substr(close + 2));
  std::vector<std::string> values;
  std::string value;
  while (fields >> value) {
    values.push_back(value);
  }
  // Field 3 (state) is values[0]; utime and stime are fields 14 and 15.
  if (values.size() < 13) {
    return std::nullopt;
  }
  return std::stoll(values[11]) + std::stoll(values[12]);
}

}  // namespace detail

// The process's processor time so far; nullopt once it is gone.
inline std::optional<ProcessCpu> readProcessCpu(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  ProcessCpu cpu;
  bool anyThread = false;
  bool schedstatOk = true;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(base + "/task", error)) {
    const std::string taskPath = task.path().string();
    if (const auto sched = detail::fileText(taskPath + "/schedstat")) {
      std::istringstream in(*sched);
      std::int64_t ns = 0;
      if (in >> ns) {
        cpu.onCpu += std::chrono::nanoseconds(ns);
      } else {
        schedstatOk = false;
      }
    } else {
      schedstatOk = false;
    }
    if (const auto status = detail::fileText(taskPath + "/status")) {
      cpu.voluntarySwitches += detail::statusField(*status, "voluntary_ctxt_switches");
      cpu.involuntarySwitches += detail::statusField(*status, "nonvoluntary_ctxt_switches");
    }
    anyThread = true;
  }
  if (!anyThread) {
    return std::nullopt;
  }
  cpu.fromSchedstat = schedstatOk;
  if (!schedstatOk) {
    const auto ticks = detail::statTicks(pid);
    if (!ticks) {
      return std::nullopt;
    }
    cpu.onCpu = std::chrono::nanoseconds(*ticks * 1'000'000'000 / ::sysconf(_SC_CLK_TCK));
  }
  return cpu;
}

// CLOCK_MONOTONIC now.
inline std::chrono::nanoseconds monotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Minimum, median, 90th percentile and maximum of a non-empty set of samples.
struct Spread {
  double min = 0;
  double median = 0;
  double p90 = 0;
  double max = 0;
};

inline Spread spreadOf(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  const std::size_t p90 = std::min(n - 1, (n * 9 + 9) / 10 - 1);  // nearest rank
  return {samples.front(), median, samples[p90], samples.back()};
}

}  // namespace bench
