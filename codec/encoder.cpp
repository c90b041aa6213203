// The table-driven encoder: a size pass that stores each value's content length in its length cache,
// then a write pass into one buffer of exactly the total length, always in the definite form.
#include "ber.h"
#include "msgcodec.h"
#include "schema.h"

#include <cassert>
#include <cmath>
#include <cstring>

namespace msgcodec
{
namespace
{

// Two to the fortieth lies far above any 32-bit length. A capped sum therefore still fails the
// total > 0xFFFFFFFF test in encode, and adding identifiers, length octets and further members to
// a capped value cannot wrap the 64-bit sum.
constexpr uint64_t kTooLong = uint64_t{1} << 40; // saturates sums; anything above 32 bits fails encode

uint64_t saturate(uint64_t v)
{
    return v > kTooLong ? kTooLong : v;
}

// Octets of the shortest two's complement form. 127 needs 1, 128 needs 2 (0x00 0x80), -129 needs 2
// (0xFF 0x7F), and anything outside the 24-bit range takes all 4.
uint32_t integerLength(int32_t v)
{
    if (v >= -128 && v <= 127)
        return 1;
    if (v >= -32768 && v <= 32767)
        return 2;
    if (v >= -8388608 && v <= 8388607)
        return 3;
    return 4;
}

// Counts 7-bit groups, with at least one even for zero: 127 gives 1, 128 gives 2 and 16384 gives
// 3.
uint32_t base128Length(uint64_t v)
{
    uint32_t n = 1;
    while (v >>= 7)
        ++n;
    return n;
}

// Emits the groups most significant first and sets the high bit on every octet but the last, so
// 128 becomes 0x81 0x00. The caller must leave room for base128Length(v) octets.
uint8_t* writeBase128(uint8_t* p, uint64_t v)
{
    const uint32_t n = base128Length(v);
    for (uint32_t i = n; i > 0; --i)
        *p++ = static_cast<uint8_t>(((v >> (7 * (i - 1))) & 0x7F) | (i > 1 ? 0x80 : 0x00));
    return p;
}

// The first subidentifier joins the first two arcs.
uint64_t oidSubidentifier(const AsnOid& oid, uint32_t index)
{
    // Index 0 gives 40 times the first arc plus the second, so arcs 1.2.840 give 42; a missing
    // second arc counts as 0. Index i above 0 reads arcs[i + 1], because subidentifier 0 already
    // used arcs 0 and 1, so 840 becomes subidentifier 1.
    if (index == 0)
        return 40ull * oid.arcs[0] + (oid.count > 1 ? oid.arcs[1] : 0);
    return oid.arcs[index + 1];
}

uint32_t oidSubidentifiers(const AsnOid& oid)
{
    // Caps the count at ASN_OID_MAX_ARCS so arcs[] is never read past that bound. Two or more arcs
    // give one fewer subidentifier, a single arc still gives one, and zero arcs give empty
    // content.
    const uint32_t arcs = oid.count > ASN_OID_MAX_ARCS ? ASN_OID_MAX_ARCS : oid.count;
    return arcs == 0 ? 0 : arcs == 1 ? 1 : arcs - 1;
}

// A REAL in the binary form with base 2 and scale 0: first octet, exponent, odd mantissa.
struct RealForm {
    uint32_t length = 0; // content octets
    uint8_t first = 0;
    // Octets of the exponent in two's complement, taken from integerLength, so 1 to 4.
    uint32_t exponentLength = 0;
    int32_t exponent = 0;
    uint32_t mantissaLength = 0;
    // Shifted right until odd, with the exponent raised by one for each shift.
    uint64_t mantissa = 0;
};

// Works out the whole REAL layout once, so the size pass (through cachedContent) and writeReal
// agree octet for octet. For 1.0, frexp gives m = 0.5 and e = 1, so the mantissa starts as 2^52
// with exponent -52. Stripping 52 trailing zeros leaves mantissa 1 and exponent 0, so first is
// 0x80, length is 3 and the content is 0x80 0x00 0x01.
RealForm realForm(double x)
{
    RealForm f;
    // Negative zero also compares equal to 0.0, so it too gets empty content.
    if (x == 0.0)
        return f; // zero has no content octets
    if (std::isnan(x)) {
        f.length = 1, f.first = 0x42;
        return f;
    }
    if (std::isinf(x)) {
        // Infinities take the single octet 0x40 when positive and 0x41 when negative, with no
        // exponent or mantissa.
        f.length = 1, f.first = x > 0 ? 0x40 : 0x41;
        return f;
    }
    int e = 0;
    const double m = std::frexp(std::fabs(x), &e); // |x| = m * 2^e, 0.5 <= m < 1
    // m times 2^53 lies in [2^52, 2^53) and is a whole number, since a double carries 53
    // significant bits, so the cast loses nothing. The exponent drops by 53 to keep the value.
    f.mantissa = static_cast<uint64_t>(std::ldexp(m, 53));
    f.exponent = e - 53;
    // Ends because the mantissa is nonzero here; an odd mantissa is the shortest one for the
    // value.
    while ((f.mantissa & 1) == 0) {
        f.mantissa >>= 1;
        ++f.exponent;
    }
    f.mantissaLength = 1;
    // One octet, plus one for each further nonzero 8-bit group; an odd mantissa of 53 bits needs
    // 7.
    for (uint64_t v = f.mantissa >> 8; v != 0; v >>= 8)
        ++f.mantissaLength;
    f.exponentLength = integerLength(f.exponent);
    // The top bit marks the binary form and the next bit the sign. The base and scale bits stay
    // zero, matching base 2 and scale 0.
    f.first = static_cast<uint8_t>(0x80 | (x < 0 ? 0x40 : 0x00));
    // Exponent lengths 1 to 3 go into the two low bits as 0 to 2; the value 3 says a separate
    // length octet follows.
    if (f.exponentLength <= 3)
        f.first |= static_cast<uint8_t>(f.exponentLength - 1);
    else
        f.first |= 0x03; // the exponent length follows in an octet of its own
    // For -0.5 this gives first 0xC0, exponent 0xFF (that is, -1) and mantissa 0x01, so 1 + 0 + 1
    // + 1 = 3.
    f.length = 1 + (f.exponentLength > 3 ? 1 : 0) + f.exponentLength + f.mantissaLength;
    return f;
}

// Wraps a content length in each tag level, from the innermost (index count - 1) outward. Each
// level adds its identifier octets and the octets that state the length it encloses, saturating so
// deep nesting cannot wrap.
uint64_t levelsTotal(const Levels& levels, uint64_t content)
{
    uint64_t len = content;
    for (int i = levels.count - 1; i >= 0; --i)
        len = saturate(len + levels.ident[i].len + ber::lengthOctets(len));
    return len;
}

// The value a member slot holds: the slot itself for inline values, else the pointer in it.
void* memberValue(const MemberInfo& m, void* slot)
{
    // A null pointer here means the member is absent. The callers then measure 0 and write nothing
    // for it, identifier included.
    return m.inlineValue ? slot : *static_cast<void**>(slot);
}

// Two passes over one value: measure fills the length caches and returns the total, then write
// reads those caches back. So write on a value must follow measure on that same value, with no
// change to it in between. The object holds no state of its own.
class Encoder
{
  public:
    // Size pass: the total length of value v of type t under levels, storing content lengths in the
    // length caches on the way.
    uint64_t measure(int t, const Levels& levels, void* v)
    {
        // Content comes first, since the length of every enclosing level depends on it.
        return levelsTotal(levels, measureContent(t, v));
    }

    // Write pass: identifiers, definite lengths and content; returns the octet after the value.
    uint8_t* write(int t, const Levels& levels, void* v, uint8_t* p)
    {
        const TypeInfo& ti = typeInfo(t);
        // Taken from the caches the size pass filled; for constructed forms nothing is recomputed
        // here.
        const uint64_t content = cachedContent(ti, v);
        const bool constructedString = (ti.form == Form::String || ti.form == Form::BitString) &&
                                       static_cast<AsnOctetString*>(v)->constructed;
        // What each level encloses, innermost first.
        uint64_t enclosed[4] = {};
        enclosed[levels.count] = content;
        // Same sum as levelsTotal but unsaturated. That is sound because encode has already
        // refused totals beyond 32 bits, and every enclosed length is at most the total.
        for (int i = levels.count - 1; i >= 0; --i)
            enclosed[i] = enclosed[i + 1] + levels.ident[i].len + ber::lengthOctets(enclosed[i + 1]);
        for (int i = 0; i < levels.count; ++i) {
            const bool last = i == levels.count - 1;
            // The innermost level of a constructed string uses levels.lastConstructed, since its
            // content is a run of segments that each carry their own identifier and length.
            p = ber::writeIdent(p, last && constructedString ? levels.lastConstructed : levels.ident[i]);
            p = ber::writeLength(p, static_cast<uint32_t>(enclosed[i + 1]));
        }
        return writeContent(ti, v, p);
    }

  private:
    uint64_t measureMember(const MemberInfo& m, void* slot)
    {
        // Absent members cost no octets, matching writeMember.
        void* v = memberValue(m, slot);
        return v == nullptr ? 0 : measure(m.type, m.levels, v);
    }

    // Computes content only and stores it in the value's cache on the way. Identifiers and lengths
    // of nested values come from the recursive measure calls, so once this returns, every
    // constructed value below v has a filled cache.
    uint64_t measureContent(int t, void* v)
    {
        const TypeInfo& ti = typeInfo(t);
        switch (ti.form) {
        case Form::Sequence: {
            auto* record = static_cast<uint8_t*>(v);
            uint64_t sum = 0;
            for (int k = 0; k < ti.memberCount; ++k) {
                const MemberInfo& m = memberInfo(ti.firstMember + k);
                // An optional member whose int32_t presence flag is zero is skipped. writeContent
                // applies the same test, so the two passes agree.
                if (m.optional && *reinterpret_cast<int32_t*>(record + m.presenceOffset) == 0)
                    continue;
                sum = saturate(sum + measureMember(m, record + m.offset));
            }
            // The record's cache lives inside the struct itself, at the type's cacheOffset.
            return store(*reinterpret_cast<uint32_t*>(record + ti.cacheOffset), sum);
        }
        case Form::SetOf: {
            auto* list = static_cast<AsnList*>(v);
            const MemberInfo& element = memberInfo(ti.firstMember);
            uint64_t sum = 0;
            for (AsnListNode* n = list->head; n != nullptr; n = n->next) {
                // Null elements are skipped here and in writeContent alike.
                if (n->element != nullptr)
                    sum = saturate(sum + measure(element.type, element.levels, n->element));
            }
            return store(list->lengthCache, sum);
        }
        case Form::Choice: {
            auto* choice = static_cast<AsnChoice*>(v);
            uint64_t len = 0;
            // The selector counts from 1. A selector of 0, or one past memberCount, leaves empty
            // content, and writeContent then writes nothing.
            if (choice->selector >= 1 && choice->selector <= ti.memberCount) {
                const MemberInfo& m = memberInfo(ti.firstMember + choice->selector - 1);
                len = measureMember(m, reinterpret_cast<uint8_t*>(choice) + m.offset);
            }
            return store(choice->lengthCache, len);
        }
        case Form::String:
        case Form::BitString: {
            auto* s = static_cast<AsnOctetString*>(v);
            if (s->constructed) {
                const TypeInfo& segment = typeInfo(ti.segmentType);
                uint64_t sum = 0;
                // A null segment list counts as no segments.
                for (AsnListNode* n = s->segments ? s->segments->head : nullptr; n != nullptr; n = n->next) {
                    if (n->element != nullptr)
                        sum = saturate(sum + measure(ti.segmentType, segment.own, n->element));
                }
                return store(s->lengthCache, sum);
            }
            return store(s->lengthCache, primitiveStringLength(ti, *s));
        }
        case Form::Oid: {
            auto* oid = static_cast<AsnOid*>(v);
            uint64_t sum = 0;
            // Not saturated: arcs are capped at ASN_OID_MAX_ARCS and each subidentifier takes at
            // most 10 octets.
            for (uint32_t i = 0; i < oidSubidentifiers(*oid); ++i)
                sum += base128Length(oidSubidentifier(*oid, i));
            return store(oid->lengthCache, sum);
        }
        case Form::Null:
            // The null value's own storage serves as its cache and is set to 0.
            return store(*static_cast<AsnNull*>(v), 0);
        default:
            // Forms without a cache get their length recomputed from the value.
            return cachedContent(ti, v);
        }
    }

    // Clamps only what is stored and returns the full length, so a parent's sum still sees it. A
    // clamped cache arises only when the total passes 32 bits, and encode stops before the write
    // pass in that case.
    static uint64_t store(uint32_t& cache, uint64_t len)
    {
        cache = len > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(len);
        return len;
    }

    static uint64_t primitiveStringLength(const TypeInfo& t, const AsnOctetString& s)
    {
        // A bit string's count is in bits, preceded by one unused-bits octet. 10 bits give 1 + 2 =
        // 3, and missing octets still give that single octet.
        if (t.form == Form::BitString)
            return s.octets == nullptr ? 1 : 1 + (uint64_t{s.count} + 7) / 8;
        return s.octets == nullptr ? 0 : s.count;
    }

    // The content length as the size pass left it (or as cheap to recompute for primitives).
    static uint64_t cachedContent(const TypeInfo& t, void* v)
    {
        // Must equal what writeContent emits for each form, since both the write pass and encode's
        // buffer size rely on it.
        switch (t.form) {
        case Form::Boolean:
            return 1;
        case Form::Integer:
        case Form::Enumerated:
            return integerLength(*static_cast<int32_t*>(v));
        case Form::Real:
            return realForm(*static_cast<double*>(v)).length;
        case Form::Any: {
            auto* any = static_cast<AsnAny*>(v);
            // Any content is the stored octets as they are, with no cache.
            return any->data == nullptr ? 0 : any->length;
        }
        case Form::Sequence:
            return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(v) + t.cacheOffset);
        case Form::SetOf:
            return static_cast<AsnList*>(v)->lengthCache;
        case Form::Choice:
            return static_cast<AsnChoice*>(v)->lengthCache;
        case Form::String:
        case Form::BitString:
            return static_cast<AsnOctetString*>(v)->lengthCache;
        case Form::Oid:
            return static_cast<AsnOid*>(v)->lengthCache;
        default:
            return 0;
        }
    }

    // Mirrors measureMember: a null slot writes nothing.
    uint8_t* writeMember(const MemberInfo& m, void* slot, uint8_t* p)
    {
        void* v = memberValue(m, slot);
        return v == nullptr ? p : write(m.type, m.levels, v, p);
    }

    uint8_t* writeContent(const TypeInfo& t, void* v, uint8_t* p)
    {
        switch (t.form) {
        case Form::Boolean:
            *p++ = *static_cast<int32_t*>(v) != 0 ? 0xFF : 0x00;
            return p;
        case Form::Integer:
        case Form::Enumerated: {
            // Writes the low integerLength octets, most significant first. -129 is 0xFFFFFF7F as a
            // uint32_t and comes out as 0xFF 0x7F.
            const auto x = static_cast<uint32_t>(*static_cast<int32_t*>(v));
            for (uint32_t i = integerLength(static_cast<int32_t>(x)); i > 0; --i)
                *p++ = static_cast<uint8_t>(x >> (8 * (i - 1)));
            return p;
        }
        case Form::Real:
            return writeReal(*static_cast<double*>(v), p);
        case Form::Any: {
            auto* any = static_cast<AsnAny*>(v);
            // Copied verbatim, so the caller's octets must already form the encoded content.
            if (any->data != nullptr && any->length != 0) {
                std::memcpy(p, any->data, any->length);
                p += any->length;
            }
            return p;
        }
        case Form::Null:
            return p;
        case Form::Oid: {
            auto* oid = static_cast<AsnOid*>(v);
            for (uint32_t i = 0; i < oidSubidentifiers(*oid); ++i)
                p = writeBase128(p, oidSubidentifier(*oid, i));
            return p;
        }
        case Form::String:
        case Form::BitString:
            return writeString(t, *static_cast<AsnOctetString*>(v), p);
        case Form::Sequence: {
            auto* record = static_cast<uint8_t*>(v);
            for (int k = 0; k < t.memberCount; ++k) {
                const MemberInfo& m = memberInfo(t.firstMember + k);
                if (m.optional && *reinterpret_cast<int32_t*>(record + m.presenceOffset) == 0)
                    continue;
                p = writeMember(m, record + m.offset, p);
            }
            return p;
        }
        case Form::SetOf: {
            const MemberInfo& element = memberInfo(t.firstMember);
            for (AsnListNode* n = static_cast<AsnList*>(v)->head; n != nullptr; n = n->next) {
                if (n->element != nullptr)
                    p = write(element.type, element.levels, n->element, p);
            }
            return p;
        }
        case Form::Choice: {
            auto* choice = static_cast<AsnChoice*>(v);
            // Matches the empty content the size pass measured for an out-of-range selector.
            if (choice->selector < 1 || choice->selector > t.memberCount)
                return p;
            const MemberInfo& m = memberInfo(t.firstMember + choice->selector - 1);
            return writeMember(m, reinterpret_cast<uint8_t*>(choice) + m.offset, p);
        }
        default:
            return p;
        }
    }

    uint8_t* writeString(const TypeInfo& t, const AsnOctetString& s, uint8_t* p)
    {
        if (s.constructed) {
            const TypeInfo& segment = typeInfo(t.segmentType);
            // Segments go through write so each gets its own header, in list order.
            for (AsnListNode* n = s.segments ? s.segments->head : nullptr; n != nullptr; n = n->next) {
                if (n->element != nullptr)
                    p = write(t.segmentType, segment.own, n->element, p);
            }
            return p;
        }
        if (t.form == Form::BitString) {
            const uint32_t bits = s.octets == nullptr ? 0 : s.count;
            *p++ = static_cast<uint8_t>(bits % 8 == 0 ? 0 : 8 - bits % 8);
            const uint32_t octets = static_cast<uint32_t>((uint64_t{bits} + 7) / 8);
            if (octets != 0)
                std::memcpy(p, s.octets, octets);
            return p + octets;
        }
        // An empty or missing primitive string yields no content octets.
        if (s.octets != nullptr && s.count != 0) {
            std::memcpy(p, s.octets, s.count);
            p += s.count;
        }
        return p;
    }

    static uint8_t* writeReal(double x, uint8_t* p)
    {
        const RealForm f = realForm(x);
        // Zero has no content, and the special values end after their first octet.
        if (f.length == 0)
            return p;
        *p++ = f.first;
        if (f.length == 1)
            return p;
        // The separate exponent-length octet, present only when the low bits of first are 3.
        if (f.exponentLength > 3)
            *p++ = static_cast<uint8_t>(f.exponentLength);
        const auto e = static_cast<uint32_t>(f.exponent);
        // Two's complement, most significant first; -1 with length 1 is 0xFF.
        for (uint32_t i = f.exponentLength; i > 0; --i)
            *p++ = static_cast<uint8_t>(e >> (8 * (i - 1)));
        for (uint32_t i = f.mantissaLength; i > 0; --i)
            *p++ = static_cast<uint8_t>(f.mantissa >> (8 * (i - 1)));
        return p;
    }
};

} // namespace
} // namespace msgcodec

using namespace msgcodec;

// Returns 1 on success, with out describing a buffer of exactly the measured size, and 0 on
// failure. The Placeholder form returns 1 without touching out.
extern "C" int32_t encode(void* value, AsnOutput* out, int32_t msgNo)
{
    if (out == nullptr || msgNo < 0 || msgNo >= kMessageCount)
        return 0;
    const TypeInfo& t = typeInfo(msgNo);
    if (t.form == Form::Placeholder)
        return 1;
    if (t.form == Form::None || t.form == Form::NoRoutines || value == nullptr)
        return 0;
    Encoder encoder;
    const uint64_t total = encoder.measure(msgNo, t.own, value);
    // Cleared here so the failures below leave no buffer in out.
    out->data = nullptr;
    out->written = 0;
    // Also catches saturated sums, since kTooLong exceeds this bound.
    if (total > 0xFFFFFFFFu)
        return 0;
    // The buffer from slmAllocBuffer passes to the caller through out->data; the fuzz target
    // releases it with slmFreeBuffer.
    auto* buffer = static_cast<uint8_t*>(slmAllocBuffer(static_cast<uint32_t>(total)));
    if (buffer == nullptr)
        return 0;
    const uint8_t* end = encoder.write(msgNo, t.own, value, buffer);
    // Checks in debug builds that the write pass filled exactly what the size pass measured.
    assert(static_cast<uint64_t>(end - buffer) == total);
    out->data = buffer;
    out->written = static_cast<uint32_t>(end - buffer);
    out->total = static_cast<uint32_t>(total);
    return 1;
}
