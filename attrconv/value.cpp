// Conversion of a single attribute value between its BER octets and its typed, decoded form.
#include "attrconv.h"
#include "datatypes.h"

#include <cstring>

namespace attrconv
{
namespace
{

// Constructed strings nest segment in segment; the codec bounds the depth it decodes, this bound
// only keeps a hostile chain from exhausting the stack.
constexpr int kMaxSegmentDepth = 64;

void clearValue(AsnAny* value)
{
    value->data = nullptr;
    value->length = 0;
}

// The data type selected by the identifiers at the start of an encoded value, or null.  For a set,
// the first element's identifier decides; an empty set selects nothing.
const DataTypeRow* selectDataType(const AsnInput& input)
{
    constexpr AsnTag setTag{1, {kSetIdentifier, 0, 0, 0}};
    uint32_t position = 0;
    const bool isSet = chk_id(&input, &position, &setTag) == 1;
    if (isSet) {
        uint32_t length = 0;
        int32_t indefinite = 0;
        if (skp_id(&input, &position) == 0 || skp_len(&input, &position, &length, &indefinite) == 0) {
            return nullptr;
        }
        if (indefinite == 0 && length == 0) {
            return nullptr;
        }
    }
    const uint32_t start = position;
    if (skp_id(&input, &position) == 0) {
        return nullptr;
    }
    return findDataTypeByIdentifier(std::span(input.data + start, position - start), isSet);
}

// Adds the octets of a (possibly constructed) string to *total; false when the chain is deeper
// than we follow or the sum does not fit a 32-bit count.
bool measureString(const AsnOctetString& string, int depth, uint64_t* total)
{
    if (string.constructed == 0) {
        *total += string.count;
        return *total <= UINT32_MAX;
    }
    if (depth >= kMaxSegmentDepth) {
        return false;
    }
    for (const AsnListNode* node = string.segments ? string.segments->head : nullptr; node;
         node = node->next) {
        const auto* segment = static_cast<const AsnOctetString*>(node->element);
        if (segment && !measureString(*segment, depth + 1, total)) {
            return false;
        }
    }
    return true;
}

// Copies the octets of a measured string, segments in order, to out; returns the end of the copy.
uint8_t* copyString(const AsnOctetString& string, uint8_t* out)
{
    if (string.constructed == 0) {
        if (string.count > 0) {
            std::memcpy(out, string.octets, string.count);
        }
        return out + string.count;
    }
    for (const AsnListNode* node = string.segments ? string.segments->head : nullptr; node;
         node = node->next) {
        if (const auto* segment = static_cast<const AsnOctetString*>(node->element)) {
            out = copyString(*segment, out);
        }
    }
    return out;
}

// Makes a decoded string independent of the input: its octets, a constructed string's segments
// flattened in order, are copied into the arena and the value becomes one primitive string.  False
// for a chain we cannot measure, and when the arena has no room for the copy: an emptied string
// would pass lost octets off as a whole value, where a failure lets the caller enlarge the arena.
bool detachString(AsnArena* arena, AsnOctetString* string)
{
    uint64_t total = 0;
    if (!measureString(*string, 0, &total)) {
        return false;
    }
    uint8_t* copy = nullptr;
    if (total > 0) {
        copy = static_cast<uint8_t*>(asn_get(arena, static_cast<uint32_t>(total)));
        if (copy == nullptr) {
            return false;
        }
        copyString(*string, copy);
    }
    string->constructed = 0;
    string->octets = copy;
    string->count = static_cast<uint32_t>(total);
    return true;
}

bool detachStrings(AsnArena* arena, void* decoded, int32_t type)
{
    if (type == SLA_DT_OCTET_STRING) {
        return detachString(arena, static_cast<AsnOctetString*>(decoded));
    }
    if (type != SLA_DT_SET_OF_OCTET_STRING) {
        return true;
    }
    for (AsnListNode* node = static_cast<AsnList*>(decoded)->head; node; node = node->next) {
        auto* element = static_cast<AsnOctetString*>(node->element);
        if (element != nullptr && !detachString(arena, element)) {
            return false;
        }
    }
    return true;
}

} // namespace
} // namespace attrconv

using namespace attrconv;

extern "C" uint32_t SLA_GetDataTypeElementSize(int32_t dataType)
{
    const DataTypeRow* row = findDataType(dataType);
    return row != nullptr ? row->elementSize : 0;
}

extern "C" int32_t SLA_DecodeAttributeValue(AsnArena* arena, AsnAny* value)
{
    if (value == nullptr) {
        return SLA_DT_NONE;
    }
    if (value->data == nullptr || arena == nullptr) {
        clearValue(value);
        return SLA_DT_NONE;
    }
    // A copy, not the value itself: the value is rewritten below while the codec may still read it.
    const AsnInput input{0, 0, value->data, value->length};
    const DataTypeRow* row = selectDataType(input);
    if (row == nullptr) {
        clearValue(value);
        return SLA_DT_NONE;
    }
    void* decoded = nullptr;
    AsnStatus status{};
    decode(&decoded, &input, arena, row->codecType, &status);
    if (status.severity != ASN_SEVERITY_SUCCESS || decoded == nullptr ||
        !detachStrings(arena, decoded, row->type)) {
        clearValue(value);
        return SLA_DT_NONE;
    }
    value->value = decoded;
    value->length = static_cast<uint32_t>(row->type);
    return row->type;
}

extern "C" int32_t SLA_EncodeValueByDataType(AsnAny* value)
{
    if (value == nullptr) {
        return 0;
    }
    const DataTypeRow* row = findDataType(static_cast<int32_t>(value->length));
    if (value->value == nullptr || row == nullptr) {
        clearValue(value);
        return 0;
    }
    AsnOutput output{};
    const int32_t encoded = encode(value->value, &output, row->codecType);
    if (encoded == 0 || output.data == nullptr) {
        slmFreeBuffer(output.data);
        clearValue(value);
        return 0;
    }
    value->data = output.data;
    value->length = output.written;
    return 1;
}
