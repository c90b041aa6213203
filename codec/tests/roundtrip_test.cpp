// Round trip over every numbered type: values generated from the tables (optional fields present and
// absent, empty and long lists, long lengths, boundary integers, every CHOICE alternative) are encoded,
// decoded and compared field by field; the indefinite form of each encoding decodes to the same value.
#include "codec_test.h"
#include "schema.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

using namespace codectest;
using namespace msgcodec;

namespace
{

// The integers sit on both sides of each boundary where the shortest two's-complement contents
// grow by an octet, for example 127/128, -128/-129 and 32767/32768. The list also includes both
// 32-bit extremes.
constexpr int32_t kIntegers[] = {0,       -1,       1,        127,       128,       -128,   -129,
                                 255,     256,      32767,    32768,     -32768,    -32769, 8388607,
                                 8388608, -8388608, -8388609, INT32_MAX, INT32_MIN, 11000};
// The reals include zero, a negative fraction, the extremes of magnitude, the smallest subnormal
// and both infinities.
constexpr double kReals[] = {0.0,     1.0,      -0.75,    3.141592653589793, 1e300,
                             -1e-300, 4.9e-324, INFINITY, -INFINITY};

// The octets that every generated string points into.
const std::string& filler()
{
    // The text is built once: 70064 octets cycling from a to z. The longest string is 70000 octets
    // and starts at an offset below 16, so the extra 64 octets cover every start.
    static const std::string s = [] {
        std::string t(70000 + 64, '\0'); // strings start at offsets up to 16
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<char>('a' + i % 26);
        return t;
    }();
    return s;
}

// A complete primitive OCTET STRING encoding of n octets, kept for the whole test run.
const Bytes& anyEncoding(uint32_t n)
{
    // Each length is encoded once and kept. Inserting into a std::map does not move existing
    // elements, so AsnAny values keep valid pointers into earlier entries.
    static std::map<uint32_t, Bytes> cache;
    Bytes& b = cache[n];
    if (b.empty()) {
        b.push_back(0x04);
        // The length uses the shortest form. For example 300 becomes 82 01 2C and 70000 becomes 83
        // 01 11 70.
        if (n < 128) {
            b.push_back(static_cast<uint8_t>(n));
        } else if (n < 256) {
            b.insert(b.end(), {0x81, static_cast<uint8_t>(n)});
        } else if (n < 65536) {
            b.insert(b.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        } else {
            b.insert(b.end(), {0x83, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n)});
        }
        b.insert(b.end(), filler().begin(), filler().begin() + n);
    }
    return b;
}

// Builds values of any numbered type.  The variant picks the shape: 0 every OPTIONAL field present and
// lists of three, 1 every OPTIONAL field absent and empty lists, 2 lists of one, 3 long lists (two and
// three length octets), 4 strings of 70000 octets, 5 strings of 200 and 300, 6 constructed strings,
// 7 and above mixed.
class Generator
{
  public:
    // The arena must outlive the generator and every value it builds. All records, out-of-line
    // values and list nodes are taken from it.
    Generator(int variant, AsnArena& arena) : variant_(variant), arena_(arena) {}

    // The record gets the type's size from the tables and is filled at depth 0. The result points
    // into the arena.
    void* build(int t)
    {
        void* v = take(typeInfo(t).size);
        fill(t, v, 0);
        return v;
    }

  private:
    int variant_;
    AsnArena& arena_;
    // The counter drives every choice, so a given type and variant always produce the same value.
    uint32_t counter_ = 0;

    void* take(uint32_t size)
    {
        // Types of size 0 still ask for one octet. An exhausted arena throws, which makes the test
        // fail with a message rather than continue with a null pointer.
        void* p = asn_get(&arena_, size == 0 ? 1 : size);
        if (p == nullptr)
            throw std::runtime_error("generator arena exhausted");
        std::memset(p, 0, size);
        return p;
    }

    // Variants start the sequence at different points. Variant 2's first call, for example,
    // returns 0 + 14 = 14.
    uint32_t next() { return counter_++ + static_cast<uint32_t>(variant_) * 7; }

    bool present(int k)
    {
        if (variant_ == 0)
            return true;
        if (variant_ == 1)
            return false;
        // For mixed variants, a field is absent when counter plus field index is divisible by 3.
        // This is about one field in three, and k shifts which fields are chosen.
        return (next() + static_cast<uint32_t>(k)) % 3 != 0;
    }

    uint32_t listLength()
    {
        switch (variant_) {
        case 0:
            return 3;
        case 1:
            return 0;
        case 3:
            return 130;
        case 2:
        case 4:
        case 5:
            return 1;
        default:
            return next() % 4;
        }
    }

    // The string lengths cover every length form: 70000 needs three length octets, 200 needs one
    // after 81, and 300 needs two.
    uint32_t stringLength()
    {
        switch (variant_) {
        case 4:
            return 70000;
        case 5:
            return next() % 2 ? 200 : 300;
        case 1:
            return 0;
        default:
            return next() % 40;
        }
    }

    void fill(int t, void* v, int depth)
    {
        // The depth cap stops recursive types from generating without end.
        if (depth > 20)
            throw std::runtime_error("generator nested too deep");
        const TypeInfo& ti = typeInfo(t);
        switch (ti.form) {
        case Form::Boolean:
            *static_cast<int32_t*>(v) = static_cast<int32_t>(next() % 2);
            break;
        case Form::Integer:
        case Form::Enumerated:
            *static_cast<int32_t*>(v) = kIntegers[next() % std::size(kIntegers)];
            break;
        case Form::Real:
            *static_cast<double*>(v) = kReals[next() % std::size(kReals)];
            break;
        case Form::BitString: {
            auto* s = static_cast<AsnBitString*>(v);
            // The bit count is the octet count times 8, minus 0 to 7 unused bits. With a length of
            // 0 the unsigned subtraction wraps above 0x7FFFFFFF, and the next check turns such a
            // count into 0.
            s->count = stringLength() * 8 - (next() % 8);
            if (s->count > 0x7FFFFFFF)
                s->count = 0;
            s->octets = reinterpret_cast<const uint8_t*>(filler().data());
            break;
        }
        case Form::String:
            fillString(ti, static_cast<AsnOctetString*>(v), depth);
            break;
        case Form::Any: {
            // A primitive element (OCTET STRING), so that the indefinite rewrite leaves it as it is.
            const Bytes& b = anyEncoding(stringLength());
            auto* any = static_cast<AsnAny*>(v);
            any->data = b.data();
            any->length = static_cast<uint32_t>(b.size());
            break;
        }
        case Form::Null:
            break;
        case Form::Oid: {
            auto* oid = static_cast<AsnOid*>(v);
            // Variant 0 fills the maximum number of arcs; the others use 2 to 7 arcs. A second arc
            // of 1000 is used only under a first arc of 2, where values of 40 and above are
            // allowed. Every third arc is 0xFFFFFFFF, the largest value.
            const uint32_t count = variant_ == 0 ? ASN_OID_MAX_ARCS : 2 + next() % 6;
            oid->count = count;
            oid->arcs[0] = next() % 3;
            oid->arcs[1] = oid->arcs[0] < 2 ? next() % 40 : 1000;
            for (uint32_t i = 2; i < count; ++i)
                oid->arcs[i] = i % 3 == 0 ? 0xFFFFFFFFu : next() * 997;
            break;
        }
        case Form::Sequence: {
            auto* record = static_cast<uint8_t*>(v);
            for (int k = 0; k < ti.memberCount; ++k) {
                const MemberInfo& m = memberInfo(ti.firstMember + k);
                if (m.optional) {
                    const bool on = present(k);
                    *reinterpret_cast<int32_t*>(record + m.presenceOffset) = on;
                    if (!on)
                        continue;
                }
                fillMember(m, record + m.offset, depth);
            }
            break;
        }
        case Form::SetOf: {
            auto* list = static_cast<AsnList*>(v);
            const MemberInfo& element = memberInfo(ti.firstMember);
            // Below depth 2, lists are capped at two elements. Otherwise variant 3's 130 elements
            // per level would multiply through nested lists.
            const uint32_t n = depth > 2 ? std::min<uint32_t>(listLength(), 2) : listLength();
            for (uint32_t i = 0; i < n; ++i) {
                void* e = take(typeInfo(element.type).size);
                fill(element.type, e, depth + 1);
                // Nodes come from the same arena, and appending keeps the generated order.
                if (addh_buf(list, e, &arena_) != 1)
                    throw std::runtime_error("generator arena exhausted");
            }
            break;
        }
        case Form::Choice: {
            auto* choice = static_cast<AsnChoice*>(v);
            // Selectors start at 1, and the member table is indexed with selector - 1.
            choice->selector = static_cast<int32_t>(next() % static_cast<uint32_t>(ti.memberCount)) + 1;
            const MemberInfo& m = memberInfo(ti.firstMember + choice->selector - 1);
            fillMember(m, reinterpret_cast<uint8_t*>(choice) + m.offset, depth);
            break;
        }
        default:
            // The round-trip test filters out the forms without routines before building, so
            // reaching this point means a form has no generator.
            throw std::runtime_error("no value for this form");
        }
    }

    void fillMember(const MemberInfo& m, uint8_t* slot, int depth)
    {
        // An inline member is filled inside the record's slot. Otherwise the value is taken
        // separately and the slot receives its pointer.
        if (m.inlineValue) {
            fill(m.type, slot, depth + 1);
            return;
        }
        void* v = take(typeInfo(m.type).size);
        fill(m.type, v, depth + 1);
        *reinterpret_cast<void**>(slot) = v;
    }

    void fillString(const TypeInfo& ti, AsnOctetString* s, int depth)
    {
        const uint32_t n = stringLength();
        // With variant 6 the string becomes two segments. A second segment made at depth below 3
        // recurses with depth + 3, so its own segments are always primitive: nesting stops after
        // two levels. With n = 10 the primitive segments hold 5 and 6 octets, starting at filler
        // offsets 0 and 1.
        if (variant_ == 6 && depth < 6) {
            // Two segments (the second constructed again when there is room).
            auto* list = static_cast<AsnList*>(take(sizeof(AsnList)));
            for (int i = 0; i < 2; ++i) {
                auto* seg = static_cast<AsnOctetString*>(take(sizeof(AsnOctetString)));
                if (i == 1 && depth < 3) {
                    fillString(typeInfo(ti.segmentType), seg, depth + 3);
                } else {
                    seg->octets = reinterpret_cast<const uint8_t*>(filler().data()) + i;
                    seg->count = n / 2 + static_cast<uint32_t>(i);
                }
                addh_buf(list, seg, &arena_);
            }
            s->constructed = 1;
            s->segments = list;
            // For a constructed string, count holds the number of segments, not octets.
            s->count = 2;
            return;
        }
        s->octets = reinterpret_cast<const uint8_t*>(filler().data()) + next() % 16;
        s->count = n;
    }
};

// The octets of a string value, with its segments joined.
void flatten(const AsnOctetString* s, Bytes& out)
{
    // Segments are joined in list order, recursing into constructed segments.
    if (!s->constructed) {
        out.insert(out.end(), s->octets, s->octets + s->count);
        return;
    }
    for (AsnListNode* n = s->segments->head; n; n = n->next)
        flatten(static_cast<AsnOctetString*>(n->element), out);
}

// Compares two values of type t field by field; reports the path of the first difference.
void expectSame(int t, const void* a, const void* b, const std::string& path)
{
    const TypeInfo& ti = typeInfo(t);
    switch (ti.form) {
    case Form::Boolean:
        // Booleans are compared as truth values, since any nonzero int32 counts as true.
        EXPECT_EQ(*static_cast<const int32_t*>(a) != 0, *static_cast<const int32_t*>(b) != 0) << path;
        return;
    case Form::Integer:
    case Form::Enumerated:
        EXPECT_EQ(*static_cast<const int32_t*>(a), *static_cast<const int32_t*>(b)) << path;
        return;
    case Form::Real: {
        const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
        EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << path << ": " << x << " != " << y;
        return;
    }
    case Form::BitString: {
        const auto* x = static_cast<const AsnBitString*>(a);
        const auto* y = static_cast<const AsnBitString*>(b);
        // The counts are asserted first because a failing ASSERT returns from the function, so
        // memcmp never runs on unequal sizes. The memcmp covers (count + 7) / 8 octets; 13 bits
        // compare 2 octets.
        ASSERT_EQ(x->count, y->count) << path;
        EXPECT_EQ(std::memcmp(x->octets, y->octets, (x->count + 7) / 8), 0) << path;
        return;
    }
    case Form::String: {
        Bytes x, y;
        flatten(static_cast<const AsnOctetString*>(a), x);
        flatten(static_cast<const AsnOctetString*>(b), y);
        // Only the joined octets are compared. A constructed original may therefore decode into a
        // different segment structure.
        EXPECT_EQ(x, y) << path;
        return;
    }
    case Form::Any: {
        const auto* x = static_cast<const AsnAny*>(a);
        const auto* y = static_cast<const AsnAny*>(b);
        ASSERT_EQ(x->length, y->length) << path;
        EXPECT_EQ(std::memcmp(x->data, y->data, x->length), 0) << path;
        return;
    }
    case Form::Null:
        return;
    case Form::Oid: {
        const auto* x = static_cast<const AsnOid*>(a);
        const auto* y = static_cast<const AsnOid*>(b);
        ASSERT_EQ(x->count, y->count) << path;
        for (uint32_t i = 0; i < x->count; ++i)
            EXPECT_EQ(x->arcs[i], y->arcs[i]) << path << " arc " << i;
        return;
    }
    case Form::Sequence: {
        const auto* x = static_cast<const uint8_t*>(a);
        const auto* y = static_cast<const uint8_t*>(b);
        for (int k = 0; k < ti.memberCount; ++k) {
            const MemberInfo& m = memberInfo(ti.firstMember + k);
            const std::string field = path + "." + std::to_string(k + 1);
            if (m.optional) {
                const int32_t px = *reinterpret_cast<const int32_t*>(x + m.presenceOffset);
                const int32_t py = *reinterpret_cast<const int32_t*>(y + m.presenceOffset);
                // Presence is compared as a truth value, and fields absent on both sides are
                // skipped.
                ASSERT_EQ(px != 0, py != 0) << field << " presence";
                if (!px)
                    continue;
            }
            if (m.inlineValue) {
                expectSame(m.type, x + m.offset, y + m.offset, field);
            } else {
                const void* vx = *reinterpret_cast<void* const*>(x + m.offset);
                const void* vy = *reinterpret_cast<void* const*>(y + m.offset);
                // Only the decoded pointer is checked for null, since the generator always sets
                // the original's pointer.
                ASSERT_NE(vy, nullptr) << field;
                expectSame(m.type, vx, vy, field);
            }
        }
        return;
    }
    case Form::SetOf: {
        const auto* x = static_cast<const AsnList*>(a);
        const auto* y = static_cast<const AsnList*>(b);
        ASSERT_EQ(x->count, y->count) << path;
        const MemberInfo& element = memberInfo(ti.firstMember);
        int i = 0;
        // The counts were asserted equal, so the two lists are walked in step.
        for (AsnListNode *nx = x->head, *ny = y->head; nx && ny; nx = nx->next, ny = ny->next, ++i)
            expectSame(element.type, nx->element, ny->element, path + "[" + std::to_string(i) + "]");
        return;
    }
    case Form::Choice: {
        const auto* x = static_cast<const AsnChoice*>(a);
        const auto* y = static_cast<const AsnChoice*>(b);
        // The selectors must match before the member lookup, which uses x's selector.
        ASSERT_EQ(x->selector, y->selector) << path;
        const MemberInfo& m = memberInfo(ti.firstMember + x->selector - 1);
        const std::string alt = path + "/" + std::to_string(x->selector);
        if (m.inlineValue)
            expectSame(m.type, &x->value, &y->value, alt);
        else
            expectSame(m.type, x->alternative, y->alternative, alt);
        return;
    }
    default:
        FAIL() << path << ": unexpected form";
    }
}

// Rewrites every constructed element of a BER encoding into the indefinite form.
void toIndefinite(const uint8_t*& p, const uint8_t* end, Bytes& out)
{
    // p is passed by reference: the recursive call consumes exactly the contents and returns p at
    // their end. The input must be a complete definite-length encoding. For example 30 03 02 01 05
    // becomes 30 80 02 01 05 00 00.
    while (p < end) {
        const uint8_t* start = p;
        const bool constructed = (*p & 0x20) != 0;
        // Bit 0x20 marks a constructed element. Low bits of 0x1F mean the tag number continues in
        // following octets while their top bit is set.
        if ((*p++ & 0x1F) == 0x1F) {
            while (*p++ & 0x80) {
            }
        }
        const uint8_t* identEnd = p;
        uint32_t len = *p++;
        // In the long form, the low seven bits count the big-endian length octets that follow.
        if (len & 0x80) {
            const uint32_t k = len & 0x7F;
            len = 0;
            for (uint32_t i = 0; i < k; ++i)
                len = (len << 8) | *p++;
        }
        if (constructed) {
            out.insert(out.end(), start, identEnd);
            out.push_back(0x80);
            toIndefinite(p, p + len, out);
            out.push_back(0);
            out.push_back(0);
        } else {
            // A primitive element is copied unchanged: identifier, length and contents.
            out.insert(out.end(), start, p + len);
            p += len;
        }
    }
}

// This uses the same filter as the test loop, so the final count shows that every typed number ran
// all twelve variants.
int typedNumbers()
{
    int n = 0;
    for (int t = 0; t < kMessageCount; ++t) {
        const Form f = typeInfo(t).form;
        n += f != Form::None && f != Form::Placeholder && f != Form::NoRoutines;
    }
    return n;
}

TEST(RoundTrip, EveryNumberedType)
{
    std::vector<uint8_t> valueMemory(64u << 20);
    Arena decoded(64u << 20);
    int checked = 0;
    for (int t = 0; t < kMessageCount; ++t) {
        const Form f = typeInfo(t).form;
        if (f == Form::None || f == Form::Placeholder || f == Form::NoRoutines)
            continue;
        for (int variant = 0; variant < 12; ++variant) {
            SCOPED_TRACE("type " + std::to_string(t) + " variant " + std::to_string(variant));
            // Each variant starts a fresh arena at the same memory, which discards the previous
            // values.
            AsnArena values{valueMemory.data(), valueMemory.data(),
                            static_cast<uint32_t>(valueMemory.size())};
            Generator gen(variant, values);
            void* original = gen.build(t);
            bool ok = false;
            const Bytes encoded = encodeAs(t, original, &ok);
            ASSERT_TRUE(ok);
            // The decode arena is reset before each decode. Earlier decoded values must not be
            // used after a reset.
            decoded.reset();
            const Decoded d = decodeAs(t, encoded, decoded);
            ASSERT_EQ(d.status.severity, 0) << "error " << d.status.code << " at " << d.status.position;
            expectSame(t, original, d.value, "value");
            // The decoded value encodes to the same octets.
            ASSERT_EQ(encodeAs(t, d.value), encoded);

            Bytes indefinite;
            const uint8_t* p = encoded.data();
            toIndefinite(p, encoded.data() + encoded.size(), indefinite);
            decoded.reset();
            const Decoded di = decodeAs(t, indefinite, decoded);
            ASSERT_EQ(di.status.severity, 0)
                << "indefinite: error " << di.status.code << " at " << di.status.position;
            expectSame(t, original, di.value, "indefinite");
            ++checked;
        }
    }
    EXPECT_EQ(checked, typedNumbers() * 12);
}

} // namespace
