// Fuzz target: arbitrary octets as an attribute value and as a service description record, whose
// attribute values are then decoded and encoded again.
#include "attrconv.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace
{

constexpr uint32_t kArenaSize = 1 << 16;

class Arena
{
  public:
    explicit Arena(uint32_t size = kArenaSize)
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
    AsnArena* get() { return arena_.base != nullptr ? &arena_ : nullptr; }

  private:
    AsnArena arena_{};
};

void convertValues(AsnArena* arena, SLA_ServiceDescriptionRecord* record)
{
    for (const AsnListNode* unit = record->fuDescriptions ? record->fuDescriptions->head : nullptr; unit;
         unit = unit->next) {
        auto* fu = static_cast<SLA_FunctionalUnitDescriptionRecord*>(unit->element);
        for (const AsnListNode* node = fu && fu->attributes ? fu->attributes->head : nullptr; node;
             node = node->next) {
            auto* attribute = static_cast<SLA_AttributeRecord*>(node->element);
            if (attribute != nullptr && SLA_DecodeAttributeValue(arena, attribute->value) != 0) {
                SLA_EncodeValueByDataType(attribute->value);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX) {
        return 0;
    }
    const auto count = static_cast<uint32_t>(size);
    // Once with room to spare, once with an arena about the size of the input, where the decode
    // or the copies of the strings run out of room.
    for (const uint32_t arenaSize : {kArenaSize, count + 1}) {
        Arena arena(arenaSize);
        AsnAny value{};
        value.data = data;
        value.length = count;
        if (SLA_DecodeAttributeValue(arena.get(), &value) != 0) {
            SLA_EncodeValueByDataType(&value);
            slmFreeBuffer(const_cast<uint8_t*>(value.data));
        }
    }
    Arena arena;
    SLA_ServiceDescriptionRecord* record = nullptr;
    if (data == nullptr || SLA_BDecServiceDescriptionRecord(arena.get(), &record, data, count) == 0) {
        return 0;
    }
    // Values that fail to decode are cleared, the others end encoded on the heap: the record can be
    // encoded again and freed.
    convertValues(arena.get(), record);
    uint8_t* encoding = nullptr;
    if (SLA_BEncServiceDescriptionRecord(&encoding, record) != 0) {
        slmFreeBuffer(encoding);
    }
    SLA_FreeSDR(record);
    return 0;
}
