/*
 * Runs ser2net as a child process and lets the constructor return only once the child listens. The
 * constructor picks a free port, writes a configuration into a scratch folder, forks, and then
 * polls the kernel's socket table until the child listens, ends or runs out of time. Ending the
 * child also reaps it and resets pid_, so the destructor can do it again harmlessly before it
 * deletes the folder.
 */
#include "ser2net_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace {

// A loopback port free now: one the kernel gives, let go again for ser2net to take.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Whether something listens on 127.0.0.1:`port`, read from the kernel's table rather than by
// connecting, which would make ser2net open the device (and reset an Uno).
bool listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  // The table prints address and port in hexadecimal, the address's bytes reversed on a
  // little-endian machine: port 8080 gives 0100007F:1F90.
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // 0A is the LISTEN state; the table's heading line matches neither field.
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

}  // namespace

Ser2netServer::Ser2netServer(const std::string& device, Mode mode, int baud) {
  if (::access("/usr/sbin/ser2net", X_OK) != 0) {
    throw std::runtime_error("no /usr/sbin/ser2net (Debian package ser2net)");
  }
  // A writable array, because mkdtemp puts the chosen name over the X's.
  char pattern[] = "/tmp/ledboard-ser2net-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no scratch folder");
  directory_ = pattern;
  const int port = freePort();
  const std::string accepter = std::string(mode == Mode::RFC2217 ? "telnet(rfc2217),tcp" : "tcp") +
                               ",127.0.0.1," + std::to_string(port);
  const std::string config = directory_ + "/ser2net.yaml";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // fork. At 9600 baud the connector ends in 9600n81,local.
  std::ofstream(config) << "%YAML 1.1\n---\nconnection: &uno\n  accepter: " << accepter
                        << "\n  connector: serialdev," << device << "," << baud << "n81,local\n"
                        << "  options:\n    mdns: false\n";
  const std::string log = directory_ + "/log";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    // In the foreground, its log on standard output, no UUCP lock files in the system's folders.
    ::execl("/usr/sbin/ser2net", "ser2net", "-d", "-u", "-c", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  address_ = std::string(mode == Mode::RFC2217 ? "rfc2217" : "socket") + "://127.0.0.1:" + std::to_string(port);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!listening(port)) {
    int status = 0;
    // WNOHANG gives 0 while the child runs and its pid once it has ended, as with exit code 127
    // when execl failed.
    if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
      std::ifstream text(log);
      std::ostringstream said;
      said << text.rdbuf();
      // No destructor runs after a constructor throws, so a child still alive at the deadline is
      // ended here.
      kill();
      throw std::runtime_error("ser2net does not listen on port " + std::to_string(port) + ": " + said.str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Ser2netServer::kill() {
  // Also keeps -1 from ::kill, which would take it as every process this one may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

Ser2netServer::~Ser2netServer() {
  kill();
  // rmdir takes only an empty folder, so both files go first.
  std::remove((directory_ + "/ser2net.yaml").c_str());
  std::remove((directory_ + "/log").c_str());
  ::rmdir(directory_.c_str());
}

}  // namespace testsupport
