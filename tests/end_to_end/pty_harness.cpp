#include "pty_harness.h"

#include "../support/emulation.h"
#include "../support/utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace e2e {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// Every test built on the harness starts one of the target's programs: under an emulator that
// cannot start them, each skips and says why.
[[maybe_unused]] const testing::Environment* const PROGRAM_STARTS =
    testing::AddGlobalTestEnvironment(new testsupport::ProgramStartsEnvironment);

constexpr milliseconds SEND_TIMEOUT{20'000};
// Bounds each blocking step so that waits notice the child's end and their deadline promptly.
constexpr milliseconds POLL_SLICE{50};

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A descriptor closed on scope exit unless released.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

Fd openRedirect(const std::optional<std::string>& path, int flags) {
  if (!path) return Fd{};
  const int fd = ::open(path->c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throwErrno("cannot open " + *path);
  return Fd{fd};
}

void setCloseOnExec(int fd) {
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) throwErrno("fcntl");
}

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// This process's environment without LINES/COLUMNS, with TERM and the extra entries applied.
std::vector<std::string> childEnvironment(const PtyOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = nameOf(text);
    if (name != "LINES" && name != "COLUMNS" && name != "TERM") env.push_back(text);
  }
  std::vector<std::string> changes;
  if (!options.term.empty()) changes.push_back("TERM=" + options.term);
  changes.insert(changes.end(), options.environment.begin(), options.environment.end());
  for (const std::string& change : changes) {
    const std::string name = nameOf(change);
    std::erase_if(env, [&](const std::string& e) { return nameOf(e) == name; });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}


int colorNumber(const VTermColor& color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
    return DEFAULT_COLOR;
  }
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return DIRECT_COLOR;
}

// What the child reports through the exec pipe when it cannot start.
struct ChildFailure {
  int stage;  // index into CHILD_STAGES
  int error;  // errno
};
constexpr const char* CHILD_STAGES[] = {"setsid", "TIOCSCTTY", "dup2", "execve"};

}  // namespace

struct VtermBridge {
  static PtySession& session(void* user) { return *static_cast<PtySession*>(user); }
  static int moveCursor(VTermPos pos, VTermPos /*oldPos*/, int /*visible*/, void* user) {
    session(user).cursorRow_ = pos.row + 1;
    session(user).cursorCol_ = pos.col + 1;
    return 1;
  }
  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) session(user).cursorVisible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean) session(user).everUsedAltScreen_ = true;
    if (prop == VTERM_PROP_TITLE) session(user).title_ = value->string != nullptr ? value->string : "";
    return 1;  // 0 would make libvterm ignore the change
  }
  static void output(const char* bytes, std::size_t length, void* user) {
    session(user).replies_.append(bytes, length);
  }
  static constexpr VTermScreenCallbacks CALLBACKS = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = &moveCursor,
      .settermprop = &setTermProp,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
};

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
  out << "{\"" << cell.text << "\" fg=" << cell.fg << " bg=" << cell.bg;
  if (cell.blink) out << " blink";
  if (cell.bold) out << " bold";
  if (cell.reverse) out << " reverse";
  return out << '}';
}

PtySession::PtySession(std::string program, std::vector<std::string> args, PtyOptions options)
    : rows_(options.rows), cols_(options.cols) {
  try {
    start(program, args, options);
  } catch (...) {
    shutdown();
    throw;
  }
}

PtySession::~PtySession() { shutdown(); }

void PtySession::start(const std::string& program, const std::vector<std::string>& args,
                       const PtyOptions& options) {
  if (rows_ < 1 || cols_ < 1) throw std::invalid_argument("terminal size must be positive");

  vterm_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &VtermBridge::output, this);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &VtermBridge::CALLBACKS, this);
  // Enabled so that a switch to it is seen (libvterm refuses it otherwise, silently).
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  Fd in = openRedirect(options.stdinFile, O_RDONLY);
  Fd out = openRedirect(options.stdoutFile, O_WRONLY | O_CREAT | O_TRUNC);
  Fd err = openRedirect(options.stderrFile, O_WRONLY | O_CREAT | O_TRUNC);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  termios modes = options.modes.value_or(termios{});
  int masterFd = -1;
  int slaveFd = -1;
  if (::openpty(&masterFd, &slaveFd, nullptr, options.modes ? &modes : nullptr, &size) < 0) {
    throwErrno("openpty");
  }
  master_ = masterFd;
  Fd slave{slaveFd};
  setCloseOnExec(master_);
  setCloseOnExec(slave.get());
  if (::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) < 0) throwErrno("fcntl");
  if (::tcgetattr(slave.get(), &initialModes_) < 0) throwErrno("tcgetattr");

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) < 0) throwErrno("pipe2");
  Fd reportRead{pipeFds[0]};
  Fd reportWrite{pipeFds[1]};

  // Everything the child needs is built before fork: after it, only async-signal-safe calls.
  std::vector<std::string> envStrings = childEnvironment(options);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string programPath = program;
  std::vector<std::string> argStrings = args;
  std::vector<char*> argv{programPath.data()};
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int slaveNo = slave.get();
  const int streamFds[3] = {in.get() >= 0 ? in.get() : slaveNo,
                            out.get() >= 0 ? out.get() : slaveNo,
                            err.get() >= 0 ? err.get() : slaveNo};
  const int reportFd = reportWrite.get();

  pid_ = ::fork();
  if (pid_ < 0) throwErrno("fork");
  if (pid_ == 0) {
    auto fail = [&](int stage) {
      const ChildFailure failure{stage, errno};
      [[maybe_unused]] ssize_t ignored = ::write(reportFd, &failure, sizeof failure);
      ::_exit(127);
    };
    if (::setsid() < 0) fail(0);
    if (::ioctl(slaveNo, TIOCSCTTY, 0) < 0) fail(1);
    for (int stream = 0; stream < 3; ++stream) {
      if (::dup2(streamFds[stream], stream) < 0) fail(2);
    }
    // Dispositions set to "ignore" and the blocked mask would survive exec.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &byDefault, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Descriptors this process inherited without close-on-exec must not leak into the program.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(argv[0], argv.data(), envp.data());
    fail(3);
  }

  slave.reset();
  in.reset();
  out.reset();
  err.reset();
  reportWrite.reset();
  ChildFailure failure{};
  ssize_t got;
  do {
    got = ::read(reportRead.get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    reap();
    throw std::runtime_error("cannot start " + program + ": " + CHILD_STAGES[failure.stage] +
                             ": " + std::strerror(failure.error));
  }
}

void PtySession::shutdown() {
  if (pid_ > 0 && !reaped_) {
    // The unreaped child still holds its pid, so its process group cannot be someone else's.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    reap();
  }
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  if (vterm_ != nullptr) vterm_free(vterm_);
  vterm_ = nullptr;
  screen_ = nullptr;
}

void PtySession::reap() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throwErrno("waitpid");
  }
  reaped_ = true;
  if (WIFSIGNALED(status)) {
    terminatingSignal_ = WTERMSIG(status);
    status_ = 128 + WTERMSIG(status);
  } else {
    status_ = WEXITSTATUS(status);
  }
}

void PtySession::resizeUnread(int cols, int rows) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (::ioctl(master_, TIOCSWINSZ, &size) < 0) throwErrno("TIOCSWINSZ");
}

bool PtySession::endsUnread(milliseconds timeout) const {
  const auto deadline = steady_clock::now() + timeout;
  while (!childHasExited()) {
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

bool PtySession::childHasExited() const {
  if (reaped_) return true;
  siginfo_t info{};
  // WNOWAIT keeps the zombie, and with it the pid and process group, until reap().
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

void PtySession::feed(const char* bytes, std::size_t length) {
  output_.append(bytes, length);
  vterm_input_write(vterm_, bytes, length);
}

void PtySession::closeTerminal() {
  readAvailable();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  hungUp_ = true;
}

bool PtySession::readAvailable() {
  if (master_ < 0) return false;
  bool any = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      hungUp_ = false;
      feed(buffer, static_cast<std::size_t>(n));
      any = true;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return any;
    } else if (n == 0 || errno == EIO) {
      // Linux hands out everything written before the last close, then EIO.
      hungUp_ = true;
      return any;
    } else {
      throwErrno("reading the terminal");
    }
  }
}

bool PtySession::pump(milliseconds maxWait) {
  maxWait = std::clamp(maxWait, milliseconds{0}, POLL_SLICE);
  if (hungUp_) {
    // A master without a slave polls readable forever; look again after a nap instead.
    std::this_thread::sleep_for(std::min(maxWait, milliseconds{10}));
    return readAvailable();
  }
  pollfd watch{master_, POLLIN, 0};
  const int ready = ::poll(&watch, 1, static_cast<int>(maxWait.count()));
  if (ready < 0 && errno != EINTR) throwErrno("poll");
  return ready > 0 && readAvailable();
}

void PtySession::send(std::string_view bytes) {
  const auto deadline = steady_clock::now() + SEND_TIMEOUT;
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throwErrno("writing the terminal");
    if (steady_clock::now() >= deadline) {
      throw std::runtime_error("the terminal's input stayed full for 20 s");
    }
    // The child may be blocked writing output while its input is full: keep reading.
    pollfd watch{master_, POLLIN | POLLOUT, 0};
    if (::poll(&watch, 1, static_cast<int>(POLL_SLICE.count())) > 0 &&
        (watch.revents & (POLLIN | POLLHUP)) != 0) {
      readAvailable();
    }
  }
}

void PtySession::sendSlowly(std::string_view bytes, milliseconds gap) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    send(bytes.substr(i, 1));
    waitUntil([] { return false; }, gap);
  }
}

void PtySession::resize(int cols, int rows) {
  if (rows < 1 || cols < 1) throw std::invalid_argument("terminal size must be positive");
  readAvailable();
  vterm_set_size(vterm_, rows, cols);
  rows_ = rows;
  cols_ = cols;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (::ioctl(master_, TIOCSWINSZ, &size) < 0) throwErrno("TIOCSWINSZ");
}

void PtySession::signal(int sig) {
  if (!reaped_) ::kill(pid_, sig);
}

bool PtySession::waitUntil(const std::function<bool()>& predicate, milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    const auto now = steady_clock::now();
    if (now >= deadline) return false;
    if (hungUp_ && childHasExited()) {
      readAvailable();
      return predicate();
    }
    pump(std::chrono::ceil<milliseconds>(deadline - now));
  }
}

bool PtySession::waitForText(std::string_view text, milliseconds timeout) {
  return waitUntil([&] { return screenText().find(text) != std::string::npos; }, timeout);
}

bool PtySession::waitQuiet(milliseconds quiet, milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  auto lastOutput = steady_clock::now();
  for (;;) {
    const auto now = steady_clock::now();
    if (now - lastOutput >= quiet) return true;
    if (now >= deadline) return false;
    const auto wait = std::min(quiet - (now - lastOutput), deadline - now);
    if (pump(std::chrono::ceil<milliseconds>(wait))) lastOutput = steady_clock::now();
  }
}

std::optional<int> PtySession::waitExit(milliseconds timeout) {
  if (reaped_) return status_;
  const auto deadline = steady_clock::now() + timeout;
  while (!childHasExited()) {
    const auto now = steady_clock::now();
    if (now >= deadline) return std::nullopt;
    pump(std::chrono::ceil<milliseconds>(deadline - now));
  }
  // The last bytes may still be on their way; they are all in once no process holds the slave.
  readAvailable();
  while (!hungUp_) {
    const auto now = steady_clock::now();
    if (now >= deadline) break;
    pump(std::chrono::ceil<milliseconds>(deadline - now));
  }
  reap();
  return status_;
}

Cell PtySession::cell(int row, int col) const {
  if (row < 1 || row > rows_ || col < 1 || col > cols_) {
    throw std::out_of_range("cell " + std::to_string(row) + "," + std::to_string(col) +
                            " is outside the " + std::to_string(cols_) + "x" +
                            std::to_string(rows_) + " screen");
  }
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &raw);
  Cell result;
  if (raw.chars[0] == static_cast<std::uint32_t>(-1)) {
    result.text.clear();  // libvterm's mark for the second column of a wide character
  } else if (raw.chars[0] != 0) {
    result.text.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) {
      testsupport::appendUtf8(result.text, raw.chars[i]);
    }
  }
  result.fg = colorNumber(raw.fg, true);
  result.bg = colorNumber(raw.bg, false);
  result.blink = raw.attrs.blink != 0;
  result.bold = raw.attrs.bold != 0;
  result.reverse = raw.attrs.reverse != 0;
  return result;
}

std::string PtySession::rowText(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) text += cell(row, col).text;
  return text;
}

std::string PtySession::rowTextTrimmed(int row) const {
  std::string text = rowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string PtySession::screenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) text += '\n';
    text += rowTextTrimmed(row);
  }
  return text;
}

termios PtySession::currentModes() const {
  termios modes{};
  // On Linux the master's termios requests act on the slave; it stays readable after the child.
  if (::tcgetattr(master_, &modes) < 0) throwErrno("tcgetattr");
  return modes;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

std::string modesText(const termios& modes) {
  char buffer[32];
  std::string text;
  for (const tcflag_t flags : {modes.c_iflag, modes.c_oflag, modes.c_cflag, modes.c_lflag}) {
    std::snprintf(buffer, sizeof buffer, "%s%lx", text.empty() ? "" : ":",
                  static_cast<unsigned long>(flags));
    text += buffer;
  }
  for (const cc_t c : modes.c_cc) {
    std::snprintf(buffer, sizeof buffer, ":%lx", static_cast<unsigned long>(c));
    text += buffer;
  }
  return text;
}

}  // namespace e2e
