// The scanner's capability description: a service description record with its mailbox
// functional unit, and the answer to a capability query.
#pragma once

#include "ber_message.h"
#include "config.h"

#include <mailboxquery.hpp>

#include <span>
#include <string>

namespace scannersim
{

// Attribute ids of the mailbox unit: 40 a text the PC skips, 41 the product name.
inline constexpr int32_t kAttributeUnitText = 40;
inline constexpr int32_t kAttributeProductName = 41;

// The encoded service description record (type 21) of the scanner: one functional unit of the
// mailbox type with the configured id, and the attribute records 40 and 41 whose values are
// encoded OCTET STRINGs.
Bytes encodeCapability(const ScannerConfig& config);

struct QueryAnswer {
    Bytes description;   // empty: the scanner does not match (or the query does not decode)
    std::string verdict; // "match", "no-match" or "rejected: ..." for the log
};

// Answers a capability query, itself an encoded service description record: the scanner matches
// when the query names a unit of the mailbox type or names no unit at all.
QueryAnswer answerQuery(const ScannerConfig& config, std::span<const uint8_t> query);

} // namespace scannersim
