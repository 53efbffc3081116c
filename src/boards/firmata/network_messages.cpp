/*
 * Words what went wrong on the way to a network board: the address or host name through
 * runtime::shownValue, setting(choice), the cause or the time waited and, except in connectFailed,
 * advice on what to check or change. The name lookup's messages quote choice.host, the others
 * choice.device. Nothing here keeps state or prints; the caller picks the function that fits the
 * failure and gets the text back.
 */
#include "boards/firmata/network_messages.h"

#include <netdb.h>

#include <cstdio>
#include <cstring>

#include "boards/firmata/firmata_messages.h"
#include "runtime/printable_text.h"

namespace boards::firmata {
namespace {

// What serves the board at an address of this kind, for the advice.
std::string server(const FirmataChoice& choice) {
  // An RFC 2217 address needs a telnet server in front of the line; at a raw one the board itself
  // may be listening.
  return choice.transport == FirmataTransport::RFC2217
             ? "ser2net (or another RFC 2217 server) serves the line on that port"
             : "the board runs StandardFirmataWiFi (port 3030) or ser2net serves "
               "its line on that port";
}

}  // namespace

std::string connectionRefused(const FirmataChoice& choice) {
  return "nothing takes connections at " + runtime::shownValue(choice.device) + " " + setting(choice) +
         ": check the port, and that " + server(choice);
}

// The error must be an errno, as std::strerror words it; getaddrinfo's codes are numbered apart
// and go to nameNotResolved.
std::string hostUnreachable(const FirmataChoice& choice, int error) {
  return runtime::shownValue(choice.device) + " cannot be reached " + setting(choice) + ": " + std::strerror(error) +
         "; check the address, and that this computer is on the board's network";
}

std::string nameNotResolved(const FirmataChoice& choice, int error) {
  // EAI_AGAIN is a passing failure, so the name may be right and a second try can help. Other
  // values, a 0 with no addresses included, get the advice on spelling below.
  if (error == EAI_AGAIN) {
    return "the name " + runtime::shownValue(choice.host) + " cannot be looked up now " + setting(choice) + ": " +
           ::gai_strerror(error) + "; try again, or give the board's IP address";
  }
  return "the name " + runtime::shownValue(choice.host) + " has no address " + setting(choice) +
         ": check its spelling, or give the board's IP address";
}

std::string nameLookupTimedOut(const FirmataChoice& choice, std::chrono::milliseconds waited) {
  return "the name " + runtime::shownValue(choice.host) + " was not looked up within " + seconds(waited) + " " +
         setting(choice) + ": check the name server, or give the board's IP address";
}

std::string connectTimedOut(const FirmataChoice& choice, std::chrono::milliseconds waited) {
  return "no answer from " + runtime::shownValue(choice.device) + " within " + seconds(waited) + " " + setting(choice) +
         ": check the address, and that the board is on and on the network";
}

std::string connectFailed(const FirmataChoice& choice, int error) {
  return "the connection to " + runtime::shownValue(choice.device) + " failed " + setting(choice) + ": " +
         std::strerror(error);
}

std::string noComPortControl(const FirmataChoice& choice) {
  return runtime::shownValue(choice.device) + " does not let its serial line be set (no RFC 2217) " + setting(choice) +
         ": serve the line with ser2net's "
         "telnet(rfc2217) accepter, or at 57600 baud raw and write firmata:socket://" +
         runtime::shownValue(choice.device.substr(choice.device.find("://") + 3));
}

std::string lineNotSet(const FirmataChoice& choice, std::chrono::milliseconds waited) {
  return runtime::shownValue(choice.device) + " did not set its serial line to 57600 baud within " + seconds(waited) +
         " " + setting(choice) + ": check that ser2net serves it with the telnet(rfc2217) accepter";
}

std::string lineAtOtherSpeed(const FirmataChoice& choice, std::uint32_t baud) {
  return runtime::shownValue(choice.device) + " set its serial line to " + std::to_string(baud) + " baud, not 57600 " +
         setting(choice) + ": check that ser2net may set the line's speed, or serve it at 57600 baud";
}

}  // namespace boards::firmata
