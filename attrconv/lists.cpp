// Appending new elements and attribute records to buffer chains, with memory from an arena.
#include "attrconv.h"

#include <cstring>

namespace
{

// Arena memory is handed out zero-filled: an arena that is reset and reused still holds the old
// values, and a stale pointer in a new attribute value would later be freed by SLA_FreeFUDR.
void* takeZeroed(AsnArena* arena, uint32_t size)
{
    void* piece = asn_get(arena, size);
    if (piece != nullptr && size > 0) {
        std::memset(piece, 0, size);
    }
    return piece;
}

} // namespace

extern "C" void* SLA_AsnListAppend(AsnArena* arena, AsnList* list, uint32_t size)
{
    if (arena == nullptr || list == nullptr) {
        return nullptr;
    }
    void* element = takeZeroed(arena, size);
    if (element == nullptr || addh_buf(list, element, arena) == 0) {
        return nullptr;
    }
    return element;
}

extern "C" SLA_AttributeRecord* SLA_AsnListAppendAttributeRecord(AsnArena* arena, AsnList* list)
{
    auto* record =
        static_cast<SLA_AttributeRecord*>(SLA_AsnListAppend(arena, list, sizeof(SLA_AttributeRecord)));
    if (record == nullptr) {
        return nullptr;
    }
    auto* selector = static_cast<AsnChoice*>(takeZeroed(arena, sizeof(AsnChoice)));
    auto* value = selector != nullptr ? static_cast<AsnAny*>(takeZeroed(arena, sizeof(AsnAny))) : nullptr;
    if (value == nullptr) {
        void* removed = nullptr;
        remh_buf(list, &removed);
        return nullptr;
    }
    record->selector = selector;
    record->value = value;
    return record;
}
