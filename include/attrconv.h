/* Public C interface of the attribute converter (libattrconv.so): conversion of service and
 * functional unit description records and of single attribute values to and from BER, on top of
 * the message codec (msgcodec.h).
 *
 * The library keeps no state.  No function throws, logs or shows a message; every failure is
 * reported by the result (0, false or null).  Arenas and lists are not locked: use each from one
 * thread at a time.  Records follow the codec's layout rule: field order of the original 32-bit records,
 * native pointers, every other word 32 bits wide; use sizeof, never a fixed octet count. */
#ifndef ATTRCONV_H
#define ATTRCONV_H

#include <stddef.h>
#include <stdint.h>

#include "msgcodec.h"
#include "msgtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ATTRCONV_BUILD)
#define ATTRCONV_API __attribute__((visibility("default")))
#else
#define ATTRCONV_API
#endif

/* ===================================================================================== *
 * Attribute data types                                                                  *
 * ===================================================================================== */

/* The type of a decoded attribute value (the fourth word of an AsnAny in the decoded state). */
enum {
    SLA_DT_NONE = 0,                /* no value, or not decodable */
    SLA_DT_INTEGER = 1,             /* int32_t */
    SLA_DT_ENUMERATED = 2,          /* int32_t */
    SLA_DT_OCTET_STRING = 3,        /* AsnOctetString, primitive, octets in the arena */
    SLA_DT_BOOLEAN = 4,             /* int32_t, non-zero is true */
    SLA_DT_SET_OF_INTEGER = 5,      /* AsnList of int32_t */
    SLA_DT_SET_OF_ENUMERATED = 6,   /* AsnList of int32_t */
    SLA_DT_SET_OF_OCTET_STRING = 7, /* AsnList of AsnOctetString, each primitive in the arena */
    SLA_DT_SET_OF_BOOLEAN = 8       /* AsnList of int32_t */
};

/* ===================================================================================== *
 * Description records (in-memory values of the codec's types 25, 23 and 21)            *
 * ===================================================================================== */

/* An attribute value (AsnAny) is used in two states, always through its data and length words:
 *   encoded: data = the complete BER encoding of the value, length = its octet count;
 *   decoded: value = the decoded value (see SLA_DT_*), length = the data type.
 * A null data word means that there is no value. */

/* The records are the codec's own (msgtypes.h), whose layout the codec checks against its tables:
 * an attribute record holds the attribute id, the selector choice { [1] ENUMERATED, [2] ENUMERATED }
 * with its value inline, and the attribute value; a functional unit description record its type,
 * its id and the list of attribute records; a service description record the list of functional
 * unit description records. */
typedef MsgAttributeRecord SLA_AttributeRecord;
typedef MsgFuDescription SLA_FunctionalUnitDescriptionRecord;
typedef MsgServiceDescription SLA_ServiceDescriptionRecord;

/* ===================================================================================== *
 * Exports (ordinal in brackets)                                                         *
 * ===================================================================================== */

/* [4] Size in octets of one element of a decoded value of dataType (for the set types: of one
 * element of the set); 0 for any value outside SLA_DT_INTEGER..SLA_DT_SET_OF_BOOLEAN. */
ATTRCONV_API uint32_t SLA_GetDataTypeElementSize(int32_t dataType);

/* [5] Decodes the encoded attribute value *value into arena and puts *value into the decoded
 * state.  Returns the data type found (1 to 8).  Every OCTET STRING of the result, primitive or
 * constructed, alone or in a set, is copied into the arena as one primitive string, so the value
 * stays valid when the input octets go away.  Returns 0 when *value has no value, when its
 * identifier selects no data type, when the set is empty, when the codec rejects the octets
 * (warnings included) or the arena is exhausted (also by the copies of the strings); *value is
 * then cleared (data null, length 0).  The caller still owns
 * the encoded octets: they are not freed here. */
ATTRCONV_API int32_t SLA_DecodeAttributeValue(AsnArena* arena, AsnAny* value);

/* [6] Encodes the decoded attribute value *value by its data type and puts *value into the encoded
 * state; the encoding comes from slmAllocBuffer() and is freed with slmFreeBuffer() (SLA_FreeFUDR
 * does so).  Returns 1, or 0 with *value cleared when it holds no value, its data type is outside
 * 1 to 8, or the encoding fails. */
ATTRCONV_API int32_t SLA_EncodeValueByDataType(AsnAny* value);

/* [7] Decodes count octets as one complete value of codec message number msgNo into arena and
 * stores its address in *result.  Returns 1 when the codec reports success; otherwise 0 with
 * *result null (a warning is a failure too).  A placeholder number decodes to null with 1.
 * Strings and attribute values of the result point into the octets, which must outlive them until
 * SLA_DecodeAttributeValue has copied a value out. */
ATTRCONV_API int32_t SLA_BDecCommon(AsnArena* arena, int32_t msgNo, void** result, const uint8_t* octets,
                                    uint32_t count);

/* [8] Encodes *value as codec message number msgNo.  Returns the octet count and stores the
 * encoding (from slmAllocBuffer(), freed with slmFreeBuffer()) in *encoding; returns 0 and leaves
 * *encoding unchanged on failure. */
ATTRCONV_API uint32_t SLA_BEncCommon(uint8_t** encoding, int32_t msgNo, void* value);

/* [9] SLA_BDecCommon for a functional unit description record. */
ATTRCONV_API int32_t SLA_BDecFunctionalUnitDescriptionRecord(AsnArena* arena,
                                                             SLA_FunctionalUnitDescriptionRecord** result,
                                                             const uint8_t* octets, uint32_t count);

/* [10] SLA_BEncCommon for a functional unit description record. */
ATTRCONV_API uint32_t SLA_BEncFunctionalUnitDescriptionRecord(uint8_t** encoding,
                                                              SLA_FunctionalUnitDescriptionRecord* record);

/* [11] SLA_BDecCommon for a service description record. */
ATTRCONV_API int32_t SLA_BDecServiceDescriptionRecord(AsnArena* arena, SLA_ServiceDescriptionRecord** result,
                                                      const uint8_t* octets, uint32_t count);

/* [12] SLA_BEncCommon for a service description record. */
ATTRCONV_API uint32_t SLA_BEncServiceDescriptionRecord(uint8_t** encoding,
                                                       SLA_ServiceDescriptionRecord* record);

/* [13] Takes size zero-filled octets from arena and appends them to list as its new last element.
 * Returns the element, or null when either step fails (the list is then unchanged; octets already
 * taken from the arena are not given back). */
ATTRCONV_API void* SLA_AsnListAppend(AsnArena* arena, AsnList* list, uint32_t size);

/* [14] Appends a zero-filled attribute record to list, with a zero-filled selector choice and a
 * zero-filled (empty) attribute value from arena.  Returns the record, or null with the list as it
 * was when the arena has too little room. */
ATTRCONV_API SLA_AttributeRecord* SLA_AsnListAppendAttributeRecord(AsnArena* arena, AsnList* list);

/* [15] Frees with slmFreeBuffer() the encoding of every attribute value of the record that holds
 * one, and clears that value (data null, length 0), so a second call frees nothing.  Only for
 * records whose attribute values are in the encoded state with heap encodings, as
 * SLA_EncodeValueByDataType leaves them: never for values that point into an input or an arena.
 * Arena memory is not touched. */
ATTRCONV_API void SLA_FreeFUDR(SLA_FunctionalUnitDescriptionRecord* record);

/* [16] SLA_FreeFUDR for every functional unit description record of the record. */
ATTRCONV_API void SLA_FreeSDR(SLA_ServiceDescriptionRecord* record);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ATTRCONV_H */
