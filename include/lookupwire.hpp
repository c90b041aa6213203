// The wire vocabulary of the lookup managers: program, version and procedure numbers of the peer
// protocol (program 300558, between lookup managers) and of the local API (program 300559, between
// the lookup service and the programs of this PC), the broadcast identity exchange, and the
// 16-octet identity of a lookup manager.  Shared by the lookup service, its client library, the
// scanner simulator, the tools and the tests; not part of any library's exported interface.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace slmwire
{

// ---------------------------------------------------------------- the two RPC programs

inline constexpr uint32_t kPeerProgram = 300558;  // lookup manager to lookup manager
inline constexpr uint32_t kLocalProgram = 300559; // the lookup service's local API
inline constexpr uint32_t kVersion = 2;           // of both programs
inline constexpr uint16_t kPeerPort = 1605;       // TCP and UDP, on every lookup manager

// Every call a lookup manager makes to another one waits this long for its reply.
inline constexpr int kPeerCallSeconds = 10;

// The largest application data of one call: a page chunk of up to 1 MiB with its message framing.
// Peer records beyond it are refused (SLM_MAX_OCTETS of the definitions is the same number).
inline constexpr uint32_t kMaxApplicationData = (1u << 20) + 4096;

// Procedures of the peer program.
enum class PeerProc : uint32_t {
    Null = 0,
    GetMinorVersion = 1,
    ExchangeSlmId = 2, // also the call a broadcast wraps
    QueryCapability = 3,
    OpenService = 4,
    CloseService = 5, // the receiver's handle and a reason
    TransferData = 6, // the receiver's handle and application data
    CheckFuAvailability = 7,
};
inline constexpr uint32_t kPeerProcCount = 8;

// Procedures of the local API.  2, 3, 9, 10 and 12 answer constants and do nothing else.
enum class LocalProc : uint32_t {
    Null = 0,
    Version = 1, // answers kLocalApiVersion
    Noop2 = 2,
    Noop3 = 3,
    SearchCapability = 4,
    QueryCapability = 5,
    OpenService = 6,
    CloseService = 7,
    TransferData = 8,
    Noop9 = 9,
    Noop10 = 10,
    OwnSlmId = 11,
    Noop12 = 12,
    // Ours: a client names its process id for the connection, so that failures of its searches
    // reach its own error-class area.  An older service answers PROC_UNAVAIL, which a client
    // ignores.
    RegisterClient = 13,
};
inline constexpr uint32_t kLocalProcCount = 14;
inline constexpr uint32_t kLocalApiVersion = 2u << 16; // 2.0: the major version in the upper half

constexpr uint32_t number(PeerProc p)
{
    return static_cast<uint32_t>(p);
}
constexpr uint32_t number(LocalProc p)
{
    return static_cast<uint32_t>(p);
}

// ---------------------------------------------------------------- the broadcast identity exchange

// A broadcast wraps the peer program's identity exchange in the portmapper's CALLIT procedure on
// UDP port 111 of every subnet; no portmapper runs on the PC itself.
inline constexpr uint16_t kPortmapperPort = 111;
inline constexpr uint32_t kPortmapperProgram = 100000;
inline constexpr uint32_t kPortmapperVersion = 2;
inline constexpr uint32_t kCallitProcedure = 5;
inline constexpr size_t kMaxBroadcastCall = 1400; // an encoded broadcast call fits this
inline constexpr size_t kUdpBufferSize = 8800;    // send and receive buffers of every UDP socket

// ---------------------------------------------------------------- the transfer record

// What the lookup service writes into a client's transfer area for each block of application data
// a scanner sends (little-endian): the data length, the client service handle, the data.
//
// Ours, only for clients that acknowledge each record through their read event: a length word of
// kCloseMarker makes the record a close notice (the session ended; a 32-bit reason follows the
// handle, non-zero for a connection failure), and a length that does not fit the area asks the
// client to let the area go, because the next record needs a larger one.
namespace transfer
{
inline constexpr size_t kHeaderSize = 8;
inline constexpr uint32_t kCloseMarker = 0xFFFFFFFFu;
inline constexpr size_t kCloseNoticeSize = kHeaderSize + 4;

inline uint32_t getLe32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
} // namespace transfer

// Close reason of a session that the service itself ended (its scanner could no longer be
// reached, or the service stops): a connection failure for the client.
inline constexpr int32_t kReasonConnectionLost = 1;

// ---------------------------------------------------------------- identity of a lookup manager

// The 16 octets that name a lookup manager in both programs (fixed-length opaque, no length word):
// octet 0 the kind, octets 1 to 4 an IPv4 address in network order, the rest zero.
class SlmId
{
  public:
    static constexpr size_t kSize = 16;
    enum Kind : uint8_t {
        None = 0,     // no particular lookup manager
        Research = 1, // in a search request only: discover the lookup managers again first
        Ipv4 = 5,     // an IPv4 lookup manager
    };

    SlmId() = default;

    // The identity held in kSize octets.
    static SlmId fromOctets(const void* octets)
    {
        SlmId id;
        std::memcpy(id.octets_.data(), octets, kSize);
        return id;
    }
    // The lookup manager at address.
    static SlmId ofAddress(in_addr address)
    {
        SlmId id;
        id.octets_[0] = Ipv4;
        std::memcpy(id.octets_.data() + 1, &address.s_addr, 4);
        return id;
    }
    // The lookup manager at a dotted IPv4 address ("10.77.0.11"); nullopt for anything else.
    static std::optional<SlmId> ofText(std::string_view dotted)
    {
        unsigned parts[4];
        char tail;
        std::string text(dotted);
        if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                        &tail) != 4)
            return std::nullopt;
        SlmId id;
        id.octets_[0] = Ipv4;
        for (int i = 0; i < 4; ++i) {
            if (parts[i] > 255)
                return std::nullopt;
            id.octets_[1 + i] = static_cast<uint8_t>(parts[i]);
        }
        return id;
    }
    // A scope of the given kind and no address (None, Research).
    static SlmId ofKind(Kind kind)
    {
        SlmId id;
        id.octets_[0] = kind;
        return id;
    }

    uint8_t kind() const { return octets_[0]; }
    in_addr address() const
    {
        in_addr a{};
        std::memcpy(&a.s_addr, octets_.data() + 1, 4);
        return a;
    }
    // The address as "%d.%d.%d.%d", whatever the kind.
    std::string addressText() const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", octets_[1], octets_[2], octets_[3], octets_[4]);
        return text;
    }

    const uint8_t* data() const { return octets_.data(); }
    void copyTo(void* out) const { std::memcpy(out, octets_.data(), kSize); }

    // The lookup managers' own equality: the kinds are equal and either the kind is None, or it
    // is Ipv4 with the same address.  Octets 5 to 15 are not compared, and identities of any
    // other kind never name the same lookup manager, not even themselves.
    bool sameManager(const SlmId& other) const
    {
        if (kind() != other.kind())
            return false;
        if (kind() == None)
            return true;
        return kind() == Ipv4 && std::memcmp(octets_.data() + 1, other.octets_.data() + 1, 4) == 0;
    }
    // Octet-for-octet equality.
    bool operator==(const SlmId&) const = default;

  private:
    std::array<uint8_t, kSize> octets_{};
};

} // namespace slmwire
