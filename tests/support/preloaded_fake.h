// A test binary that must meet a preloaded fake device, never the real one: it starts itself
// again with the fake in LD_PRELOAD unless the fake is there already.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "emulation.h"

namespace testsupport {

// Returns when the fake `library` (which defines `symbol`) is loaded into this process;
// otherwise execs this program again with it preloaded, or gives 1 when that failed.
// Gives 0 when the caller may go on.
inline int ensurePreloaded(char** argv, const char* library, const char* symbol) {
  if (dlsym(RTLD_DEFAULT, symbol) != nullptr) return 0;
  if (!whyNoProgramStarts().empty()) {
    // It cannot start itself again: every test skips, saying why, and none meets a real device.
    testing::AddGlobalTestEnvironment(new ProgramStartsEnvironment);
    return 0;
  }
  const std::string marker = std::string("PRELOADED_") + symbol;
  if (std::getenv(marker.c_str()) != nullptr) {
    std::fprintf(stderr, "%s: %s did not load\n", argv[0], library);
    return 1;
  }
  setenv(marker.c_str(), "1", 1);
  setenv("LD_PRELOAD", library, 1);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's runtime then comes second; it works there once told not to mind.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string withOrder = std::string(options != nullptr ? options : "") +
                                (options != nullptr && *options != '\0' ? ":" : "") +
                                "verify_asan_link_order=0";
  setenv("ASAN_OPTIONS", withOrder.c_str(), 1);
#endif
  execv("/proc/self/exe", argv);
  std::perror("restarting with the fake device");
  return 1;
}

}  // namespace testsupport
