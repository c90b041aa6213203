// trace.cpp - the protocol trace of the driver: a small reader of the messages' BER octets that
// needs no schema, so that even a message the codec refuses can be seen as it was.
#include "trace.h"

#include <platform/trace.h>

#include <cstdio>

namespace scandrv::trace
{
namespace
{

// Names of the messages by their application tag number.
struct Name {
    // Application tag number as decoded from the message's first identifier octets, matched by
    // describe().
    uint32_t tag;
    // Number written after "#" in the trace head whenever this entry's tag matches.
    int32_t type;
    const char* name;
};
// Searched linearly by describe(); an entry with a null name still gives "#type (tag n)", only
// without a name.
constexpr Name kNames[] = {
    {0, 52, "Acknowledge"},
    {1, 53, "Error"},
    {100, 54, nullptr},
    {101, 55, "Page header"},
    {102, 57, "Data"},
    {103, 58, "Continue"},
    {200, 59, nullptr},
    {201, 61, nullptr},
    {202, 63, "Set parameters"},
    {999, 86, "Invoke"},
    {10000, 87, nullptr},
    {10001, 88, nullptr},
    {12000, 89, nullptr},
    {12001, 90, nullptr},
    {11000, 91, "Retrieve page"},
    {11001, 92, nullptr},
    {11002, 101, "Document list"},
    {11003, 99, "List mailboxes"},
    {11004, 93, "Delete document"},
    {11005, 96, nullptr},
    {11006, 94, nullptr},
    {11007, 95, nullptr},
    {11008, 97, nullptr},
    {11009, 98, nullptr},
    {11010, 100, nullptr},
};

// Octet strings longer than this, or with other than printable characters, show as a length.
constexpr size_t kTextMax = 64;
// Deepest nesting value() follows; a deeper value marks the reader broken instead of recursing
// further.
constexpr int kDepthMax = 16;

// Cursor over one message's octets: at only moves forward, out collects the text, and broken, once
// set, stops every enclosing loop.
struct Reader {
    const uint8_t* data;
    size_t length;
    size_t at = 0;
    std::string out;
    bool broken = false;

    // Reads identifier and length octets at at; false on truncation, a tag number over five
    // octets, a length of more than four octets, content past the buffer, or indefinite length on
    // a primitive. E.g. 30 03 gives cls 0, constructed, number 16, length 3.
    bool header(uint8_t& cls, bool& constructed, uint32_t& number, size_t& contentLength, bool& indefinite)
    {
        if (at >= length)
            return false;
        const uint8_t first = data[at++];
        cls = first >> 6;
        constructed = (first & 0x20) != 0;
        number = first & 0x1F;
        if (number == 0x1F) {
            number = 0;
            for (int i = 0;; ++i) {
                // Caps the long tag form at five octets so number cannot overflow silently past 32
                // bits.
                if (at >= length || i > 4)
                    return false;
                const uint8_t b = data[at++];
                number = number << 7 | (b & 0x7F);
                if ((b & 0x80) == 0)
                    break;
            }
        }
        if (at >= length)
            return false;
        const uint8_t l = data[at++];
        indefinite = l == 0x80;
        if (l < 0x80) {
            contentLength = l;
        } else if (!indefinite) {
            const int n = l & 0x7F;
            if (n > 4)
                return false;
            contentLength = 0;
            for (int i = 0; i < n; ++i) {
                if (at >= length)
                    return false;
                contentLength = contentLength << 8 | data[at++];
            }
        }
        // Written as length - at rather than at + contentLength so a huge length cannot wrap; at
        // <= length holds here.
        return indefinite ? constructed : contentLength <= length - at;
    }

    void primitive(uint8_t cls, uint32_t number, size_t n)
    {
        const uint8_t* p = data + at;
        // Two's complement from the first octet's sign: octets FF 00 give -1*256+0 = -256; at most
        // eight octets so the value fits in long long.
        if (cls == 0 && (number == 2 || number == 10) && n >= 1 && n <= 8) { // INTEGER, ENUMERATED
            long long v = static_cast<int8_t>(p[0]);
            for (size_t i = 1; i < n; ++i)
                v = v * 256 + p[i];
            out += std::to_string(v);
        } else if (cls == 0 && number == 1 && n == 1) { // BOOLEAN
            out += p[0] != 0 ? "true" : "false";
        } else if (cls == 0 && number == 5 && n == 0) {
            out += "null";
        } else {
            bool text = n <= kTextMax;
            for (size_t i = 0; i < n && text; ++i)
                text = p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"';
            out += text ? "\"" + std::string(reinterpret_cast<const char*>(p), n) + "\""
                        : "<" + std::to_string(n) + " octets>";
        }
        // Safe to skip n octets because header() checked they lie within the buffer.
        at += n;
    }

    // One value; tags other than universal ones are shown in brackets.
    void value(int depth)
    {
        uint8_t cls = 0;
        bool constructed = false, indefinite = false;
        uint32_t number = 0;
        size_t n = 0;
        if (depth > kDepthMax || !header(cls, constructed, number, n, indefinite)) {
            broken = true;
            return;
        }
        if (cls == 1)
            out += "[APPLICATION " + std::to_string(number) + "] ";
        else if (cls == 2)
            out += "[" + std::to_string(number) + "] ";
        else if (cls == 3)
            out += "[PRIVATE " + std::to_string(number) + "] ";
        if (!constructed) {
            primitive(cls, number, n);
            return;
        }
        // An indefinite value has no known end, so its loop runs to the buffer's end unless an
        // end-of-contents pair stops it.
        const size_t end = indefinite ? length : at + n;
        out += "{";
        bool first = true;
        while (at < end && !broken) {
            // Two zero octets end an indefinite value; they are consumed so the parent continues
            // after them.
            if (indefinite && at + 1 < length && data[at] == 0 && data[at + 1] == 0) {
                at += 2;
                break;
            }
            if (!first)
                out += ", ";
            first = false;
            value(depth + 1);
        }
        out += "}";
    }
};

} // namespace

bool on()
{
    return pfTraceOn() != 0;
}

std::string describe(const uint8_t* data, size_t length)
{
    Reader reader{data, length, 0, {}, false};
    // The message's own tag names it; its first field is the request id.
    std::string head = "?";
    // Only an APPLICATION-class first octet (top bits 01) names the message. E.g. 7F D5 7A:
    // 0x55<<7 | 0x7A = 11002, giving "#101 Document list (tag 11002)".
    if (length >= 2 && (data[0] >> 6) == 1) {
        uint32_t tag = data[0] & 0x1F;
        if (tag == 0x1F) {
            tag = 0;
            // Mirrors header()'s five-octet limit but, stopping at the buffer's end, never fails;
            // the head is independent of whether the reader succeeds.
            for (size_t i = 1; i < length && i < 6; ++i) {
                tag = tag << 7 | (data[i] & 0x7F);
                if ((data[i] & 0x80) == 0)
                    break;
            }
        }
        head = "tag " + std::to_string(tag);
        for (const Name& n : kNames)
            if (n.tag == tag)
                head = "#" + std::to_string(n.type) + (n.name != nullptr ? std::string(" ") + n.name : "") +
                       " (tag " + std::to_string(tag) + ")";
    }
    // Only one top-level value is read; anything after it counts as malformed below.
    reader.value(0);
    std::string text = head + " " + reader.out;
    // Reports both the total and how far reading got, so a truncated or padded message still shows
    // its decoded part.
    if (reader.broken || reader.at != length)
        text += " <malformed: " + std::to_string(length) + " octets, read " + std::to_string(reader.at) + ">";
    return text;
}

void message(const char* direction, const uint8_t* data, size_t length)
{
    // Checked before describe() so nothing is decoded while tracing is off.
    if (!on())
        return;
    pfTraceWrite("driver", (std::string(direction) + " " + describe(data, length)).c_str());
}

void sessionOpened(const char* device, uint32_t serviceHandle, const char* password, int32_t status,
                   uint32_t sessionId)
{
    if (!on())
        return;
    // Only the password's length reaches the trace, never its characters.
    const size_t secret = password != nullptr ? std::char_traits<char>::length(password) : 0;
    char line[256];
    // snprintf truncates at 256 octets, so a long device name shortens the line rather than
    // overrunning it.
    std::snprintf(line, sizeof line,
                  "open session device %s unit %u password <%zu characters> -> status %d session %u", device,
                  serviceHandle, secret, status, sessionId);
    pfTraceWrite("driver", line);
}

void sessionClosed(uint32_t sessionId, uint16_t reason)
{
    if (!on())
        return;
    char line[96];
    std::snprintf(line, sizeof line, "session %u closed, reason %u", sessionId, reason);
    pfTraceWrite("driver", line);
}

} // namespace scandrv::trace
