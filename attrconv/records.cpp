// Decoding and encoding of whole records by codec message number, and release of the encoded
// attribute values of description records.
#include "attrconv.h"

namespace
{

// Releases the heap buffer of each encoded attribute value in the list and nothing else: records,
// their AsnAny holders and the list nodes stay. Records or values that are null, or whose data is
// already null, are skipped, so a second pass over the same list frees nothing.
void freeAttributeValues(const AsnList* attributes)
{
    if (attributes == nullptr) {
        return;
    }
    for (const AsnListNode* node = attributes->head; node; node = node->next) {
        auto* record = static_cast<SLA_AttributeRecord*>(node->element);
        if (record == nullptr || record->value == nullptr || record->value->data == nullptr) {
            continue;
        }
        slmFreeBuffer(const_cast<uint8_t*>(record->value->data));
        // Cleared so that freeing the record again, or reading the value, never touches freed memory.
        record->value->data = nullptr;
        record->value->length = 0;
    }
}

} // namespace

extern "C" int32_t SLA_BDecCommon(AsnArena* arena, int32_t msgNo, void** result, const uint8_t* octets,
                                  uint32_t count)
{
    if (result == nullptr) {
        return 0;
    }
    *result = nullptr;
    if (arena == nullptr || octets == nullptr) {
        return 0;
    }
    const AsnInput input{0, 0, octets, count};
    void* decoded = nullptr;
    AsnStatus status{};
    // msgNo selects the codec routines. Success is judged only by status.severity, not by decoded
    // being non-null.
    decode(&decoded, &input, arena, msgNo, &status);
    // A failed decode leaves a partly built value that must not be used: it is not handed out.
    if (status.severity != ASN_SEVERITY_SUCCESS) {
        return 0;
    }
    *result = decoded;
    return 1;
}

extern "C" uint32_t SLA_BEncCommon(uint8_t** encoding, int32_t msgNo, void* value)
{
    if (encoding == nullptr || value == nullptr) {
        return 0;
    }
    AsnOutput output{};
    // A zero return, a null buffer or an empty encoding all count as failure. Any buffer already
    // produced is released, and *encoding is written only on success, so the caller's pointer is
    // left as it was.
    if (encode(value, &output, msgNo) == 0 || output.data == nullptr || output.written == 0) {
        slmFreeBuffer(output.data);
        return 0;
    }
    *encoding = output.data;
    // The caller owns output.data from here and releases it with slmFreeBuffer; the return value
    // is its length in octets.
    return output.written;
}

extern "C" int32_t SLA_BDecFunctionalUnitDescriptionRecord(AsnArena* arena,
                                                           SLA_FunctionalUnitDescriptionRecord** result,
                                                           const uint8_t* octets, uint32_t count)
{
    // The cast lets the typed out-parameter receive the void* result of the shared decoder.
    return SLA_BDecCommon(arena, MSG_FU_DESCRIPTION, reinterpret_cast<void**>(result), octets, count);
}

extern "C" uint32_t SLA_BEncFunctionalUnitDescriptionRecord(uint8_t** encoding,
                                                            SLA_FunctionalUnitDescriptionRecord* record)
{
    return SLA_BEncCommon(encoding, MSG_FU_DESCRIPTION, record);
}

extern "C" int32_t SLA_BDecServiceDescriptionRecord(AsnArena* arena, SLA_ServiceDescriptionRecord** result,
                                                    const uint8_t* octets, uint32_t count)
{
    return SLA_BDecCommon(arena, MSG_SERVICE_DESCRIPTION, reinterpret_cast<void**>(result), octets, count);
}

extern "C" uint32_t SLA_BEncServiceDescriptionRecord(uint8_t** encoding, SLA_ServiceDescriptionRecord* record)
{
    return SLA_BEncCommon(encoding, MSG_SERVICE_DESCRIPTION, record);
}

extern "C" void SLA_FreeFUDR(SLA_FunctionalUnitDescriptionRecord* record)
{
    // Only the encoded attribute values are released; the record itself is not freed here.
    if (record != nullptr) {
        freeAttributeValues(record->attributes);
    }
}

extern "C" void SLA_FreeSDR(SLA_ServiceDescriptionRecord* record)
{
    // A null record or one without a unit list is ignored. Each unit's values are released in list
    // order, and calling this again finds only cleared values and frees nothing.
    if (record == nullptr || record->fuDescriptions == nullptr) {
        return;
    }
    for (const AsnListNode* node = record->fuDescriptions->head; node; node = node->next) {
        SLA_FreeFUDR(static_cast<SLA_FunctionalUnitDescriptionRecord*>(node->element));
    }
}
