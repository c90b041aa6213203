// The type model of the codec: how the module description is written (rows) and the compiled tables
// (types, members, tag descriptors, message map) that the encoder and decoder walk.
#pragma once

#include "msgcodec.h"

#include <array>
#include <cstdint>
#include <span>

namespace msgcodec
{

// ---------------------------------------------------------------------------------------------
// Forms of types
// ---------------------------------------------------------------------------------------------

enum class Form : uint8_t {
    None, // message number without a type
    Boolean,
    Integer,
    Enumerated,
    Real,
    BitString,
    String, // OCTET STRING, the character strings, the time types, ObjectDescriptor
    Any,
    Null,
    Oid,
    Sequence, // also EXTERNAL
    SetOf,
    Choice,
    Placeholder, // encode succeeds without output, decode stores nothing
    NoRoutines,  // has a tag descriptor but no routines: treated as a number without type
};

// True for the forms whose values sit inline (int32_t) in records, choices and list elements.
constexpr bool isInlineForm(Form f)
{
    return f == Form::Boolean || f == Form::Integer || f == Form::Enumerated;
}

// ---------------------------------------------------------------------------------------------
// Rows of the module description (module.h)
// ---------------------------------------------------------------------------------------------

enum class TagClass : uint8_t { Universal = 0x00, Application = 0x40, Context = 0x80 };

struct TagSpec {
    bool present = false;
    TagClass cls = TagClass::Context;
    uint32_t number = 0;
    bool implicit = false; // only the alternatives of EXTERNAL's encoding choice are implicitly tagged
};

// A reference to a type: a message number (0 to 158), an inner type (kInner...), or, with setOf, an
// anonymous SET OF of that type.
struct TypeRef {
    int16_t id = -1;
    bool setOf = false;
};

enum class RowKind : uint8_t { Type, Field, Alternative };

struct Row {
    RowKind kind = RowKind::Type;
    int16_t id = -1;               // Type rows: the type's number
    Form form = Form::None;        // Type rows
    TagSpec tag;                   // Type rows: APPLICATION or UNIVERSAL tag; member rows: context tag
    TypeRef type;                  // member rows: the member's type; SET OF type rows: the element type
    bool optional = false;         // Field rows
    uint8_t descriptorOnlyTag = 0; // NoRoutines and Placeholder rows: identifier of the bare descriptor
};

// ---------------------------------------------------------------------------------------------
// Compiled tables
// ---------------------------------------------------------------------------------------------

// One identifier, packed big-endian into key (at most 4 octets).
struct Ident {
    uint32_t key = 0;
    uint8_t len = 0;
    friend constexpr bool operator==(const Ident&, const Ident&) = default;
};

// The identifier levels of a type or member, outermost first, with the constructed form of the last
// level for string and bit-string types (the decoder accepts either).
struct Levels {
    uint8_t count = 0;
    std::array<Ident, 3> ident{};
    Ident lastConstructed{}; // equals ident[count-1] unless the type is a string or bit string
    uint16_t descriptor = 0; // index in descriptorTable()
    uint16_t consDescriptor = 0;
};

struct TypeInfo {
    Form form = Form::None;
    Levels own;               // the type's own levels (APPLICATION tag, universal tag)
    uint16_t firstMember = 0; // fields, alternatives, or the one element member of a SET OF
    uint16_t memberCount = 0;
    uint32_t size = 0; // in-memory value size in octets (native layout)
    uint32_t align = 4;
    uint32_t cacheOffset = 0; // Sequence: offset of the length cache that ends the record
    int16_t segmentType = -1; // String, BitString: the number whose values form constructed segments
};

struct MemberInfo {
    uint16_t type = 0;
    Levels levels; // context tag (explicit) followed by the type's own levels
    bool optional = false;
    bool inlineValue = false; // BOOLEAN, INTEGER, ENUMERATED held inline
    uint32_t offset = 0;      // in the record (fields) or in AsnChoice (alternatives: 8)
    uint32_t presenceOffset = 0;
};

constexpr int kMessageCount = ASN_MESSAGE_COUNT;
constexpr int kMaxTypes = 192;
constexpr int kMaxMembers = 512;
constexpr int kMaxDescriptors = 1024;

struct Schema {
    std::array<TypeInfo, kMaxTypes> types{};
    int typeCount = 0;
    std::array<MemberInfo, kMaxMembers> members{};
    int memberCount = 0;
    std::array<AsnTagDescriptor, kMaxDescriptors> descriptors{};
    int descriptorCount = 0;
    std::array<int32_t, kMessageCount> map{}; // message number -> descriptor index, -1 no type
};

// The compiled module (tables.cpp); constant data, read directly so that lookups need no call.
extern const Schema kModuleSchema;
inline const Schema& schema() { return kModuleSchema; }

inline const TypeInfo& typeInfo(int id)
{
    return schema().types[static_cast<size_t>(id)];
}
inline const MemberInfo& memberInfo(int index)
{
    return schema().members[static_cast<size_t>(index)];
}
inline std::span<const AsnTagDescriptor> descriptorTable()
{
    return {schema().descriptors.data(), static_cast<size_t>(schema().descriptorCount)};
}

} // namespace msgcodec
