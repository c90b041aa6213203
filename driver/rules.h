// The rules of the driver that need no scanner: the checks before a session, date normalisation,
// the scanner's error codes, the merge of a document list with the stored records, resolution codes
// and the defective-document marker.
#pragma once

#include <scandrv.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scandrv
{

// The mailbox number text: at most three decimal digits.  0 or SCN_E_MAILBOX.
int32_t checkMailboxNumber(const ScnRequest& request);
// The password by the record's password method (3: at most 20 characters; 2: exactly four decimal
// digits; 1: at most four characters; others: anything).  0 or SCN_E_PASSWORD.
int32_t checkPassword(const ScnRequest& request);

// A document's date text normalised for szDocDate (five runs of digits, one-digit runs with a
// leading 0, each with the character that ends it, a leading apostrophe kept) and its suffix.
struct NormalisedDate {
    std::string text;
    std::string suffix;
};
NormalisedDate normaliseDate(std::string_view date);

// The scanner's error code in a reply to a request of replyType (11000, 11002, 11003, 11004), as a
// result.
int32_t mapScannerError(int32_t code, int32_t replyType);

// Merges the records of a mailbox file into a document list from the scanner: stored documents
// that the scanner still lists with the same date replace its entry (bUnRead 2), entries whose
// stored namesake has another date leave, and the other stored documents are appended (bUnRead 1).
void mergeStored(std::vector<ScnDocInfo>& list, const std::vector<ScnDocInfo>& stored, bool pageMode);

// The resolution in dots per inch of a resolution code; false (and 0 x 0) for an unknown code.
bool resolutionOf(int32_t code, uint16_t& x, uint16_t& y);

// The fax error marker of a received fax: "%CLnnn-nnn%" at the start of its information text.
bool defectiveMarker(const ScnDocInfo& doc);

} // namespace scandrv
