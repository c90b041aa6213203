// The table-driven decoder: one pass over a BER encoding that builds the value of a numbered type in the
// caller's arena, pointing into the input for strings, and reports what went wrong in the status record.
#include "ber.h"
#include "msgcodec.h"
#include "schema.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace msgcodec
{
namespace
{

// Nesting deeper than this is refused (error 2): the module nests a few levels, constructed strings and
// open types a few more; hostile input must not exhaust the stack.
constexpr int kMaxDepth = 48;

// The part of the input that a content may use: up to end; an indefinite content also ends with
// end-of-contents, which closing the region consumes.
struct Region {
    const uint8_t* end;
    bool indefinite;
};

class Decoder
{
  public:
    Decoder(const AsnInput& input, AsnArena& arena, AsnStatus& status)
        : base_(input.data), p_(input.data), end_(input.data + input.length), arena_(arena), status_(status)
    {
    }

    // Decodes the whole input as type t into a value allocated from the arena.
    void decodeTop(int t, void** result)
    {
        const TypeInfo& ti = typeInfo(t);
        void* value = alloc(ti.size, ti.own.descriptor);
        if (value == nullptr)
            return;
        *result = value;
        // The top region is definite and ends at the input's end, so both ended() and the final
        // cursor check compare against end_; the value is already in *result at this point, so a
        // caller sees the partly filled value even when decoding fails.
        const Region whole{end_, false};
        if (!decodeLevels(t, ti.own, whole, value))
            return;
        // Octets left after a complete value are an error reported at the first unused octet; for
        // example a 10-octet input whose value uses 8 octets fails at position 8.
        if (p_ != end_)
            fail(ASN_ERR_LENGTH, ti.own.descriptor);
    }

  private:
    const uint8_t* base_;
    // The one cursor shared by every method; each decoder advances it past what it consumed, and a
    // false return always follows a call to fail().
    const uint8_t* p_;
    const uint8_t* end_;
    AsnArena& arena_;
    AsnStatus& status_;
    // Counts the open decodeLevels and skipElement frames together, so both kinds of nesting share
    // kMaxDepth.
    int depth_ = 0;

    // Overwrites any earlier warning, because an error outranks it; returning false lets callers
    // write "return fail(...)" or "ok || fail(...)".
    bool fail(int code, uint16_t descriptor)
    {
        status_.severity = ASN_SEVERITY_ERROR;
        status_.code = code;
        status_.descriptor = &descriptorTable()[descriptor];
        // Position is the cursor's offset from the start of the input when the problem was found.
        status_.position = static_cast<uint32_t>(p_ - base_);
        return false;
    }

    // Warnings leave a usable value; the first one is kept.
    void warn(int code, uint16_t descriptor)
    {
        // An error or an earlier warning already recorded is left as it stands.
        if (status_.severity != ASN_SEVERITY_SUCCESS)
            return;
        status_.severity = ASN_SEVERITY_WARNING;
        status_.code = code;
        status_.descriptor = &descriptorTable()[descriptor];
        status_.position = static_cast<uint32_t>(p_ - base_);
    }

    // Zero-filling is what leaves optional presence flags, list heads and tails, counts and choice
    // selectors at 0 until decoding sets them.
    void* alloc(uint32_t size, uint16_t descriptor)
    {
        void* v = ber::arenaTake(arena_, size);
        if (v == nullptr) {
            fail(ASN_ERR_ARENA, descriptor);
            return nullptr;
        }
        std::memset(v, 0, size);
        return v;
    }

    // Appends at the tail in O(1), so list order is encoding order; it relies on the list and the
    // new node having been zeroed by alloc.
    bool append(AsnList& list, void* element, uint16_t descriptor)
    {
        auto* node = static_cast<AsnListNode*>(alloc(sizeof(AsnListNode), descriptor));
        if (node == nullptr)
            return false;
        node->element = element;
        if (list.tail == nullptr)
            list.head = node;
        else
            list.tail->next = node;
        list.tail = node;
        ++list.count;
        return true;
    }

    // True when the content of r has ended at the current position (an indefinite one at its
    // end-of-contents, or at the end of what encloses it, which closing then reports).
    bool ended(const Region& r) const
    {
        if (!r.indefinite)
            return p_ >= r.end;
        // With fewer than two octets left, an indefinite content also counts as ended; this stops
        // element loops, and closeLevel then fails because no end-of-contents is present.
        return r.end - p_ < 2 || (p_[0] == 0 && p_[1] == 0);
    }

    // The identifier is read but not consumed; openLevel also relies on readIdent leaving p_ in
    // place.
    bool peekIdent(const Region& r, Ident& id) const { return ber::readIdent(p_, r.end, id) != nullptr; }

    // Reads an identifier and a length inside r; the content region goes to inner.  A primitive
    // identifier with the indefinite form, or a content that runs past r, is error 2.
    bool openLevel(const Region& r, Ident expect, Ident expectConstructed, Region& inner, bool& constructed,
                   uint16_t descriptor)
    {
        Ident id;
        const uint8_t* p = ber::readIdent(p_, r.end, id);
        if (p == nullptr)
            return fail(ASN_ERR_LENGTH, descriptor);
        // Passing both forms of the same identifier lets a type accept its primitive or
        // constructed encoding; wrappers pass the same identifier twice.
        if (!(id == expect) && !(id == expectConstructed))
            return fail(ASN_ERR_TAG, descriptor);
        // 0x20 is the BER constructed bit of the first identifier octet, so it is read from p_
        // before the cursor moves past the identifier.
        constructed = (*p_ & 0x20) != 0;
        p_ = p;
        uint32_t len = 0;
        // readLength moves p_ past the length octets, so afterwards p_ is the first content octet.
        switch (ber::readLength(p_, r.end, len)) {
        case ber::LengthForm::Bad:
            return fail(ASN_ERR_LENGTH, descriptor);
        case ber::LengthForm::Indefinite:
            if (!constructed)
                return fail(ASN_ERR_LENGTH, descriptor);
            // The content may use what r may use, less r's own end-of-contents.
            inner = {r.end, true};
            return true;
        case ber::LengthForm::Definite:
            break;
        }
        // The length is compared with the octets remaining rather than forming p_ + len, so a huge
        // length cannot wrap the pointer; for example 5 octets left and length 6 is an error.
        if (len > static_cast<size_t>(r.end - p_))
            return fail(ASN_ERR_LENGTH, descriptor);
        inner = {p_ + len, false};
        return true;
    }

    // After a content: a definite one must be used up exactly, an indefinite one is followed by
    // end-of-contents.
    bool closeLevel(const Region& r, uint16_t descriptor)
    {
        // A definite content must end exactly at its end, so a content decoder that stops early
        // surfaces as a length error here.
        if (!r.indefinite)
            return p_ == r.end || fail(ASN_ERR_LENGTH, descriptor);
        if (r.end - p_ < 2 || p_[0] != 0 || p_[1] != 0)
            return fail(ASN_ERR_LENGTH, descriptor);
        // Consumes the two zero octets of end-of-contents.
        p_ += 2;
        return true;
    }

    // Does the identifier id start the encoding of member m?
    bool startsMember(const MemberInfo& m, Ident id) const
    {
        // A tagged member starts with its outermost identifier; the constructed variant counts
        // only when that identifier is also the last level, as with a string tagged only by its
        // own identifier.
        if (m.levels.count > 0)
            return id == m.levels.ident[0] || (m.levels.count == 1 && id == m.levels.lastConstructed);
        // An untagged member has no identifier of its own: a CHOICE is tried against the first
        // identifier of each alternative, recursively, and ANY accepts anything.
        const TypeInfo& t = typeInfo(m.type);
        if (t.form != Form::Choice)
            return true; // untagged ANY takes whatever comes
        for (int k = 0; k < t.memberCount; ++k) {
            if (startsMember(memberInfo(t.firstMember + k), id))
                return true;
        }
        return false;
    }

    // Decodes the levels (identifiers and lengths) and then the content of a value of type t into
    // value, which has the type's in-memory size.
    bool decodeLevels(int t, const Levels& levels, const Region& outer, void* value)
    {
        // The counter is restored on every path, so depth_ always equals the number of open
        // frames.
        if (++depth_ > kMaxDepth) {
            --depth_;
            return fail(ASN_ERR_LENGTH, levels.descriptor);
        }
        const bool ok = decodeLevelsAt(t, levels, outer, value);
        --depth_;
        return ok;
    }

    // levels.ident lists identifiers from outside in; for a tagged type all but the last are
    // wrappers and the last is the type's own identifier, while CHOICE and ANY have no identifier
    // of their own, so every level is a wrapper.
    bool decodeLevelsAt(int t, const Levels& levels, const Region& outer, void* value)
    {
        const TypeInfo& ti = typeInfo(t);
        const bool untaggedContent = ti.form == Form::Choice || ti.form == Form::Any;
        if (!untaggedContent && levels.count == 0)
            return fail(ASN_ERR_TAG, levels.descriptor);
        const int wrappers = untaggedContent ? levels.count : levels.count - 1;
        // Room for the outer region plus up to three wrapper regions; regions[i + 1] is the
        // content of level i.
        Region regions[4];
        regions[0] = outer;
        // Starts true so that an untagged CHOICE or ANY with no levels reports errors with
        // consDescriptor.
        bool constructed = true;
        for (int i = 0; i < wrappers; ++i) {
            if (!openLevel(regions[i], levels.ident[i], levels.ident[i], regions[i + 1], constructed,
                           levels.descriptor))
                return false;
        }
        Region content = regions[wrappers];
        const bool hasLast = !untaggedContent;
        if (hasLast && !openLevel(regions[wrappers], levels.ident[wrappers], levels.lastConstructed, content,
                                  constructed, levels.descriptor))
            return false;
        // The descriptor follows the form of the innermost identifier actually read.
        const uint16_t desc = constructed ? levels.consDescriptor : levels.descriptor;
        bool ok;
        switch (ti.form) {
        case Form::Choice:
            ok = decodeChoice(ti, content, static_cast<AsnChoice*>(value), desc);
            break;
        case Form::Any:
            ok = decodeAny(content, static_cast<AsnAny*>(value), desc);
            break;
        default:
            ok = decodeContent(ti, content, constructed, value, desc);
            break;
        }
        if (!ok)
            return false;
        // Levels close innermost first, because each content ends inside the one that encloses it.
        if (hasLast && !closeLevel(content, desc))
            return false;
        for (int i = wrappers; i > 0; --i) {
            if (!closeLevel(regions[i], levels.descriptor))
                return false;
        }
        return true;
    }

    // Decodes member m (a field, an alternative or a list element) into its slot: inline for BOOLEAN,
    // INTEGER and ENUMERATED, else a value allocated from the arena whose address goes to the slot.
    bool decodeMember(const MemberInfo& m, const Region& r, void* slot)
    {
        // For an inline member the slot is the value itself; otherwise the slot holds a pointer to
        // a fresh arena value, set before decoding so a partial value stays reachable.
        if (m.inlineValue)
            return decodeLevels(m.type, m.levels, r, slot);
        void* v = alloc(typeInfo(m.type).size, m.levels.descriptor);
        if (v == nullptr)
            return false;
        *static_cast<void**>(slot) = v;
        return decodeLevels(m.type, m.levels, r, v);
    }

    // r is the content region of the type's own identifier, and constructed is the form that
    // identifier used.
    bool decodeContent(const TypeInfo& t, const Region& r, bool constructed, void* value, uint16_t desc)
    {
        switch (t.form) {
        case Form::Sequence:
            return decodeSequence(t, r, static_cast<uint8_t*>(value), desc);
        case Form::SetOf:
            return decodeSetOf(t, r, static_cast<AsnList*>(value), desc);
        case Form::String:
        case Form::BitString:
            // A constructed string becomes a list of segments instead of a single run of octets.
            if (constructed)
                return decodeSegments(t, r, static_cast<AsnOctetString*>(value), desc);
            return t.form == Form::String ? decodeOctets(r, static_cast<AsnOctetString*>(value))
                                          : decodeBits(r, static_cast<AsnBitString*>(value), desc);
        case Form::Boolean:
            // BOOLEAN content is exactly one octet; any non-zero octet becomes 1.
            if (r.end - p_ != 1)
                return fail(ASN_ERR_LENGTH, desc);
            *static_cast<int32_t*>(value) = *p_++ != 0 ? 1 : 0;
            return true;
        case Form::Integer:
        case Form::Enumerated:
            return decodeInteger(r, static_cast<int32_t*>(value), desc);
        case Form::Null:
            // NULL content must be empty.
            if (r.end != p_)
                return fail(ASN_ERR_LENGTH, desc);
            *static_cast<AsnNull*>(value) = 0;
            return true;
        case Form::Oid:
            return decodeOid(r, static_cast<AsnOid*>(value), desc);
        case Form::Real:
            return decodeReal(r, static_cast<double*>(value), desc);
        default:
            return fail(ASN_ERR_TAG, desc);
        }
    }

    bool decodeSequence(const TypeInfo& t, const Region& r, uint8_t* record, uint16_t desc)
    {
        // Members are matched in schema order against one cursor; an absent optional member
        // consumes nothing, and a required member with nothing left is a length error.
        for (int k = 0; k < t.memberCount; ++k) {
            const MemberInfo& m = memberInfo(t.firstMember + k);
            if (ended(r)) {
                if (m.optional)
                    continue;
                return fail(ASN_ERR_LENGTH, m.levels.descriptor);
            }
            if (m.optional) {
                Ident id;
                // A member may be optional yet start with an identifier that cannot be read; that
                // is a length error, not an absent member.
                if (!peekIdent(r, id))
                    return fail(ASN_ERR_LENGTH, m.levels.descriptor);
                if (!startsMember(m, id))
                    continue; // absent: the next field is tried against the same octets
            }
            if (!decodeMember(m, r, record + m.offset))
                return false;
            // The presence flag is set only after the member decoded; otherwise it stays 0 from
            // alloc.
            if (m.optional)
                *reinterpret_cast<int32_t*>(record + m.presenceOffset) = 1;
        }
        // Octets left after the last member, such as an unknown extra field, are an error reported
        // with the sequence's descriptor.
        return ended(r) || fail(ASN_ERR_LENGTH, desc);
    }

    // The type's single member describes every element; elements are decoded until the content
    // ends, so empty content yields an empty list.
    bool decodeSetOf(const TypeInfo& t, const Region& r, AsnList* list, uint16_t desc)
    {
        const MemberInfo& element = memberInfo(t.firstMember);
        const uint32_t size = typeInfo(element.type).size;
        while (!ended(r)) {
            void* v = alloc(size, element.levels.descriptor);
            // Each element is allocated, decoded and then appended, so a failed element is never
            // linked into the list.
            if (v == nullptr || !decodeLevels(element.type, element.levels, r, v) || !append(*list, v, desc))
                return false;
        }
        return true;
    }

    // The selector is the 1-based index of the first alternative whose start matches; for example
    // a match on the third alternative stores 3.
    bool decodeChoice(const TypeInfo& t, const Region& r, AsnChoice* choice, uint16_t desc)
    {
        Ident id;
        if (ended(r) || !peekIdent(r, id))
            return fail(ASN_ERR_LENGTH, desc);
        for (int k = 0; k < t.memberCount; ++k) {
            const MemberInfo& m = memberInfo(t.firstMember + k);
            if (startsMember(m, id)) {
                choice->selector = k + 1;
                return decodeMember(m, r, reinterpret_cast<uint8_t*>(choice) + m.offset);
            }
        }
        return fail(ASN_ERR_TAG, desc);
    }

    // An open type: one complete element (identifier, length, contents), referenced in place.
    bool decodeAny(const Region& r, AsnAny* any, uint16_t desc)
    {
        if (ended(r))
            return fail(ASN_ERR_LENGTH, desc);
        // The element stays in the input: data points into the caller's input, which must outlive
        // the decoded value.
        const uint8_t* start = p_;
        if (!skipElement(r.end, desc))
            return false;
        any->data = start;
        any->length = static_cast<uint32_t>(p_ - start);
        return true;
    }

    // Steps over one element that must lie before limit; an indefinite one is walked to its
    // end-of-contents.
    bool skipElement(const uint8_t* limit, uint16_t desc)
    {
        // Uses the same depth limit as decodeLevels, since indefinite elements are walked
        // recursively.
        if (++depth_ > kMaxDepth) {
            --depth_;
            return fail(ASN_ERR_LENGTH, desc);
        }
        bool ok = false;
        Ident id;
        const uint8_t* p = ber::readIdent(p_, limit, id);
        uint32_t len = 0;
        if (p != nullptr) {
            const bool constructed = (*p_ & 0x20) != 0;
            p_ = p;
            switch (ber::readLength(p_, limit, len)) {
            case ber::LengthForm::Definite:
                // A definite element is skipped whole if its length fits before limit.
                ok = len <= static_cast<size_t>(limit - p_);
                if (ok)
                    p_ += len;
                break;
            case ber::LengthForm::Indefinite:
                if (!constructed)
                    break;
                ok = true;
                // Nested elements are skipped one by one until the two zero octets of
                // end-of-contents.
                while (ok && !(limit - p_ >= 2 && p_[0] == 0 && p_[1] == 0)) {
                    // Fewer than two octets left without end-of-contents means the element is
                    // truncated.
                    if (limit - p_ < 2) {
                        ok = false;
                        break;
                    }
                    ok = skipElement(limit, desc);
                }
                if (ok)
                    p_ += 2;
                break;
            case ber::LengthForm::Bad:
                break;
            }
        }
        --depth_;
        if (ok)
            return true;
        // A nested call that already failed has recorded its own position, so that record is kept.
        if (status_.severity != ASN_SEVERITY_ERROR)
            fail(ASN_ERR_LENGTH, desc);
        return false;
    }

    // A primitive string is not copied: octets points into the input and count is its number of
    // octets.
    bool decodeOctets(const Region& r, AsnOctetString* s)
    {
        s->constructed = 0;
        s->octets = p_;
        s->count = static_cast<uint32_t>(r.end - p_);
        p_ = r.end;
        return true;
    }

    bool decodeBits(const Region& r, AsnBitString* s, uint16_t desc)
    {
        const size_t len = static_cast<size_t>(r.end - p_);
        // The first octet gives the unused bits in the last octet (0 to 7), and an empty bit
        // string must have 0; for example content 03 A8 gives count 8*1 - 3 = 5 bits starting at
        // A8.
        if (len == 0 || p_[0] > 7 || (len == 1 && p_[0] != 0))
            return fail(ASN_ERR_LENGTH, desc);
        s->constructed = 0;
        // 0xFFFFFFFF >> 3 is the largest octet count whose bit count still fits in the 32-bit
        // count.
        if (len - 1 > (0xFFFFFFFFu >> 3)) {
            warn(ASN_WARN_TOO_LONG, desc); // more bits than the count word holds
            s->octets = nullptr;
            s->count = 0;
        } else {
            s->octets = p_ + 1;
            s->count = static_cast<uint32_t>(8 * (len - 1) - p_[0]);
        }
        p_ = r.end;
        return true;
    }

    bool decodeSegments(const TypeInfo& t, const Region& r, AsnOctetString* s, uint16_t desc)
    {
        // Each segment is decoded with the segment type's own levels, so a constructed segment
        // nests its own list; count then holds the number of segments, not octets.
        auto* list = static_cast<AsnList*>(alloc(sizeof(AsnList), desc));
        if (list == nullptr)
            return false;
        s->constructed = 1;
        s->segments = list;
        const TypeInfo& segment = typeInfo(t.segmentType);
        while (!ended(r)) {
            void* v = alloc(sizeof(AsnOctetString), segment.own.descriptor);
            if (v == nullptr || !decodeLevels(t.segmentType, segment.own, r, v) || !append(*list, v, desc))
                return false;
        }
        s->count = list->count;
        return true;
    }

    // Big-endian two's complement; content longer than four octets gives a warning, value 0 and
    // the content skipped.
    bool decodeInteger(const Region& r, int32_t* value, uint16_t desc)
    {
        const size_t len = static_cast<size_t>(r.end - p_);
        if (len == 0)
            return fail(ASN_ERR_LENGTH, desc);
        if (len > 4) {
            warn(ASN_WARN_TOO_LONG, desc);
            *value = 0;
            p_ = r.end;
            return true;
        }
        // A leading 00 before an octet with its top bit clear, or FF before one with it set, is
        // redundant; for example 00 7F is rejected while 00 80 gives 128.
        if (len > 1 && ((p_[0] == 0x00 && !(p_[1] & 0x80)) || (p_[0] == 0xFF && (p_[1] & 0x80))))
            return fail(ASN_ERR_NOT_SHORTEST, desc);
        // Sign extension: for content FF 7F, v starts as 0xFFFFFFFF and ends as 0xFFFFFF7F, which
        // is -129.
        uint32_t v = (p_[0] & 0x80) ? 0xFFFFFFFFu : 0u;
        for (size_t i = 0; i < len; ++i)
            v = (v << 8) | p_[i];
        *value = static_cast<int32_t>(v);
        p_ = r.end;
        return true;
    }

    // Subidentifiers are base 128, with the top bit of each octet marking that more follow; the
    // content must not end inside one.
    bool decodeOid(const Region& r, AsnOid* oid, uint16_t desc)
    {
        if (p_ == r.end || (r.end[-1] & 0x80))
            return fail(ASN_ERR_LENGTH, desc); // empty, or the last subidentifier is cut off
        bool tooLong = false;
        uint32_t count = 0;
        bool first = true;
        while (p_ < r.end) {
            uint64_t v = 0;
            int octets = 0;
            do {
                v = (v << 7) | (*p_ & 0x7F);
                ++octets;
            } while ((*p_++ & 0x80) && octets < 10);
            if (octets == 10 && (p_[-1] & 0x80)) {
                // Skip the rest of an absurdly long subidentifier.
                while (p_ < r.end && (*p_++ & 0x80)) {
                }
            }
            // The first subidentifier may exceed 32 bits by up to 80 because the first arc is
            // subtracted out below; in every case the warning is raised and decoding goes on.
            if (octets > 5 || v > 0xFFFFFFFFu + (first ? 80ull : 0ull))
                tooLong = true;
            if (first) {
                // The first subidentifier holds two arcs: below 40 gives arc 0, below 80 arc 1,
                // otherwise arc 2 with the rest as arc 1; for example 85 gives arcs 2 and 5.
                const uint32_t arc0 = v < 40 ? 0 : v < 80 ? 1 : 2;
                oid->arcs[count++] = arc0;
                const uint64_t arc1 = v - 40ull * arc0;
                if (arc1 > 0xFFFFFFFFu)
                    tooLong = true;
                oid->arcs[count++] = static_cast<uint32_t>(arc1);
                first = false;
            } else if (count < ASN_OID_MAX_ARCS) {
                oid->arcs[count++] = static_cast<uint32_t>(v);
            } else {
                // Arcs past ASN_OID_MAX_ARCS are dropped and counted as too long.
                tooLong = true;
            }
        }
        oid->count = count;
        if (tooLong)
            warn(ASN_WARN_TOO_LONG, desc);
        return true;
    }

    bool decodeReal(const Region& r, double* value, uint16_t desc)
    {
        const size_t len = static_cast<size_t>(r.end - p_);
        const uint8_t* c = p_;
        // The cursor moves to the end first, so every return below leaves the content consumed,
        // and a failure still leaves value at 0.0; empty content means zero.
        p_ = r.end;
        *value = 0.0;
        if (len == 0)
            return true;
        const uint8_t first = c[0];
        // Top bit set means binary encoding; otherwise bit 0x40 marks a special value, and the
        // rest is decimal.
        if (first & 0x80)
            return decodeBinaryReal(c, len, value, desc);
        if (first & 0x40) {
            // A special value is one octet from 0x40 to 0x43, whose low two bits index the table:
            // +infinity, -infinity, NaN, -0.0.
            if (len != 1 || first > 0x43)
                return fail(ASN_ERR_LENGTH, desc);
            constexpr double inf = std::numeric_limits<double>::infinity();
            const double special[4] = {inf, -inf, std::numeric_limits<double>::quiet_NaN(), -0.0};
            *value = special[first & 0x03];
            return true;
        }
        return decodeDecimalReal(c, len, value, desc);
    }

    bool decodeBinaryReal(const uint8_t* c, size_t len, double* value, uint16_t desc)
    {
        const uint8_t first = c[0];
        // First octet fields: 0x40 is the sign, bits 5-6 the base (2, 8 or 16), bits 3-4 a scale
        // factor and bits 1-2 the exponent length.
        const int baseBits = (first >> 4) & 0x03;
        if (baseBits == 3)
            return fail(ASN_ERR_LENGTH, desc);
        const int scale = (first >> 2) & 0x03;
        size_t expStart = 1, expLen = static_cast<size_t>(first & 0x03) + 1;
        // Exponent length field 3 means the next octet holds the exponent length.
        if ((first & 0x03) == 3) {
            if (len < 2)
                return fail(ASN_ERR_LENGTH, desc);
            expStart = 2;
            expLen = c[1];
        }
        if (expLen == 0 || expStart + expLen > len)
            return fail(ASN_ERR_LENGTH, desc);
        // An exponent over four octets gives a warning and leaves the value at 0.0, as decodeReal
        // set it.
        if (expLen > 4) {
            warn(ASN_WARN_TOO_LONG, desc);
            return true;
        }
        uint32_t e = (c[expStart] & 0x80) ? 0xFFFFFFFFu : 0u;
        for (size_t i = 0; i < expLen; ++i)
            e = (e << 8) | c[expStart + i];
        double mantissa = 0.0;
        for (size_t i = expStart + expLen; i < len; ++i)
            mantissa = mantissa * 256.0 + c[i];
        // Base 8 and 16 exponents become powers of two by multiplying by 3 or 4; for example 80 02
        // 03 gives 3 * 2^2 = 12.
        const int64_t exponent = static_cast<int64_t>(static_cast<int32_t>(e)) * (baseBits == 0   ? 1
                                                                                  : baseBits == 1 ? 3
                                                                                                  : 4) +
                                 scale;
        // Clamping keeps the exponent within int, and ldexp still yields infinity or zero for such
        // values.
        const int64_t clamped = exponent < -100000 ? -100000 : exponent > 100000 ? 100000 : exponent;
        double v = std::ldexp(mantissa, static_cast<int>(clamped));
        if (first & 0x40)
            v = -v;
        // Overflow to infinity, or a non-zero mantissa that underflows to zero, gives a warning
        // but the value is still stored.
        if (std::isinf(v) || (v == 0.0 && mantissa != 0.0))
            warn(ASN_WARN_REAL_RANGE, desc);
        *value = v;
        return true;
    }

    // ISO 6093 forms NR1, NR2 and NR3 (a comma may be the decimal mark).
    bool decodeDecimalReal(const uint8_t* c, size_t len, double* value, uint16_t desc)
    {
        // The low six bits of the first octet select the form: 1, 2 or 3.
        const uint8_t form = c[0] & 0x3F;
        if (form < 1 || form > 3)
            return fail(ASN_ERR_LENGTH, desc);
        // Text longer than the buffer is refused as a length error.
        char text[128];
        size_t n = 0;
        for (size_t i = 1; i < len; ++i) {
            char ch = static_cast<char>(c[i]);
            // Leading spaces and plus signs are dropped, and a comma becomes a point; for example
            // " +1,5" is parsed as "1.5".
            if (ch == ' ' && n == 0)
                continue;
            if (ch == '+' && n == 0)
                continue;
            if (ch == ',')
                ch = '.';
            if (n == sizeof text)
                return fail(ASN_ERR_LENGTH, desc);
            text[n++] = ch;
        }
        double v = 0.0;
        // The whole text must parse; trailing characters are an error.
        const auto [ptr, ec] = std::from_chars(text, text + n, v);
        // A value outside double's range gives a warning and 0.0 rather than an error.
        if (ec == std::errc::result_out_of_range) {
            warn(ASN_WARN_REAL_RANGE, desc);
            *value = 0.0;
            return true;
        }
        if (ec != std::errc() || ptr != text + n)
            return fail(ASN_ERR_LENGTH, desc);
        *value = v;
        return true;
    }
};

} // namespace
} // namespace msgcodec

using namespace msgcodec;

// The C entry point returns the severity it also leaves in *status; status is reset first, the
// message number is checked next, and the other arguments only after that.
extern "C" int32_t decode(void** result, const AsnInput* input, AsnArena* arena, int32_t msgNo,
                          AsnStatus* status)
{
    if (status == nullptr)
        return ASN_SEVERITY_ERROR;
    *status = AsnStatus{ASN_SEVERITY_SUCCESS, ASN_ERR_NONE, nullptr, 0};
    const bool known = msgNo >= 0 && msgNo < kMessageCount;
    const Form form = known ? typeInfo(msgNo).form : Form::None;
    if (form == Form::None || form == Form::NoRoutines) {
        status->severity = ASN_SEVERITY_ERROR;
        status->code = ASN_ERR_TAG;
        // A descriptor is reported only when the schema maps this message number to a non-negative
        // descriptor index.
        if (known && schema().map[static_cast<size_t>(msgNo)] >= 0)
            status->descriptor =
                &descriptorTable()[static_cast<size_t>(schema().map[static_cast<size_t>(msgNo)])];
        return status->severity;
    }
    // A placeholder type reports success without touching *result or reading the input.
    if (form == Form::Placeholder)
        return status->severity;
    // Null data is accepted only with length 0, and is then replaced by a static byte so the
    // cursor arithmetic has a real base address.
    if (result == nullptr || input == nullptr || arena == nullptr ||
        (input->data == nullptr && input->length != 0)) {
        status->severity = ASN_SEVERITY_ERROR;
        status->code = ASN_ERR_LENGTH;
        return status->severity;
    }
    static const uint8_t empty = 0;
    AsnInput in = *input;
    if (in.data == nullptr)
        in.data = &empty;
    // Decoded strings and open types point into input->data, so it must stay valid while the
    // result is used.
    Decoder(in, *arena, *status).decodeTop(msgNo, result);
    return status->severity;
}
