// The network board's start-up failures as messages, one line each, from the facts: pure
// functions. Each names the address as written and says what to check.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "boards/firmata/firmata_choice.h"

namespace boards::firmata {

// The host answered that nothing listens on the port.
std::string connectionRefused(const FirmataChoice& choice);
// No way to the host or its network; `error` is the errno.
std::string hostUnreachable(const FirmataChoice& choice, int error);
// The name gave no address; `error` is the getaddrinfo error (EAI_...).
std::string nameNotResolved(const FirmataChoice& choice, int error);
std::string nameLookupTimedOut(const FirmataChoice& choice, std::chrono::milliseconds waited);
std::string connectTimedOut(const FirmataChoice& choice, std::chrono::milliseconds waited);
// Any other failure of the connection; `error` is the errno.
std::string connectFailed(const FirmataChoice& choice, int error);
// A telnet server that will not let this side set its serial line (no RFC 2217).
std::string noComPortControl(const FirmataChoice& choice);
// An RFC 2217 server that did not confirm the line's settings within `waited`.
std::string lineNotSet(const FirmataChoice& choice, std::chrono::milliseconds waited);
// An RFC 2217 server that set its line to `baud`, not to the 57600 asked for.
std::string lineAtOtherSpeed(const FirmataChoice& choice, std::uint32_t baud);

}  // namespace boards::firmata
