// Debian's ser2net serving a serial device on a free loopback port, as a child in the
// foreground with a configuration of its own: raw TCP, or telnet with RFC 2217. It opens the
// device only when a connection comes, as it does for a real Uno.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class Ser2netServer {
 public:
  enum class Mode { RAW, RFC2217 };

  // Serves `device` at `baud` (8N1, no modem lines) on 127.0.0.1; throws std::runtime_error with
  // the reason when ser2net is missing or does not listen within a few seconds.
  Ser2netServer(const std::string& device, Mode mode, int baud);
  // Ends ser2net if it still runs.
  ~Ser2netServer();
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  // The address ledboard takes: socket://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT.
  const std::string& address() const { return address_; }
  // Kills ser2net at once (SIGKILL), as a server that goes away; its connections close.
  void kill();

 private:
  pid_t pid_ = -1;
  std::string directory_;
  std::string address_;
};

}  // namespace testsupport
