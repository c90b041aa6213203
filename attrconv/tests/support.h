// Test support for the attribute converter: an owned arena and a printable form of decoded values.
#pragma once

#include "attrconv.h"

#include <cstdint>
#include <string>
#include <vector>

namespace attrconv_test
{

using Bytes = std::vector<uint8_t>;

// An arena block of the given size, released at the end of the scope.
class Arena
{
  public:
    explicit Arena(uint32_t size)
    {
        arena_.size = size;
        asn_alloc(&arena_);
    }
    ~Arena()
    {
        if (arena_.base != nullptr) {
            asn_free(&arena_);
        }
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    AsnArena* get() { return &arena_; }

  private:
    AsnArena arena_{};
};

inline std::string describeString(const AsnOctetString* s)
{
    if (s->constructed != 0) {
        return "<constructed>";
    }
    return '"' + std::string(reinterpret_cast<const char*>(s->octets), s->count) + '"';
}

// The decoded value of an attribute of the given data type, written as 5, true, "AB", {1,2} or
// {"A","BC"}, so that cases can state what they expect as text.
inline std::string describe(const void* decoded, int32_t type)
{
    auto word = [](const void* p) { return *static_cast<const int32_t*>(p); };
    auto element = [&](const void* p, int32_t elementType) -> std::string {
        switch (elementType) {
        case SLA_DT_OCTET_STRING:
            return describeString(static_cast<const AsnOctetString*>(p));
        case SLA_DT_BOOLEAN:
            return word(p) != 0 ? "true" : "false";
        default:
            return std::to_string(word(p));
        }
    };
    if (type < SLA_DT_SET_OF_INTEGER) {
        return element(decoded, type);
    }
    const auto* list = static_cast<const AsnList*>(decoded);
    std::string text = "{";
    for (const AsnListNode* node = list->head; node; node = node->next) {
        text += element(node->element, type - 4);
        if (node->next != nullptr) {
            text += ",";
        }
    }
    return text + "}";
}

} // namespace attrconv_test
