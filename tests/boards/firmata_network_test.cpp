// The Firmata board over the network: the connection's bounds and failures against the fake
// StandardFirmataWiFi on loopback (tests/support), and the telnet framing of RFC 2217 as bytes.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "boards/firmata/firmata_board.h"
#include "boards/firmata/network_link.h"
#include "boards/firmata/telnet_codec.h"
#include "fake_firmata.h"
#include "firmata_opening.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "runtime/run_time_error.h"

namespace boards {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeFirmata;
using Bytes = std::vector<std::uint8_t>;

FirmataChoice choiceFor(const std::string& value) {
  auto parsed = parseFirmataChoice(value);
  EXPECT_TRUE(std::holds_alternative<FirmataChoice>(parsed)) << value;
  return std::holds_alternative<FirmataChoice>(parsed) ? std::get<FirmataChoice>(parsed) : FirmataChoice{};
}

// StandardFirmataWiFi: no reset when a connection comes.
FakeFirmata::Behaviour wifiBoard() {
  FakeFirmata::Behaviour behaviour;
  behaviour.onTcp = true;
  behaviour.reportsAfterOpen = false;
  return behaviour;
}

std::unique_ptr<FirmataBoard> openBoard(Opening& opening, const FakeFirmata& fake) {
  auto opened = opening.open(choiceFor("firmata:" + fake.devicePath()));
  if (auto* message = std::get_if<std::string>(&opened)) {
    ADD_FAILURE() << *message;
    return nullptr;
  }
  EXPECT_TRUE(fake.waitFor([&] { return !fake.commands().empty() && fake.commands().back().starts_with("report"); }, LONG));
  return std::move(std::get<std::unique_ptr<FirmataBoard>>(opened));
}

int socketOption(int fd, int level, int name) {
  int value = 0;
  socklen_t size = sizeof value;
  ::getsockopt(fd, level, name, &value, &size);
  return value;
}

// A loopback port that nothing listens on: one bound and let go again.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(FirmataNetwork, ABoardOnTcpAnswersAtOnceAndIsDrivenAsOnItsSerialLine) {
  FakeFirmata fake(wifiBoard());
  Opening opening;
  const auto start = std::chrono::steady_clock::now();
  auto board = openBoard(opening, fake);
  ASSERT_TRUE(board);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "a board that does not reset answers at once";
  EXPECT_TRUE(opening.notes.empty());
  EXPECT_EQ(fake.commands().front(), "version?");
  EXPECT_EQ(fake.dataByte(DEFAULT_PINS), 255);
  // Each write goes out at once, and a quiet connection is probed.
  EXPECT_EQ(socketOption(board->eventFd(), IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(socketOption(board->eventFd(), SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(socketOption(board->eventFd(), IPPROTO_TCP, TCP_USER_TIMEOUT), 1500);
  board->writeData(9);
  ASSERT_TRUE(fake.waitFor([&] { return fake.dataByte(DEFAULT_PINS) == 9; }, LONG));
  fake.setSwitch(true);
  pollfd ready{board->eventFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "the report wakes the wait";
  EXPECT_EQ(board->readStatus(), platform::STATUS_PRESSED);
  board.reset();
  EXPECT_TRUE(fake.waitFor([&] { return fake.events().back().text == "close"; }, LONG)) << "the close ends the connection";
}

// Each way the connection cannot be made: one line naming the address and the cause, within the
// bound. A name is looked up in a thread of its own, so a resolver that hangs cannot hold the start.
TEST(FirmataNetwork, EachConnectFailureIsOneLineWithinItsBound) {
  const testsupport::UnansweredListener unanswered;
  const std::string refused = "socket://127.0.0.1:" + std::to_string(closedPort());
  const std::string hangs = "socket://127.0.0.1:" + std::to_string(unanswered.port());
  const Resolver noName = [](const std::string&, std::uint16_t) { return Resolution{EAI_NONAME, {}}; };
  const Resolver stuck = [](const std::string&, std::uint16_t) {
    std::this_thread::sleep_for(3s);
    return Resolution{EAI_AGAIN, {}};
  };
  struct Case {
    std::string address;
    const Resolver* resolver;
    std::string message;
  };
  const Case CASES[] = {
      {refused, nullptr,
       "nothing takes connections at " + refused + " (LEDBOARD_PORT=firmata:" + refused +
           "): check the port, and that the board runs StandardFirmataWiFi (port 3030) or ser2net serves its line on "
           "that port"},
      {hangs, nullptr,
       "no answer from " + hangs + " within 0.3 seconds (LEDBOARD_PORT=firmata:" + hangs + "): check the address, and that the board is on and on the network"},
      {"socket://board.lan:3030", &noName,
       "the name board.lan has no address (LEDBOARD_PORT=firmata:socket://board.lan:3030): check its spelling, or "
       "give the board's IP address"},
      {"rfc2217://board.lan:2000", &stuck,
       "the name board.lan was not looked up within 0.3 seconds (LEDBOARD_PORT=firmata:rfc2217://board.lan:2000): "
       "check the name server, or give the board's IP address"},
  };
  for (const Case& c : CASES) {
    platform::RealClock clock;
    platform::Wait wait(clock);
    const auto start = std::chrono::steady_clock::now();
    const FirmataChoice choice = choiceFor("firmata:" + c.address);
    const auto opened = c.resolver == nullptr ? NetworkLink::open(choice, wait, shortTiming().network)
                                              : NetworkLink::open(choice, wait, shortTiming().network, *c.resolver);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << c.address;
    EXPECT_EQ(std::get<std::string>(opened), c.message);
    EXPECT_LT(took, 600ms) << c.address;
  }
}

// A name the system resolves from its hosts file, with no traffic: connected as an address is.
TEST(FirmataNetwork, ANameIsLookedUpAndConnected) {
  FakeFirmata fake(wifiBoard());
  Opening opening;
  auto opened = opening.open(choiceFor("firmata:socket://localhost:" + std::to_string(fake.port())));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<FirmataBoard>>(opened)) << std::get<std::string>(opened);
}

// A connection that ends, is half closed, or stops answering ends the run as an unplugged
// cable does; the wait wakes for it, and no read or write hangs.
TEST(FirmataNetwork, APeerThatGoesIsDeviceUnavailable) {
  struct Case {
    const char* what;
    void (FakeFirmata::*end)();
    bool byWrite;
  };
  const Case CASES[] = {
      {"closed, then a read", &FakeFirmata::hangUp, false}, {"closed, then a write", &FakeFirmata::hangUp, true},
      {"half closed", &FakeFirmata::closeSending, false},   {"silent, idle", &FakeFirmata::goSilent, false},
      {"silent, written to", &FakeFirmata::goSilent, true},
  };
  for (const Case& c : CASES) {
    FakeFirmata fake(wifiBoard());
    Opening opening;
    auto board = openBoard(opening, fake);
    ASSERT_TRUE(board) << c.what;
    board->readStatus();
    const auto start = std::chrono::steady_clock::now();
    (fake.*c.end)();
    int error = 0;
    while (error == 0 && std::chrono::steady_clock::now() - start < LONG) {
      if (c.byWrite) error = runTimeErrorOf([&] { board->writeData(board->readStatus() == 0 ? 1 : 0); });
      pollfd ready{board->eventFd(), POLLIN, 0};
      ::poll(&ready, 1, 200);
      if (error == 0) error = runTimeErrorOf([&] { board->readStatus(); });
    }
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(error, runtime::ERROR_DEVICE_UNAVAILABLE) << c.what;
    std::printf("[ figures  ] %s: error %d after %.2f s\n", c.what, error, took);
  }
}

// A board that sends as fast as the connection takes it still reports the switch as it is, and
// what the program holds of it stays bounded.
TEST(FirmataNetwork, AFloodDoesNotHideTheSwitch) {
  FakeFirmata::Behaviour behaviour = wifiBoard();
  behaviour.chatty = true;
  behaviour.chatterBurst = 3000;
  FakeFirmata fake(behaviour);
  Opening opening;
  auto board = openBoard(opening, fake);
  ASSERT_TRUE(board);
  for (const bool pressed : {true, false, true, false}) {
    fake.setSwitch(pressed);
    const std::uint8_t expected = pressed ? platform::STATUS_PRESSED : platform::STATUS_RELEASED;
    const auto deadline = std::chrono::steady_clock::now() + LONG;
    while (board->readStatus() != expected && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{board->eventFd(), POLLIN, 0};
      ::poll(&ready, 1, 100);
    }
    EXPECT_EQ(board->readStatus(), expected) << (pressed ? "pressed" : "released");
  }
}

// The memory this process has held at its most since the last reset of the mark, in KiB.
long peakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// A listening socket on a free loopback port; its port in `port`.
int loopbackListener(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::listen(listener, 1), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return listener;
}

// A server that floods data before it ever takes the com port option: what comes before the
// line is set is dropped as it comes, not held until the open ends.
TEST(FirmataNetwork, DataBeforeTheLineIsSetIsNotHeld) {
  int port = 0;
  const int listener = loopbackListener(port);
  constexpr std::size_t FLOOD = 48 * 1024 * 1024;
  std::thread server([listener, FLOOD] {
    const int peer = ::accept(listener, nullptr, nullptr);
    const std::vector<char> chunk(64 * 1024, 'x');
    for (std::size_t sent = 0; peer >= 0 && sent < FLOOD;) {
      const ssize_t n = ::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (peer >= 0) ::close(peer);  // then gone: the open ends at once
  });
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak mark starts again from now
  const long before = peakKib();
  if (before < 0) GTEST_SKIP() << "no VmHWM in /proc/self/status";
  platform::RealClock clock;
  platform::Wait wait(clock);
  NetworkTiming timing = shortTiming().network;
  timing.connectWait = LONG;
  const auto opened = NetworkLink::open(choiceFor("firmata:rfc2217://127.0.0.1:" + std::to_string(port)),
                                        wait, timing);
  const long grown = peakKib() - before;
  server.join();
  ::close(listener);
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_LT(grown, 8 * 1024) << "KiB held while " << FLOOD / 1024 << " KiB came before the line was set";
}

// An RFC 2217 server that answers the line's settings with another speed than the one asked
// for: the board would never be understood, so the open says so at once.
TEST(FirmataNetwork, AServerThatSetsAnotherSpeedIsTold) {
  int port = 0;
  const int listener = loopbackListener(port);
  std::thread server([listener] {
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    const std::uint8_t doComPort[] = {255, 253, 44};
    ::send(peer, doComPort, sizeof doComPort, MSG_NOSIGNAL);
    std::uint8_t asked[256];
    ::recv(peer, asked, sizeof asked, 0);
    const std::uint8_t at9600[] = {255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240};
    ::send(peer, at9600, sizeof at9600, MSG_NOSIGNAL);
    ::recv(peer, asked, sizeof asked, 0);  // until the client closes
    ::close(peer);
  });
  platform::RealClock clock;
  platform::Wait wait(clock);
  NetworkTiming timing = shortTiming().network;
  timing.connectWait = LONG;
  const std::string address = "rfc2217://127.0.0.1:" + std::to_string(port);
  const auto start = std::chrono::steady_clock::now();
  const auto opened = NetworkLink::open(choiceFor("firmata:" + address), wait, timing);
  const auto took = std::chrono::steady_clock::now() - start;
  server.join();
  ::close(listener);
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_EQ(std::get<std::string>(opened),
            address + " set its serial line to 9600 baud, not 57600 (LEDBOARD_PORT=firmata:" + address +
                "): check that ser2net may set the line's speed, or serve it at 57600 baud");
  EXPECT_LT(took, 1s);
}

// An RFC 2217 server that stops reading while it keeps asking for answers: no answer is cut with
// later bytes read inside it, and the answers held for it are bounded: the link is then lost.
TEST(FirmataNetwork, AServerThatStopsReadingGetsNoCutAnswersAndIsLetGo) {
  int port = 0;
  const int listener = loopbackListener(port);
  const int small = 4096;
  ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  constexpr std::size_t ASKED = 1024 * 1024;  // bytes of DO ECHO, refused each time
  std::atomic<int> stage = 0;  // 1: the server has asked all; 2: our side is done; 3: it has read
  std::vector<std::uint8_t> heard;
  std::thread server([&] {
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    // Takes the com port option and confirms 57600 baud at once, then asks without reading.
    const std::uint8_t lineSet[] = {255, 253, 44, 255, 250, 44, 101, 0, 0, 0xE1, 0x00, 255, 240};
    ::send(peer, lineSet, sizeof lineSet, MSG_NOSIGNAL);
    std::vector<std::uint8_t> asks;
    for (std::size_t i = 0; i < 4096; ++i) asks.insert(asks.end(), {255, 253, 1});
    for (std::size_t sent = 0; sent < ASKED && stage < 2;) {
      const ssize_t n = ::send(peer, asks.data(), asks.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      // The rest of a cut ask, so that the server's own stream stays whole.
      const std::size_t rest = (3 - static_cast<std::size_t>(n) % 3) % 3;
      if (rest != 0) ::send(peer, asks.data(), rest, MSG_NOSIGNAL);
      sent += static_cast<std::size_t>(n) + rest;
    }
    stage = std::max(stage.load(), 1);
    while (stage < 2) std::this_thread::sleep_for(1ms);
    const timeval patience{0, 300000};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::uint8_t bytes[4096];
    for (ssize_t got; (got = ::recv(peer, bytes, sizeof bytes, 0)) > 0;) heard.insert(heard.end(), bytes, bytes + got);
    stage = 3;
    ::close(peer);
  });
  platform::RealClock clock;
  platform::Wait wait(clock);
  NetworkTiming timing = shortTiming().network;
  timing.connectWait = LONG;
  auto opened = NetworkLink::open(choiceFor("firmata:rfc2217://127.0.0.1:" + std::to_string(port)), wait, timing);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<NetworkLink>>(opened)) << std::get<std::string>(opened);
  NetworkLink& link = *std::get<std::unique_ptr<NetworkLink>>(opened);
  ::setsockopt(link.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  bool lost = false;
  std::uint8_t bytes[256];
  for (const auto giveUp = std::chrono::steady_clock::now() + LONG; std::chrono::steady_clock::now() < giveUp;) {
    pollfd asks{link.fd(), POLLIN, 0};
    if (::poll(&asks, 1, 300) != 1 && stage >= 1) break;
    if (link.read(bytes) < 0) {
      lost = link.lostBy(errno);
      break;
    }
  }
  stage = 2;
  server.join();
  ::close(listener);

  // What the server read after our greeting and the line's settings: commands alone, the last of
  // them perhaps cut by the end.
  std::size_t dataBytes = 0;
  for (std::size_t at = 0; at < heard.size();) {
    if (heard[at] != 255) {
      ++dataBytes;
      ++at;
    } else if (at + 1 < heard.size() && heard[at + 1] == 250) {  // a subnegotiation: to its IAC SE
      while (at + 1 < heard.size() && !(heard[at] == 255 && heard[at + 1] == 240)) ++at;
      at += 2;
    } else {
      at += at + 1 < heard.size() && heard[at + 1] >= 251 ? 3U : 2U;
    }
  }
  EXPECT_EQ(dataBytes, 0U) << "a byte read outside every command: an answer was cut";
  EXPECT_TRUE(lost) << "a server that never reads its answers was kept";
}

// The telnet side of RFC 2217, as bytes: what the server says at the connection is answered
// once, the line's settings go out when it takes the com port option, and data survives the
// framing in any split.
TEST(TelnetCodec, NegotiatesOnceAndAsksForTheLineWhenTheServerAgrees) {
  telnet::Codec codec;
  const Bytes greeting = codec.greeting();
  EXPECT_EQ(greeting, (Bytes{255, 251, 44, 255, 251, 0, 255, 253, 0}));
  // What ser2net's telnet(rfc2217) accepter sends first: WILL SGA, DO SGA, WILL ECHO, DONT ECHO,
  // DO BINARY, WILL BINARY, DO COM-PORT.
  const Bytes server = {255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 0, 255, 251, 0, 255, 253, 44};
  Bytes data;
  Bytes replies;
  codec.take(server, data, replies);
  EXPECT_TRUE(data.empty());
  const Bytes settings = {255, 250, 44, 1, 0, 0, 0xE1, 0x00, 255, 240,  // 57600 baud
                          255, 250, 44, 2, 8, 255, 240,                 // 8 data bits
                          255, 250, 44, 3, 1, 255, 240,                 // no parity
                          255, 250, 44, 4, 1, 255, 240,                 // one stop bit
                          255, 250, 44, 5, 1, 255, 240};                // no flow control
  Bytes expected = {255, 253, 3, 255, 251, 3, 255, 254, 1};  // DO SGA, WILL SGA, DONT ECHO
  expected.insert(expected.end(), settings.begin(), settings.end());
  EXPECT_EQ(replies, expected);
  // The same requests again change nothing and are not answered.
  replies.clear();
  codec.take(server, data, replies);
  EXPECT_EQ(replies, (Bytes{255, 254, 1})) << "only the echo, refused again";
  EXPECT_FALSE(codec.confirmedBaudRate());
  replies.clear();
  codec.take(Bytes{255, 250, 44, 101, 0, 0, 0xE1, 0x00, 255, 240}, data, replies);
  EXPECT_EQ(codec.confirmedBaudRate(), 57600U);
  EXPECT_FALSE(codec.comPortRefused());
}

TEST(TelnetCodec, DataSurvivesTheFramingInAnySplit) {
  // Firmata bytes with the telnet escape and CR NUL in them, among commands and a
  // subnegotiation longer than any the codec keeps.
  Bytes stream = {0xF9, 255, 255, 0x0D, 0x00, 255, 241};
  stream.insert(stream.end(), {255, 250, 44, 107});
  for (int i = 0; i < 100; ++i) stream.insert(stream.end(), {255, 255, 7});
  stream.insert(stream.end(), {255, 240, 0x90, 0x0D, 0x00, 255, 250, 44, 101, 0, 0, 0xE1, 0x00, 255, 240});
  const Bytes wanted = {0xF9, 255, 0x0D, 0x00, 0x90, 0x0D, 0x00};
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, stream.size()}) {
    telnet::Codec codec;
    Bytes data;
    Bytes replies;
    // Binary on both sides, as ser2net agrees: CR NUL is two data bytes.
    codec.take(Bytes{255, 251, 0, 255, 253, 0}, data, replies);
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      codec.take(std::span(stream).subspan(at, std::min(piece, stream.size() - at)), data, replies);
    }
    EXPECT_EQ(data, wanted) << "in pieces of " << piece;
    EXPECT_EQ(codec.confirmedBaudRate(), 57600U) << "in pieces of " << piece;
  }
  // Before binary is agreed, CR NUL stands for CR, and a CR goes out as CR NUL.
  telnet::Codec plain;
  Bytes data;
  Bytes replies;
  plain.take(Bytes{0x0D, 0x00, 0x41}, data, replies);
  EXPECT_EQ(data, (Bytes{0x0D, 0x41}));
  Bytes out;
  plain.encode(Bytes{0x90, 0x0D, 0x00, 255}, out);
  EXPECT_EQ(out, (Bytes{0x90, 0x0D, 0x00, 0x00, 255, 255}));
}

TEST(TelnetCodec, AServerWithoutComPortControlIsTold) {
  telnet::Codec codec;
  codec.greeting();
  Bytes data;
  Bytes replies;
  codec.take(Bytes{255, 254, 44}, data, replies);
  EXPECT_TRUE(codec.comPortRefused());
  EXPECT_TRUE(replies.empty()) << "an answer to our own request is not answered";
}

}  // namespace
}  // namespace boards
