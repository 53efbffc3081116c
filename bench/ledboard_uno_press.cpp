// Prints how soon a press of S2 on the simulated Uno (real StandardFirmata on simavr) reaches its
// pins as the counter's next digit: over the pseudo-terminal as a USB cable would carry it, and
// through ser2net on loopback, raw and with RFC 2217. Wall time from the switch's change at the
// chip to the digit on pins 2-9; the median and the largest of each.
//
// Usage: ledboard_uno_press [PRESSES]   (default 15). Needs the firmware that the tests fetch and
// Debian's ser2net; built with the tests, whose simulated Uno it uses.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "pty_harness.h"
#include "ser2net_server.h"
#include "simulated_uno.h"

namespace {

using namespace std::chrono_literals;
using e2e::PtyOptions;
using e2e::PtySession;
using testsupport::Ser2netServer;
using testsupport::SimulatedUno;

constexpr auto LONG = 20s;

std::string fetchedFirmware() {
  FILE* script = ::popen("bash " LEDBOARD_FETCH_FIRMWARE " 2>&1", "r");
  if (script == nullptr) return {};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, script) != nullptr) output += buffer;
  if (::pclose(script) != 0) return {};
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output + "/StandardFirmata.cpp.hex";
}

// The press-to-pins times of one way to the Uno, in milliseconds; empty when it could not run.
std::vector<double> pressTimes(const std::string& firmware, std::optional<Ser2netServer::Mode> served, int presses) {
  SimulatedUno uno(SimulatedUno::Options{firmware, LEDBOARD_BOOT_LOADER});
  std::unique_ptr<Ser2netServer> server;
  if (served) server = std::make_unique<Ser2netServer>(uno.devicePath(), *served, 57600);
  char folder[] = "/tmp/ledboard-uno-press-XXXXXX";
  if (::mkdtemp(folder) == nullptr) throw std::runtime_error("no scratch folder");
  const std::string trace = std::string(folder) + "/trace";
  const std::string errors = std::string(folder) + "/stderr";
  PtyOptions options;
  options.environment = {"LEDBOARD_PORT=firmata:" + (server ? server->address() : uno.devicePath()),
                         "LEDBOARD_TRACE=" + trace};
  options.stderrFile = errors;
  PtySession s(LEDBOARD_BINARY, {}, options);
  std::vector<double> times;
  if (!e2e::waitForMenu(s, LONG)) return times;
  s.send("c");
  if (!s.waitUntil([&] { return s.rowTextTrimmed(5) == e2e::COUNTER_ESCAPE_LINE; }, LONG)) return times;
  // The counter's first switch wait: 255 written, the switch read released.
  if (!s.waitUntil([&] { return e2e::traceAccesses(trace).size() >= 2; }, LONG)) return times;
  for (int press = 0; press < presses; ++press) {
    const int digit = press % 10;
    const auto start = std::chrono::steady_clock::now();
    uno.setSwitch(true);
    if (!uno.waitFor([&] { return SimulatedUno::dataByte(uno.pins()) == digit; }, LONG)) break;
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    uno.setSwitch(false);
    // Past the settle delay, at the next switch wait, which reads the switch released.
    const std::size_t lines = 2 + 3 * static_cast<std::size_t>(press + 1);
    if (!s.waitUntil([&] { return e2e::traceAccesses(trace).size() >= lines; }, LONG)) break;
    s.waitQuiet(50ms, LONG);
  }
  s.send("\x1b");
  s.waitExit(LONG);
  std::remove(trace.c_str());
  std::remove(errors.c_str());
  ::rmdir(folder);
  return times;
}

void print(const char* what, std::vector<double> times) {
  if (times.empty()) {
    std::printf("%-34s no press came through\n", what);
    return;
  }
  std::sort(times.begin(), times.end());
  std::printf("%-34s %zu presses: min %.1f ms, median %.1f ms, max %.1f ms\n", what, times.size(), times.front(),
              times[times.size() / 2], times.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string firmware = fetchedFirmware();
  if (firmware.empty() || ::access(LEDBOARD_BOOT_LOADER, R_OK) != 0) {
    std::printf("the firmware or the boot loader is missing: no figures\n");
    return 0;
  }
  std::printf("== press of S2 to the digit on the simulated Uno's pins (wall time)\n");
  try {
    print("pseudo-terminal (as over USB)", pressTimes(firmware, std::nullopt, presses));
    print("ser2net raw (socket://)", pressTimes(firmware, Ser2netServer::Mode::RAW, presses));
    print("ser2net RFC 2217 (rfc2217://)", pressTimes(firmware, Ser2netServer::Mode::RFC2217, presses));
  } catch (const std::exception& error) {
    std::printf("cannot measure: %s\n", error.what());
  }
  return 0;
}
