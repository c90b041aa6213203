// Octets of hand-made RPC messages for the tests and their helper programs: XDR words, call headers
// with AUTH_NONE, record marks.  Written by hand on purpose: a test of what the service does with
// broken input cannot use the encoders that only make valid input.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace slmtest
{

using Octets = std::vector<uint8_t>;

// 32-bit words in network order.
inline Octets words(std::initializer_list<uint32_t> ws)
{
    Octets out;
    for (uint32_t w : ws) {
        uint32_t n = htonl(w);
        auto* p = reinterpret_cast<uint8_t*>(&n);
        out.insert(out.end(), p, p + 4);
    }
    return out;
}

inline Octets operator+(Octets a, const Octets& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A call: xid, CALL, RPC version, program, version, procedure, AUTH_NONE credentials and verifier;
// then the arguments.
inline Octets callOctets(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure,
                         const Octets& args = {}, uint32_t rpcVersion = 2)
{
    return words({xid, 0, rpcVersion, program, version, procedure, 0, 0, 0, 0}) + args;
}

// One record of a stream: the last-fragment mark and the body.
inline Octets recordOctets(const Octets& body)
{
    return words({0x80000000u | static_cast<uint32_t>(body.size())}) + body;
}

} // namespace slmtest
