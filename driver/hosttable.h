// Where discovery's display names come from besides the user's registration: the host table file,
// reverse name resolution on short-lived threads with a time-out, and the name rules they share
// (addresses as registered, names cut to their field, the fallback name of a scanner).
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scandrv
{

using Ipv4Address = std::array<uint8_t, 4>;

inline constexpr size_t kNameOctets = 255;           // the text a 256-octet name field holds
inline constexpr size_t kHostTableLineLength = 1024; // octets of a line that count; the rest is ignored
inline constexpr size_t kHostTableAddressLength = 15;

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

// The text up to its first NUL, cut to at most maxOctets octets without splitting a UTF-8
// character.
std::string cutName(std::string_view name, size_t maxOctets = kNameOctets);
// True when the address equals the four octets b.
bool sameAddress(const Ipv4Address& a, const uint8_t b[4]);

// The name of a scanner that has no other: "product(a.b.c.d)", at most kNameOctets octets.  A long
// product name is cut so that the address stays whole.
std::string fallbackDisplayName(std::string_view productName, const uint8_t address[4]);

// ---------------------------------------------------------------------------------------------
// Registered scanners: the address text "%3d.%3d.%3d.%3d"
// ---------------------------------------------------------------------------------------------

// The address of a registered entry: four dot-separated numbers of one to three characters, where
// blanks before the digits count as 0 (so "  1" is 1 and "   " is 0).  nullopt for anything else
// (a blank after a digit included), or for a number above 255.
std::optional<Ipv4Address> parseAddressText(std::string_view text);

// ---------------------------------------------------------------------------------------------
// The host table file
// ---------------------------------------------------------------------------------------------
// Text lines "address name".  "#" starts a comment that runs to the end of the line, carriage
// returns are ignored, trailing blanks and tabs removed, and only the first kHostTableLineLength
// octets of a line count.  The address is the first token (leading blanks and tabs skipped, ended
// by a blank or tab, at most kHostTableAddressLength characters); leading zeros of its numbers do
// not matter.  The name is the rest of the line after the blanks and tabs that follow the address,
// cut to kNameOctets octets; a line with an empty name does not match.  The first match wins.

// The name of address in the host table file at path; nullopt when no line matches or the file
// cannot be read (a null or empty path included).
std::optional<std::string> hostTableName(const char* path, const uint8_t address[4]);

// The same rules over the whole text of a host table (lines end with LF).
std::optional<std::string> hostTableNameInText(std::string_view text, const uint8_t address[4]);

// ---------------------------------------------------------------------------------------------
// Reverse name resolution
// ---------------------------------------------------------------------------------------------

// The host name of an IPv4 address (a name is required; a numeric answer does not count), looked
// up on a thread of its own and waited for at most timeoutMs milliseconds; cut to kNameOctets.
// nullopt when the lookup fails, finds nothing, or does not finish in time: the thread then runs
// on and, when it finishes, writes nothing and ends.
std::optional<std::string> resolveName(const uint8_t address[4], uint32_t timeoutMs);

// Waits until no resolution thread runs any more and joins them all: when it returns, no thread
// that resolveName started executes code of this module.  Safe to call at any time.
void waitForResolverThreads();
// waitForResolverThreads, then releases the resolvers' shared state (the driver's unload).
void releaseResolverState();

// Tests only: the function the resolution threads call in place of getnameinfo; null restores it.
// A thread reads it when it starts its lookup.
using NameInfoFunction = int (*)(const sockaddr* address, socklen_t addressLength, char* host,
                                 socklen_t hostLength, char* service, socklen_t serviceLength, int flags);
void setNameInfoFunctionForTesting(NameInfoFunction function);

} // namespace scandrv
