// The table of attribute data types: which identifier selects a type, the size of one element of
// its decoded value and the codec message number it is decoded and encoded with.
#pragma once

#include "attrconv.h"

#include <array>
#include <cstdint>
#include <span>

namespace attrconv
{

// One row per data type.  A plain value is selected by its own identifier; a set (identifier 0x31)
// by the identifier of its first element, which must be one of the element identifiers of the row.
// clang-format off
struct DataTypeRow {
    int32_t type;                            // SLA_DT_*
    bool isSet;                              // SET OF: the identifiers are those of the elements
    std::array<uint8_t, 2> identifiers;      // one-octet identifiers that select the row; 0 unused
    uint32_t elementSize;                    // octets of one element of the decoded value
    int32_t codecType;                       // message number of the codec
};
// clang-format on

// The decoded OCTET STRING value holds a pointer, so one element is sizeof(AsnOctetString) octets
// (24 on 64-bit Linux), not the 20 octets of the 32-bit layout the record formats were drawn for.
inline constexpr uint32_t kWordSize = sizeof(int32_t);
inline constexpr uint32_t kStringSize = sizeof(AsnOctetString);

inline constexpr uint8_t kSetIdentifier = 0x31;

// clang-format off
inline constexpr std::array<DataTypeRow, 8> kDataTypes{{
    //  type                         set?   identifiers    element size  codec type
    {SLA_DT_INTEGER,                 false, {0x02, 0x00},  kWordSize,    ASN_T_INTEGER},
    {SLA_DT_ENUMERATED,              false, {0x0A, 0x00},  kWordSize,    ASN_T_ENUMERATED},
    {SLA_DT_OCTET_STRING,            false, {0x04, 0x24},  kStringSize,  ASN_T_OCTET_STRING},
    {SLA_DT_BOOLEAN,                 false, {0x01, 0x00},  kWordSize,    ASN_T_BOOLEAN},
    {SLA_DT_SET_OF_INTEGER,          true,  {0x02, 0x00},  kWordSize,    123},
    {SLA_DT_SET_OF_ENUMERATED,       true,  {0x0A, 0x00},  kWordSize,    124},
    {SLA_DT_SET_OF_OCTET_STRING,     true,  {0x04, 0x24},  kStringSize,  125},
    {SLA_DT_SET_OF_BOOLEAN,          true,  {0x01, 0x00},  kWordSize,    126},
}};
// clang-format on

// The row of a data type, or null for a type outside the table.
constexpr const DataTypeRow* findDataType(int32_t type)
{
    for (const auto& row : kDataTypes) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

// The row selected by the exact identifier octets of a value (inSet false) or of the first element
// of a set (inSet true), or null.  Multi-octet identifiers select nothing.
constexpr const DataTypeRow* findDataTypeByIdentifier(std::span<const uint8_t> identifier, bool inSet)
{
    if (identifier.size() != 1) {
        return nullptr;
    }
    for (const auto& row : kDataTypes) {
        if (row.isSet != inSet) {
            continue;
        }
        for (uint8_t id : row.identifiers) {
            if (id != 0 && id == identifier[0]) {
                return &row;
            }
        }
    }
    return nullptr;
}

} // namespace attrconv
