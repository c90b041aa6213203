// Compiles the module description (module.h) at build time into the tag-descriptor table, the map from
// message number to descriptor, and the type, member and layout tables that the encoder and decoder walk.
#pragma once

#include "module.h"
#include "schema.h"

#include <cstddef>

namespace msgcodec
{
namespace compiler
{

using module::kModule;

// Descriptors 0 to 43, on which the rest of the table builds (identifier octets per level; 0 levels
// for ANY and untagged CHOICE).
// clang-format off
constexpr uint8_t kBaseDescriptorIdent[44] = {
    0x01,       // 0  BOOLEAN
    0x02,       // 1  INTEGER
    0x0A,       // 2  ENUMERATED
    0x09,       // 3  REAL
    0x03, 0x23, // 4, 5  BIT STRING primitive / constructed
    0x04, 0x24, // 6, 7  OCTET STRING
    0x12, 0x32, // 8, 9  NumericString
    0x13, 0x33, // 10, 11  PrintableString
    0x14, 0x34, // 12, 13  TeletexString
    0x15, 0x35, // 14, 15  VideotexString
    0x1A, 0x3A, // 16, 17  VisibleString
    0x16, 0x36, // 18, 19  IA5String
    0x19, 0x39, // 20, 21  GraphicString
    0x1B, 0x3B, // 22, 23  GeneralString
    0x18, 0x38, // 24, 25  GeneralizedTime
    0x17, 0x37, // 26, 27  UTCTime
    0x00, 0x00, // 28, 29  ANY (no level)
    0x05,       // 30  NULL
    0x06,       // 31  OBJECT IDENTIFIER
    0x28,       // 32  EXTERNAL
    0x07, 0x27, // 33, 34  ObjectDescriptor
    0x80, 0xA0, 0x81, 0xA1, 0x82, 0xA2, // 35 to 40  the encoding alternatives of EXTERNAL
    0x30,       // 41  SEQUENCE
    0x31,       // 42  SET
    0x00,       // 43  untagged (CHOICE)
};
// clang-format on
constexpr int kSequenceDescriptor = 41, kSetDescriptor = 42, kUntaggedDescriptor = 43, kBooleanDescriptor = 0;

// Base descriptor of the universal types 0 to 19 (the constructed form follows at +1 for strings).
constexpr int kUniversalDescriptor[20] = {0,  1,  2,  3,  4,  6,  8,  10, 12, 14,
                                          16, 18, 20, 22, 24, 26, 28, 30, 31, 32};
// Primitive ObjectDescriptor entry; its constructed form is the next entry, 34.
constexpr int kObjectDescriptorDescriptor = 33;

// Packs the identifier octets big-endian into key, with len as their count. Universal constructed
// 16 gives 0x30 with len 1. Universal primitive 200 splits into base-128 groups 1 and 72 (0x48),
// giving key 0x1F8148 with len 3.
constexpr Ident identOf(TagClass cls, bool constructed, uint32_t number)
{
    const uint8_t first = static_cast<uint8_t>(static_cast<uint8_t>(cls) | (constructed ? 0x20 : 0x00));
    if (number < 31)
        return {first | number, 1};
    uint8_t groups[5] = {};
    int n = 0;
    for (uint32_t v = number; v != 0 || n == 0; v >>= 7)
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
    // Three groups cover tag numbers below 2^21. A fourth group would need five octets, more than
    // key holds. In the constant evaluation of kSchema, this throw stops the build.
    if (n > 3)
        throw "tag number too large for a four-octet identifier";
    Ident id{static_cast<uint32_t>(first | 0x1F), 1};
    for (int i = n - 1; i >= 0; --i) {
        id.key = (id.key << 8) | groups[i] | (i > 0 ? 0x80u : 0x00u);
        ++id.len;
    }
    return id;
}

// Strings and bit strings may arrive primitive or constructed (segmented), so they get a second
// descriptor for the constructed form.
constexpr bool hasConstructedForm(Form f)
{
    return f == Form::String || f == Form::BitString;
}
// Sequences and SET OF types always set the constructed bit on their own tag.
constexpr bool isConstructedForm(Form f)
{
    return f == Form::Sequence || f == Form::SetOf;
}

// Unpacks each level's key into octets, high octet first. With constructedLast, the last level
// uses its constructed variant.
constexpr AsnTagDescriptor descriptorOf(const Levels& levels, bool constructedLast)
{
    AsnTagDescriptor d{};
    d.count = levels.count;
    for (int i = 0; i < levels.count; ++i) {
        const Ident id =
            (constructedLast && i == levels.count - 1) ? levels.lastConstructed : levels.ident[i];
        d.levels[i].length = id.len;
        for (int k = 0; k < id.len; ++k)
            d.levels[i].octets[k] = static_cast<uint8_t>(id.key >> (8 * (id.len - 1 - k)));
    }
    return d;
}

// Rounds up to a multiple of a, which must not be zero: alignUp(5, 4) is 8 and alignUp(8, 4) stays
// 8.
constexpr uint32_t alignUp(uint32_t v, uint32_t a)
{
    return (v + a - 1) / a * a;
}

// A member's tag and type as written. Pass 3 uses them to fill the MemberInfo at the same index.
struct RawMember {
    TagSpec tag;
    TypeRef ref;
};

constexpr Schema compile()
{
    Schema s{};
    // raw is indexed exactly like s.members.
    std::array<RawMember, kMaxMembers> raw{};
    for (auto& t : s.types)
        t = TypeInfo{};

    // Pass 1: types, their members as written, and the anonymous SET OF types of members.
    int current = -1;
    // Synthetic SET OF types take ids upward from kInnerEnd.
    int nextSynthetic = module::kInnerEnd;
    for (const Row& row : kModule) {
        if (row.kind == RowKind::Type) {
            current = row.id;
            TypeInfo& t = s.types[current];
            // Form None marks a slot no row has filled, so seeing any other form means the type
            // number was used twice.
            if (t.form != Form::None)
                throw "type defined twice";
            t.form = row.form;
            t.firstMember = static_cast<uint16_t>(s.memberCount);
            // A SET OF type row gets one untagged element member, whose type is the row's own
            // type.
            if (row.form == Form::SetOf) {
                raw[s.memberCount] = {TagSpec{}, row.type};
                ++s.memberCount;
                t.memberCount = 1;
            }
            continue;
        }
        if (current < 0)
            throw "member row without a type";
        TypeRef ref = row.type;
        if (ref.setOf) {
            // An inline SET OF t becomes a type of its own with one element member.
            const int id = nextSynthetic++;
            TypeInfo& set = s.types[id];
            set.form = Form::SetOf;
            // Synthetic element members are filled from the top of the member table downward. The
            // first synthetic id takes kMaxMembers - 1 and the next takes kMaxMembers - 2, so they
            // never split the contiguous runs written from the bottom.
            set.firstMember = static_cast<uint16_t>(kMaxMembers - 1 - (id - module::kInnerEnd));
            set.memberCount = 1;
            raw[set.firstMember] = {TagSpec{}, TypeRef{ref.id, false}};
            ref = TypeRef{static_cast<int16_t>(id), false};
        }
        raw[s.memberCount] = {row.tag, ref};
        s.members[s.memberCount].optional = row.optional;
        ++s.memberCount;
        ++s.types[current].memberCount;
    }
    s.typeCount = nextSynthetic;
    // The bottom run must end strictly below the lowest synthetic slot, which is kMaxMembers minus
    // the number of synthetic types.
    if (s.memberCount >= kMaxMembers - (nextSynthetic - module::kInnerEnd))
        throw "member table too small";

    // Descriptors 0 to 43.
    for (int i = 0; i < 44; ++i) {
        Levels l{};
        // Entries written as 0 (ANY and untagged CHOICE) get zero levels.
        if (kBaseDescriptorIdent[i] != 0) {
            l.count = 1;
            l.ident[0] = {kBaseDescriptorIdent[i], 1};
        }
        s.descriptors[i] = descriptorOf(l, false);
    }
    s.descriptorCount = 44;
    // Appends a descriptor and returns its index, and throws once kMaxDescriptors entries exist.
    auto addDescriptor = [&s](const Levels& l, bool constructedLast) {
        if (s.descriptorCount >= kMaxDescriptors)
            throw "descriptor table too small";
        s.descriptors[s.descriptorCount] = descriptorOf(l, constructedLast);
        return static_cast<uint16_t>(s.descriptorCount++);
    };

    // Pass 2: the types' own levels and descriptors.
    for (const Row& row : kModule) {
        if (row.kind != RowKind::Type)
            continue;
        TypeInfo& t = s.types[row.id];
        Levels& l = t.own;
        // These types get no levels, only a base descriptor chosen from their one-octet tag. Pass
        // 3 rejects any member that refers to them.
        if (row.form == Form::Placeholder || row.form == Form::NoRoutines) {
            const uint8_t ident = row.descriptorOnlyTag;
            l.descriptor = l.consDescriptor =
                static_cast<uint16_t>(ident == module::kSequenceIdent  ? kSequenceDescriptor
                                      : ident == module::kSetIdent     ? kSetDescriptor
                                      : ident == module::kBooleanIdent ? kBooleanDescriptor
                                                                       : kUntaggedDescriptor);
            continue;
        }
        // An application tag gives two levels: APPLICATION constructed with the number, then
        // universal SEQUENCE (0x30).
        if (row.tag.present && row.tag.cls == TagClass::Application) {
            l.ident[l.count++] = identOf(TagClass::Application, true, row.tag.number);
            l.ident[l.count++] = identOf(TagClass::Universal, true, 16);
        } else if (row.tag.present) {
            // Any other tag is taken as universal with that number, and the constructed bit is set
            // only for sequences and SET OF types.
            l.ident[l.count++] = identOf(TagClass::Universal, isConstructedForm(row.form), row.tag.number);
        } else if (row.form == Form::Sequence) {
            l.ident[l.count++] = identOf(TagClass::Universal, true, 16);
        } else if (row.form == Form::SetOf) {
            l.ident[l.count++] = identOf(TagClass::Universal, true, 17);
        }
        if (l.count > 0) {
            // For strings and bit strings, the constructed variant is the constructed universal
            // identifier of the tag number. For every other form it equals the last level.
            l.lastConstructed = hasConstructedForm(row.form)
                                    ? identOf(TagClass::Universal, true, row.tag.number)
                                    : l.ident[l.count - 1];
        }
        if (row.form == Form::String || row.form == Form::BitString)
            t.segmentType = row.form == Form::String ? 5 : 4;
        // Type ids below 20 reuse the base table. For id 5, a string form gives descriptor 6 and
        // consDescriptor 7, while other forms give 6 for both.
        if (row.id < 20) {
            l.descriptor = static_cast<uint16_t>(kUniversalDescriptor[row.id]);
            l.consDescriptor = static_cast<uint16_t>(l.descriptor + (hasConstructedForm(row.form) ? 1 : 0));
        } else if (row.id == module::kInnerObjectDescriptor) {
            l.descriptor = kObjectDescriptorDescriptor;
            l.consDescriptor = kObjectDescriptorDescriptor + 1;
        } else if (row.form == Form::Choice) {
            l.descriptor = l.consDescriptor = kUntaggedDescriptor;
        } else if (l.count == 1 && l.ident[0].key == 0x30) {
            l.descriptor = l.consDescriptor = kSequenceDescriptor;
        } else {
            // Every other type gets one new entry, used for both forms.
            l.descriptor = l.consDescriptor = addDescriptor(l, false);
        }
    }
    // Each synthetic SET OF has the single level 0x31 and shares the base SET descriptor 42.
    for (int id = module::kInnerEnd; id < s.typeCount; ++id) {
        Levels& l = s.types[id].own;
        l.count = 1;
        l.ident[0] = l.lastConstructed = identOf(TagClass::Universal, true, 17);
        l.descriptor = l.consDescriptor = kSetDescriptor;
    }

    // Pass 3: member levels, descriptors and layouts.
    auto memberOf = [&s, &addDescriptor](int index, const RawMember& rm) {
        MemberInfo& m = s.members[index];
        if (rm.ref.id < 0 || rm.ref.id >= s.typeCount)
            throw "member refers to a type out of range";
        const TypeInfo& mt = s.types[rm.ref.id];
        if (mt.form == Form::None || mt.form == Form::Placeholder || mt.form == Form::NoRoutines)
            throw "member refers to a number without type";
        m.type = static_cast<uint16_t>(rm.ref.id);
        // Decides whether the sequence layout gives this member a 4-octet inline slot or a
        // pointer.
        m.inlineValue = isInlineForm(mt.form);
        Levels l{};
        if (rm.tag.present && !rm.tag.implicit) {
            l.ident[l.count++] = identOf(TagClass::Context, true, rm.tag.number);
            for (int i = 0; i < mt.own.count; ++i) {
                if (l.count == 3)
                    throw "too many levels";
                l.ident[l.count++] = mt.own.ident[i];
            }
            // When the type has no levels of its own, as with an untagged CHOICE, the context
            // level is also the constructed variant.
            l.lastConstructed = mt.own.count > 0 ? mt.own.lastConstructed : l.ident[0];
        } else if (rm.tag.present) {
            if (mt.own.count != 1)
                throw "implicit tag on a type without exactly one level";
            l.count = 1;
            l.ident[0] = identOf(TagClass::Context, isConstructedForm(mt.form), rm.tag.number);
            l.lastConstructed =
                hasConstructedForm(mt.form) ? identOf(TagClass::Context, true, rm.tag.number) : l.ident[0];
        } else {
            l = mt.own;
        }
        if (!rm.tag.present) {
            // An untagged member shares its type's descriptors.
            l.descriptor = mt.own.descriptor;
            l.consDescriptor = mt.own.consDescriptor;
        } else {
            l.descriptor = addDescriptor(l, false);
            // A tagged string or bit string member gets a second descriptor whose last level is
            // constructed. Other members use one descriptor for both forms.
            l.consDescriptor = hasConstructedForm(mt.form) ? addDescriptor(l, true) : l.descriptor;
        }
        m.levels = l;
    };
    // Walks each type's member range, which also covers the synthetic element members at the top
    // of the table.
    for (int id = 0; id < s.typeCount; ++id) {
        const TypeInfo& t = s.types[id];
        for (int k = 0; k < t.memberCount; ++k)
            memberOf(t.firstMember + k, raw[t.firstMember + k]);
    }

    constexpr uint32_t ptrSize = sizeof(void*), ptrAlign = alignof(void*);
    for (int id = 0; id < s.typeCount; ++id) {
        TypeInfo& t = s.types[id];
        switch (t.form) {
        case Form::Boolean:
        case Form::Integer:
        case Form::Enumerated:
            t.size = 4, t.align = 4;
            break;
        case Form::Real:
            t.size = sizeof(double), t.align = alignof(double);
            break;
        case Form::BitString:
        case Form::String:
            t.size = sizeof(AsnOctetString), t.align = alignof(AsnOctetString);
            break;
        case Form::Any:
            t.size = sizeof(AsnAny), t.align = alignof(AsnAny);
            break;
        case Form::Null:
            t.size = sizeof(AsnNull), t.align = alignof(AsnNull);
            break;
        case Form::Oid:
            t.size = sizeof(AsnOid), t.align = alignof(AsnOid);
            break;
        case Form::SetOf:
            t.size = sizeof(AsnList), t.align = alignof(AsnList);
            break;
        case Form::Choice:
            t.size = sizeof(AsnChoice), t.align = alignof(AsnChoice);
            // Every CHOICE alternative shares one offset, that of AsnChoice::value.
            for (int k = 0; k < t.memberCount; ++k)
                s.members[t.firstMember + k].offset = offsetof(AsnChoice, value);
            break;
        // Each member takes 4 octets or a pointer, and an optional member is followed by a 4-octet
        // presence flag. With 8-octet pointers, an optional inline member then a pointer member
        // gives offset 0, presence 4, pointer 8, cache 16, and size alignUp(20, 8) = 24.
        case Form::Sequence: {
            uint32_t off = 0, maxAlign = 4;
            for (int k = 0; k < t.memberCount; ++k) {
                MemberInfo& m = s.members[t.firstMember + k];
                const uint32_t sz = m.inlineValue ? 4 : ptrSize, al = m.inlineValue ? 4 : ptrAlign;
                maxAlign = al > maxAlign ? al : maxAlign;
                off = alignUp(off, al);
                m.offset = off;
                off += sz;
                if (m.optional) {
                    off = alignUp(off, 4);
                    m.presenceOffset = off;
                    off += 4;
                }
            }
            off = alignUp(off, 4);
            t.cacheOffset = off; // the length cache
            off += 4;
            t.size = alignUp(off, maxAlign), t.align = maxAlign;
            break;
        }
        // All other forms keep the size and alignment that TypeInfo{} gave them.
        default:
            break;
        }
    }

    // Message number n maps to the own descriptor of type n, or to -1 where no type was defined.
    for (int n = 0; n < kMessageCount; ++n)
        s.map[n] = s.types[n].form == Form::None ? -1 : s.types[n].own.descriptor;
    return s;
}

} // namespace compiler

// The compiled module, evaluated by the compiler; a fault in the module table fails the build.
inline constexpr Schema kSchema = compiler::compile();

} // namespace msgcodec
