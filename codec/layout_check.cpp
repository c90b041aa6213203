// Checks at build time that the caller-facing structs of msgtypes.h lay out exactly as the codec's
// tables compute: every record size, field offset, presence flag and length cache.
#include "compile.h"
#include "msgtypes.h"

#include <cstddef>

namespace msgcodec
{
namespace
{

// Finds a member entry at firstMember + index of its type, the same indexing the encoder uses with
// memberInfo. The index is relative to the type and is not checked against its member count here.
// Being constexpr lets each static_assert below evaluate it at compile time, so a mismatch stops
// the build.
constexpr const MemberInfo& field(int type, int index)
{
    return kSchema.members[kSchema.types[type].firstMember + index];
}
// Byte offset of a member's slot inside its record. The encoder adds it to the record's base
// address, so it has to equal offsetof of the matching struct field.
constexpr uint32_t fieldOffset(int type, int index)
{
    return field(type, index).offset;
}
// Where a member's presence flag sits. For an optional member the encoder reads an int32_t here
// and skips the member when it is zero, so a wrong offset would test unrelated bytes.
constexpr uint32_t presenceOffset(int type, int index)
{
    return field(type, index).presenceOffset;
}
// Compared against sizeof, so the table's record size must count whatever padding the compiler
// gives the struct.
constexpr uint32_t recordSize(int type)
{
    return kSchema.types[type].size;
}
// Where the size pass stores a record's uint32_t content length and where the write pass reads it
// back.
constexpr uint32_t cacheOffset(int type)
{
    return kSchema.types[type].cacheOffset;
}

// EXTERNAL is laid out by the same rules as every SEQUENCE.
static_assert(recordSize(19) == sizeof(AsnExternal) && cacheOffset(19) == offsetof(AsnExternal, lengthCache));
// Type 19 checks member indexes 0 to 3. The first three pair a field with its presence flag, while
// encoding has only its offset checked; size and cache are checked together just above.
static_assert(fieldOffset(19, 0) == offsetof(AsnExternal, directReference));
static_assert(presenceOffset(19, 0) == offsetof(AsnExternal, directReferencePresent));
static_assert(fieldOffset(19, 1) == offsetof(AsnExternal, indirectReference));
static_assert(presenceOffset(19, 1) == offsetof(AsnExternal, indirectReferencePresent));
static_assert(fieldOffset(19, 2) == offsetof(AsnExternal, dataValueDescriptor));
static_assert(presenceOffset(19, 2) == offsetof(AsnExternal, dataValueDescriptorPresent));
static_assert(fieldOffset(19, 3) == offsetof(AsnExternal, encoding));

// type 21
static_assert(fieldOffset(21, 0) == offsetof(MsgServiceDescription, fuDescriptions));
// Type 21 checks only member 0, with no flag. As with every record here, size and cache offset are
// checked in one assert.
static_assert(recordSize(21) == sizeof(MsgServiceDescription) &&
              cacheOffset(21) == offsetof(MsgServiceDescription, lengthCache));
// type 23
static_assert(fieldOffset(23, 0) == offsetof(MsgFuDescription, fuType));
// Type 23 checks indexes 0 to 2, offsets only; no presence flag is tied to any of them here.
static_assert(fieldOffset(23, 1) == offsetof(MsgFuDescription, fuId));
static_assert(fieldOffset(23, 2) == offsetof(MsgFuDescription, attributes));
static_assert(recordSize(23) == sizeof(MsgFuDescription) &&
              cacheOffset(23) == offsetof(MsgFuDescription, lengthCache));
// type 25
static_assert(fieldOffset(25, 0) == offsetof(MsgAttributeRecord, attributeId));
// Type 25 checks indexes 0 to 2, offsets only, with the field named selector at index 1.
static_assert(fieldOffset(25, 1) == offsetof(MsgAttributeRecord, selector));
static_assert(fieldOffset(25, 2) == offsetof(MsgAttributeRecord, value));
static_assert(recordSize(25) == sizeof(MsgAttributeRecord) &&
              cacheOffset(25) == offsetof(MsgAttributeRecord, lengthCache));
// type 27
static_assert(fieldOffset(27, 0) == offsetof(MsgType27, tag0));
// Type 27 ties member 1 to a flag; member 0 has only its offset checked.
static_assert(fieldOffset(27, 1) == offsetof(MsgType27, tag1));
static_assert(presenceOffset(27, 1) == offsetof(MsgType27, tag1Present));
static_assert(recordSize(27) == sizeof(MsgType27) && cacheOffset(27) == offsetof(MsgType27, lengthCache));
// type 29
static_assert(fieldOffset(29, 0) == offsetof(MsgType29, tag0));
// Type 29 checks indexes 0 to 4, with presence flags for 3 and 4 only.
static_assert(fieldOffset(29, 1) == offsetof(MsgType29, tag1));
static_assert(fieldOffset(29, 2) == offsetof(MsgType29, tag2));
static_assert(fieldOffset(29, 3) == offsetof(MsgType29, tag3));
static_assert(presenceOffset(29, 3) == offsetof(MsgType29, tag3Present));
static_assert(fieldOffset(29, 4) == offsetof(MsgType29, tag4));
static_assert(presenceOffset(29, 4) == offsetof(MsgType29, tag4Present));
static_assert(recordSize(29) == sizeof(MsgType29) && cacheOffset(29) == offsetof(MsgType29, lengthCache));
// type 30
static_assert(fieldOffset(30, 0) == offsetof(MsgType30, tag0));
// Type 30 ties member 1 to its flag.
static_assert(fieldOffset(30, 1) == offsetof(MsgType30, tag1));
static_assert(presenceOffset(30, 1) == offsetof(MsgType30, tag1Present));
static_assert(recordSize(30) == sizeof(MsgType30) && cacheOffset(30) == offsetof(MsgType30, lengthCache));
// type 32
static_assert(fieldOffset(32, 0) == offsetof(MsgPageAttributes, pageKind));
// Type 32 ties imageFormat at index 1 to imageFormatPresent; pageKind has only its offset checked.
static_assert(fieldOffset(32, 1) == offsetof(MsgPageAttributes, imageFormat));
static_assert(presenceOffset(32, 1) == offsetof(MsgPageAttributes, imageFormatPresent));
static_assert(recordSize(32) == sizeof(MsgPageAttributes) &&
              cacheOffset(32) == offsetof(MsgPageAttributes, lengthCache));
// type 33
static_assert(fieldOffset(33, 0) == offsetof(MsgType33, tag0));
// Type 33 checks two members, offsets only.
static_assert(fieldOffset(33, 1) == offsetof(MsgType33, tag1));
static_assert(recordSize(33) == sizeof(MsgType33) && cacheOffset(33) == offsetof(MsgType33, lengthCache));
// type 34
static_assert(fieldOffset(34, 0) == offsetof(MsgImageFormat, imageSize));
// Type 34 checks indexes 0 to 3, offsets only.
static_assert(fieldOffset(34, 1) == offsetof(MsgImageFormat, imageType));
static_assert(fieldOffset(34, 2) == offsetof(MsgImageFormat, imageOrder));
static_assert(fieldOffset(34, 3) == offsetof(MsgImageFormat, resolution));
static_assert(recordSize(34) == sizeof(MsgImageFormat) &&
              cacheOffset(34) == offsetof(MsgImageFormat, lengthCache));
// type 35
static_assert(fieldOffset(35, 0) == offsetof(MsgType35, tag0));
// Type 35 checks indexes 0 to 2, offsets only.
static_assert(fieldOffset(35, 1) == offsetof(MsgType35, tag1));
static_assert(fieldOffset(35, 2) == offsetof(MsgType35, tag2));
static_assert(recordSize(35) == sizeof(MsgType35) && cacheOffset(35) == offsetof(MsgType35, lengthCache));
// type 36
static_assert(fieldOffset(36, 0) == offsetof(MsgType36, tag0));
// Type 36 checks a presence flag for every index from 0 to 11. When all the flags read zero and
// the members are optional, the encoder skips each one and the record's content length comes out
// 0.
static_assert(presenceOffset(36, 0) == offsetof(MsgType36, tag0Present));
static_assert(fieldOffset(36, 1) == offsetof(MsgType36, tag1));
static_assert(presenceOffset(36, 1) == offsetof(MsgType36, tag1Present));
static_assert(fieldOffset(36, 2) == offsetof(MsgType36, tag2));
static_assert(presenceOffset(36, 2) == offsetof(MsgType36, tag2Present));
static_assert(fieldOffset(36, 3) == offsetof(MsgType36, tag3));
static_assert(presenceOffset(36, 3) == offsetof(MsgType36, tag3Present));
static_assert(fieldOffset(36, 4) == offsetof(MsgType36, tag4));
static_assert(presenceOffset(36, 4) == offsetof(MsgType36, tag4Present));
static_assert(fieldOffset(36, 5) == offsetof(MsgType36, tag5));
static_assert(presenceOffset(36, 5) == offsetof(MsgType36, tag5Present));
static_assert(fieldOffset(36, 6) == offsetof(MsgType36, tag6));
static_assert(presenceOffset(36, 6) == offsetof(MsgType36, tag6Present));
static_assert(fieldOffset(36, 7) == offsetof(MsgType36, tag7));
static_assert(presenceOffset(36, 7) == offsetof(MsgType36, tag7Present));
static_assert(fieldOffset(36, 8) == offsetof(MsgType36, tag8));
static_assert(presenceOffset(36, 8) == offsetof(MsgType36, tag8Present));
static_assert(fieldOffset(36, 9) == offsetof(MsgType36, tag9));
static_assert(presenceOffset(36, 9) == offsetof(MsgType36, tag9Present));
static_assert(fieldOffset(36, 10) == offsetof(MsgType36, tag10));
static_assert(presenceOffset(36, 10) == offsetof(MsgType36, tag10Present));
static_assert(fieldOffset(36, 11) == offsetof(MsgType36, tag11));
static_assert(presenceOffset(36, 11) == offsetof(MsgType36, tag11Present));
static_assert(recordSize(36) == sizeof(MsgType36) && cacheOffset(36) == offsetof(MsgType36, lengthCache));
// type 37
static_assert(fieldOffset(37, 0) == offsetof(MsgType37, tag0));
// Type 37 ties member 1 to a flag.
static_assert(fieldOffset(37, 1) == offsetof(MsgType37, tag1));
static_assert(presenceOffset(37, 1) == offsetof(MsgType37, tag1Present));
static_assert(recordSize(37) == sizeof(MsgType37) && cacheOffset(37) == offsetof(MsgType37, lengthCache));
// type 38
static_assert(fieldOffset(38, 0) == offsetof(MsgType38, tag0));
// Type 38 checks indexes 0 to 2, offsets only.
static_assert(fieldOffset(38, 1) == offsetof(MsgType38, tag1));
static_assert(fieldOffset(38, 2) == offsetof(MsgType38, tag2));
static_assert(recordSize(38) == sizeof(MsgType38) && cacheOffset(38) == offsetof(MsgType38, lengthCache));
// type 39
static_assert(fieldOffset(39, 0) == offsetof(MsgType39, tag0));
// Type 39 checks indexes 0 to 3, with a flag for index 3 only.
static_assert(fieldOffset(39, 1) == offsetof(MsgType39, tag1));
static_assert(fieldOffset(39, 2) == offsetof(MsgType39, tag2));
static_assert(fieldOffset(39, 3) == offsetof(MsgType39, tag3));
static_assert(presenceOffset(39, 3) == offsetof(MsgType39, tag3Present));
static_assert(recordSize(39) == sizeof(MsgType39) && cacheOffset(39) == offsetof(MsgType39, lengthCache));
// type 40
static_assert(fieldOffset(40, 0) == offsetof(MsgType40, tag0));
// Type 40 checks indexes 0 to 8; from index 3 onward each has a flag.
static_assert(fieldOffset(40, 1) == offsetof(MsgType40, tag1));
static_assert(fieldOffset(40, 2) == offsetof(MsgType40, tag2));
static_assert(fieldOffset(40, 3) == offsetof(MsgType40, tag3));
static_assert(presenceOffset(40, 3) == offsetof(MsgType40, tag3Present));
static_assert(fieldOffset(40, 4) == offsetof(MsgType40, tag4));
static_assert(presenceOffset(40, 4) == offsetof(MsgType40, tag4Present));
static_assert(fieldOffset(40, 5) == offsetof(MsgType40, tag5));
static_assert(presenceOffset(40, 5) == offsetof(MsgType40, tag5Present));
static_assert(fieldOffset(40, 6) == offsetof(MsgType40, tag6));
static_assert(presenceOffset(40, 6) == offsetof(MsgType40, tag6Present));
static_assert(fieldOffset(40, 7) == offsetof(MsgType40, tag7));
static_assert(presenceOffset(40, 7) == offsetof(MsgType40, tag7Present));
static_assert(fieldOffset(40, 8) == offsetof(MsgType40, tag8));
static_assert(presenceOffset(40, 8) == offsetof(MsgType40, tag8Present));
static_assert(recordSize(40) == sizeof(MsgType40) && cacheOffset(40) == offsetof(MsgType40, lengthCache));
// type 41
static_assert(fieldOffset(41, 0) == offsetof(MsgType41, tag0));
// Type 41 checks indexes 0 to 9. Indexes 2 to 9 have flags, while 0 and 1 have offsets only.
static_assert(fieldOffset(41, 1) == offsetof(MsgType41, tag1));
static_assert(fieldOffset(41, 2) == offsetof(MsgType41, tag2));
static_assert(presenceOffset(41, 2) == offsetof(MsgType41, tag2Present));
static_assert(fieldOffset(41, 3) == offsetof(MsgType41, tag3));
static_assert(presenceOffset(41, 3) == offsetof(MsgType41, tag3Present));
static_assert(fieldOffset(41, 4) == offsetof(MsgType41, tag4));
static_assert(presenceOffset(41, 4) == offsetof(MsgType41, tag4Present));
static_assert(fieldOffset(41, 5) == offsetof(MsgType41, tag5));
static_assert(presenceOffset(41, 5) == offsetof(MsgType41, tag5Present));
static_assert(fieldOffset(41, 6) == offsetof(MsgType41, tag6));
static_assert(presenceOffset(41, 6) == offsetof(MsgType41, tag6Present));
static_assert(fieldOffset(41, 7) == offsetof(MsgType41, tag7));
static_assert(presenceOffset(41, 7) == offsetof(MsgType41, tag7Present));
static_assert(fieldOffset(41, 8) == offsetof(MsgType41, tag8));
static_assert(presenceOffset(41, 8) == offsetof(MsgType41, tag8Present));
static_assert(fieldOffset(41, 9) == offsetof(MsgType41, tag9));
static_assert(presenceOffset(41, 9) == offsetof(MsgType41, tag9Present));
static_assert(recordSize(41) == sizeof(MsgType41) && cacheOffset(41) == offsetof(MsgType41, lengthCache));
// type 42
static_assert(fieldOffset(42, 0) == offsetof(MsgType42, tag0));
// Type 42 has flags at indexes 0, 2 and 3; index 1 has none checked.
static_assert(presenceOffset(42, 0) == offsetof(MsgType42, tag0Present));
static_assert(fieldOffset(42, 1) == offsetof(MsgType42, tag1));
static_assert(fieldOffset(42, 2) == offsetof(MsgType42, tag2));
static_assert(presenceOffset(42, 2) == offsetof(MsgType42, tag2Present));
static_assert(fieldOffset(42, 3) == offsetof(MsgType42, tag3));
static_assert(presenceOffset(42, 3) == offsetof(MsgType42, tag3Present));
static_assert(recordSize(42) == sizeof(MsgType42) && cacheOffset(42) == offsetof(MsgType42, lengthCache));
// type 44
static_assert(fieldOffset(44, 0) == offsetof(MsgType44, tag0));
// Type 44 checks indexes 0 to 4, with flags for 3 and 4.
static_assert(fieldOffset(44, 1) == offsetof(MsgType44, tag1));
static_assert(fieldOffset(44, 2) == offsetof(MsgType44, tag2));
static_assert(fieldOffset(44, 3) == offsetof(MsgType44, tag3));
static_assert(presenceOffset(44, 3) == offsetof(MsgType44, tag3Present));
static_assert(fieldOffset(44, 4) == offsetof(MsgType44, tag4));
static_assert(presenceOffset(44, 4) == offsetof(MsgType44, tag4Present));
static_assert(recordSize(44) == sizeof(MsgType44) && cacheOffset(44) == offsetof(MsgType44, lengthCache));
// type 45
static_assert(fieldOffset(45, 0) == offsetof(MsgType45, tag0));
// Type 45 checks two members, offsets only.
static_assert(fieldOffset(45, 1) == offsetof(MsgType45, tag1));
static_assert(recordSize(45) == sizeof(MsgType45) && cacheOffset(45) == offsetof(MsgType45, lengthCache));
// type 46
static_assert(fieldOffset(46, 0) == offsetof(MsgType46, tag0));
// Type 46 ties every index from 0 to 10 to a flag, so like type 36 it can measure to empty
// content.
static_assert(presenceOffset(46, 0) == offsetof(MsgType46, tag0Present));
static_assert(fieldOffset(46, 1) == offsetof(MsgType46, tag1));
static_assert(presenceOffset(46, 1) == offsetof(MsgType46, tag1Present));
static_assert(fieldOffset(46, 2) == offsetof(MsgType46, tag2));
static_assert(presenceOffset(46, 2) == offsetof(MsgType46, tag2Present));
static_assert(fieldOffset(46, 3) == offsetof(MsgType46, tag3));
static_assert(presenceOffset(46, 3) == offsetof(MsgType46, tag3Present));
static_assert(fieldOffset(46, 4) == offsetof(MsgType46, tag4));
static_assert(presenceOffset(46, 4) == offsetof(MsgType46, tag4Present));
static_assert(fieldOffset(46, 5) == offsetof(MsgType46, tag5));
static_assert(presenceOffset(46, 5) == offsetof(MsgType46, tag5Present));
static_assert(fieldOffset(46, 6) == offsetof(MsgType46, tag6));
static_assert(presenceOffset(46, 6) == offsetof(MsgType46, tag6Present));
static_assert(fieldOffset(46, 7) == offsetof(MsgType46, tag7));
static_assert(presenceOffset(46, 7) == offsetof(MsgType46, tag7Present));
static_assert(fieldOffset(46, 8) == offsetof(MsgType46, tag8));
static_assert(presenceOffset(46, 8) == offsetof(MsgType46, tag8Present));
static_assert(fieldOffset(46, 9) == offsetof(MsgType46, tag9));
static_assert(presenceOffset(46, 9) == offsetof(MsgType46, tag9Present));
static_assert(fieldOffset(46, 10) == offsetof(MsgType46, tag10));
static_assert(presenceOffset(46, 10) == offsetof(MsgType46, tag10Present));
static_assert(recordSize(46) == sizeof(MsgType46) && cacheOffset(46) == offsetof(MsgType46, lengthCache));
// type 47
static_assert(fieldOffset(47, 0) == offsetof(MsgType47, tag0));
// Type 47 has flags for indexes 1 to 5; index 0 has only its offset checked.
static_assert(fieldOffset(47, 1) == offsetof(MsgType47, tag1));
static_assert(presenceOffset(47, 1) == offsetof(MsgType47, tag1Present));
static_assert(fieldOffset(47, 2) == offsetof(MsgType47, tag2));
static_assert(presenceOffset(47, 2) == offsetof(MsgType47, tag2Present));
static_assert(fieldOffset(47, 3) == offsetof(MsgType47, tag3));
static_assert(presenceOffset(47, 3) == offsetof(MsgType47, tag3Present));
static_assert(fieldOffset(47, 4) == offsetof(MsgType47, tag4));
static_assert(presenceOffset(47, 4) == offsetof(MsgType47, tag4Present));
static_assert(fieldOffset(47, 5) == offsetof(MsgType47, tag5));
static_assert(presenceOffset(47, 5) == offsetof(MsgType47, tag5Present));
static_assert(recordSize(47) == sizeof(MsgType47) && cacheOffset(47) == offsetof(MsgType47, lengthCache));
// type 48
static_assert(fieldOffset(48, 0) == offsetof(MsgMailboxEntry, mailboxNumber));
// Type 48 checks only the offset of mailboxNumber at index 0. Indexes 1 to 6 each pair a field
// with its flag, named fields and tagN fields alike.
static_assert(fieldOffset(48, 1) == offsetof(MsgMailboxEntry, tag1));
static_assert(presenceOffset(48, 1) == offsetof(MsgMailboxEntry, tag1Present));
static_assert(fieldOffset(48, 2) == offsetof(MsgMailboxEntry, name));
static_assert(presenceOffset(48, 2) == offsetof(MsgMailboxEntry, namePresent));
static_assert(fieldOffset(48, 3) == offsetof(MsgMailboxEntry, tag3));
static_assert(presenceOffset(48, 3) == offsetof(MsgMailboxEntry, tag3Present));
static_assert(fieldOffset(48, 4) == offsetof(MsgMailboxEntry, tag4));
static_assert(presenceOffset(48, 4) == offsetof(MsgMailboxEntry, tag4Present));
static_assert(fieldOffset(48, 5) == offsetof(MsgMailboxEntry, tag5));
static_assert(presenceOffset(48, 5) == offsetof(MsgMailboxEntry, tag5Present));
static_assert(fieldOffset(48, 6) == offsetof(MsgMailboxEntry, tag6));
static_assert(presenceOffset(48, 6) == offsetof(MsgMailboxEntry, tag6Present));
static_assert(recordSize(48) == sizeof(MsgMailboxEntry) &&
              cacheOffset(48) == offsetof(MsgMailboxEntry, lengthCache));
// type 49
static_assert(fieldOffset(49, 0) == offsetof(MsgType49, tag0));
// Type 49 checks a single member, offset only.
static_assert(recordSize(49) == sizeof(MsgType49) && cacheOffset(49) == offsetof(MsgType49, lengthCache));
// type 50
static_assert(fieldOffset(50, 0) == offsetof(MsgType50, tag0));
// Type 50 checks a single member, offset only.
static_assert(recordSize(50) == sizeof(MsgType50) && cacheOffset(50) == offsetof(MsgType50, lengthCache));
// type 51
static_assert(fieldOffset(51, 0) == offsetof(MsgType51, value));
// Type 51 checks a single member, the field named value.
static_assert(recordSize(51) == sizeof(MsgType51) && cacheOffset(51) == offsetof(MsgType51, lengthCache));
// type 52
static_assert(fieldOffset(52, 0) == offsetof(MsgAcknowledge, requestId));
// From type 52 onward member 0 is mostly requestId, so a field named tagN usually sits at index N
// + 1. Here tag0 is index 1, and indexes 1 to 3 carry flags.
static_assert(fieldOffset(52, 1) == offsetof(MsgAcknowledge, tag0));
static_assert(presenceOffset(52, 1) == offsetof(MsgAcknowledge, tag0Present));
static_assert(fieldOffset(52, 2) == offsetof(MsgAcknowledge, tag1));
static_assert(presenceOffset(52, 2) == offsetof(MsgAcknowledge, tag1Present));
static_assert(fieldOffset(52, 3) == offsetof(MsgAcknowledge, tag2));
static_assert(presenceOffset(52, 3) == offsetof(MsgAcknowledge, tag2Present));
static_assert(recordSize(52) == sizeof(MsgAcknowledge) &&
              cacheOffset(52) == offsetof(MsgAcknowledge, lengthCache));
// type 53
static_assert(fieldOffset(53, 0) == offsetof(MsgError, requestId));
// Type 53 checks requestId and errorCode by offset only; errorText at index 2 has a flag.
static_assert(fieldOffset(53, 1) == offsetof(MsgError, errorCode));
static_assert(fieldOffset(53, 2) == offsetof(MsgError, errorText));
static_assert(presenceOffset(53, 2) == offsetof(MsgError, errorTextPresent));
static_assert(recordSize(53) == sizeof(MsgError) && cacheOffset(53) == offsetof(MsgError, lengthCache));
// type 54
static_assert(fieldOffset(54, 0) == offsetof(MsgType54, requestId));
// Type 54 ties tag0 at index 1 to a flag.
static_assert(fieldOffset(54, 1) == offsetof(MsgType54, tag0));
static_assert(presenceOffset(54, 1) == offsetof(MsgType54, tag0Present));
static_assert(recordSize(54) == sizeof(MsgType54) && cacheOffset(54) == offsetof(MsgType54, lengthCache));
// type 55
static_assert(fieldOffset(55, 0) == offsetof(MsgPageHeader, requestId));
// Type 55 checks requestId and pageAttributes, offsets only.
static_assert(fieldOffset(55, 1) == offsetof(MsgPageHeader, pageAttributes));
static_assert(recordSize(55) == sizeof(MsgPageHeader) &&
              cacheOffset(55) == offsetof(MsgPageHeader, lengthCache));
// type 57
static_assert(fieldOffset(57, 0) == offsetof(MsgData, requestId));
// Type 57 checks indexes 0 to 4, offsets only, with chunk last at index 4.
static_assert(fieldOffset(57, 1) == offsetof(MsgData, firstOfPage));
static_assert(fieldOffset(57, 2) == offsetof(MsgData, lastOfPage));
static_assert(fieldOffset(57, 3) == offsetof(MsgData, lastOfReply));
static_assert(fieldOffset(57, 4) == offsetof(MsgData, chunk));
static_assert(recordSize(57) == sizeof(MsgData) && cacheOffset(57) == offsetof(MsgData, lengthCache));
// type 58
static_assert(fieldOffset(58, 0) == offsetof(MsgContinue, requestId));
// Type 58 checks only requestId.
static_assert(recordSize(58) == sizeof(MsgContinue) && cacheOffset(58) == offsetof(MsgContinue, lengthCache));
// type 59
static_assert(fieldOffset(59, 0) == offsetof(MsgType59, requestId));
// Type 59 checks requestId and tag0, offsets only.
static_assert(fieldOffset(59, 1) == offsetof(MsgType59, tag0));
static_assert(recordSize(59) == sizeof(MsgType59) && cacheOffset(59) == offsetof(MsgType59, lengthCache));
// type 61
static_assert(fieldOffset(61, 0) == offsetof(MsgType61, requestId));
// Type 61 checks requestId and tag0, offsets only.
static_assert(fieldOffset(61, 1) == offsetof(MsgType61, tag0));
static_assert(recordSize(61) == sizeof(MsgType61) && cacheOffset(61) == offsetof(MsgType61, lengthCache));
// type 63
static_assert(fieldOffset(63, 0) == offsetof(MsgSetParameters, requestId));
// Type 63 checks requestId and parameters; the element record is checked further down under
// kInnerParameter63.
static_assert(fieldOffset(63, 1) == offsetof(MsgSetParameters, parameters));
static_assert(recordSize(63) == sizeof(MsgSetParameters) &&
              cacheOffset(63) == offsetof(MsgSetParameters, lengthCache));
// type 66
static_assert(fieldOffset(66, 0) == offsetof(MsgType66, requestId));
// Type 66 checks two members, offsets only.
static_assert(fieldOffset(66, 1) == offsetof(MsgType66, tag0));
static_assert(recordSize(66) == sizeof(MsgType66) && cacheOffset(66) == offsetof(MsgType66, lengthCache));
// type 67
static_assert(fieldOffset(67, 0) == offsetof(MsgType67, requestId));
// Type 67 ties tag1 at index 2 to a flag.
static_assert(fieldOffset(67, 1) == offsetof(MsgType67, tag0));
static_assert(fieldOffset(67, 2) == offsetof(MsgType67, tag1));
static_assert(presenceOffset(67, 2) == offsetof(MsgType67, tag1Present));
static_assert(recordSize(67) == sizeof(MsgType67) && cacheOffset(67) == offsetof(MsgType67, lengthCache));
// type 68
static_assert(fieldOffset(68, 0) == offsetof(MsgType68, requestId));
// Type 68 checks indexes 0 to 3, with a flag only for tag2 at index 3.
static_assert(fieldOffset(68, 1) == offsetof(MsgType68, tag0));
static_assert(fieldOffset(68, 2) == offsetof(MsgType68, tag1));
static_assert(fieldOffset(68, 3) == offsetof(MsgType68, tag2));
static_assert(presenceOffset(68, 3) == offsetof(MsgType68, tag2Present));
static_assert(recordSize(68) == sizeof(MsgType68) && cacheOffset(68) == offsetof(MsgType68, lengthCache));
// type 69
static_assert(fieldOffset(69, 0) == offsetof(MsgType69, requestId));
// Type 69 checks indexes 0 to 4, with a flag only on tag3 at index 4.
static_assert(fieldOffset(69, 1) == offsetof(MsgType69, tag0));
static_assert(fieldOffset(69, 2) == offsetof(MsgType69, tag1));
static_assert(fieldOffset(69, 3) == offsetof(MsgType69, tag2));
static_assert(fieldOffset(69, 4) == offsetof(MsgType69, tag3));
static_assert(presenceOffset(69, 4) == offsetof(MsgType69, tag3Present));
static_assert(recordSize(69) == sizeof(MsgType69) && cacheOffset(69) == offsetof(MsgType69, lengthCache));
// type 70
static_assert(fieldOffset(70, 0) == offsetof(MsgType70, requestId));
// Type 70 checks indexes 0 to 3, offsets only.
static_assert(fieldOffset(70, 1) == offsetof(MsgType70, tag0));
static_assert(fieldOffset(70, 2) == offsetof(MsgType70, tag1));
static_assert(fieldOffset(70, 3) == offsetof(MsgType70, tag2));
static_assert(recordSize(70) == sizeof(MsgType70) && cacheOffset(70) == offsetof(MsgType70, lengthCache));
// type 71
static_assert(fieldOffset(71, 0) == offsetof(MsgType71, requestId));
// Type 71 checks indexes 0 to 4, offsets only.
static_assert(fieldOffset(71, 1) == offsetof(MsgType71, tag0));
static_assert(fieldOffset(71, 2) == offsetof(MsgType71, tag1));
static_assert(fieldOffset(71, 3) == offsetof(MsgType71, tag2));
static_assert(fieldOffset(71, 4) == offsetof(MsgType71, tag3));
static_assert(recordSize(71) == sizeof(MsgType71) && cacheOffset(71) == offsetof(MsgType71, lengthCache));
// type 72
static_assert(fieldOffset(72, 0) == offsetof(MsgType72, requestId));
// Type 72 checks requestId and tag0.
static_assert(fieldOffset(72, 1) == offsetof(MsgType72, tag0));
static_assert(recordSize(72) == sizeof(MsgType72) && cacheOffset(72) == offsetof(MsgType72, lengthCache));
// type 73
static_assert(fieldOffset(73, 0) == offsetof(MsgType73, requestId));
// Type 73 checks indexes 0 to 2, offsets only.
static_assert(fieldOffset(73, 1) == offsetof(MsgType73, tag0));
static_assert(fieldOffset(73, 2) == offsetof(MsgType73, tag1));
static_assert(recordSize(73) == sizeof(MsgType73) && cacheOffset(73) == offsetof(MsgType73, lengthCache));
// type 74
static_assert(fieldOffset(74, 0) == offsetof(MsgType74, requestId));
// Type 74 checks requestId and tag0.
static_assert(fieldOffset(74, 1) == offsetof(MsgType74, tag0));
static_assert(recordSize(74) == sizeof(MsgType74) && cacheOffset(74) == offsetof(MsgType74, lengthCache));
// type 75
static_assert(fieldOffset(75, 0) == offsetof(MsgType75, requestId));
// Type 75 checks indexes 0 to 2, offsets only.
static_assert(fieldOffset(75, 1) == offsetof(MsgType75, tag0));
static_assert(fieldOffset(75, 2) == offsetof(MsgType75, tag1));
static_assert(recordSize(75) == sizeof(MsgType75) && cacheOffset(75) == offsetof(MsgType75, lengthCache));
// type 76
static_assert(fieldOffset(76, 0) == offsetof(MsgType76, requestId));
// Type 76 checks indexes 0 to 2, offsets only.
static_assert(fieldOffset(76, 1) == offsetof(MsgType76, tag0));
static_assert(fieldOffset(76, 2) == offsetof(MsgType76, tag1));
static_assert(recordSize(76) == sizeof(MsgType76) && cacheOffset(76) == offsetof(MsgType76, lengthCache));
// type 77
static_assert(fieldOffset(77, 0) == offsetof(MsgType77, requestId));
// Type 77 checks indexes 0 to 3, offsets only.
static_assert(fieldOffset(77, 1) == offsetof(MsgType77, tag0));
static_assert(fieldOffset(77, 2) == offsetof(MsgType77, tag1));
static_assert(fieldOffset(77, 3) == offsetof(MsgType77, tag2));
static_assert(recordSize(77) == sizeof(MsgType77) && cacheOffset(77) == offsetof(MsgType77, lengthCache));
// type 78
static_assert(fieldOffset(78, 0) == offsetof(MsgType78, requestId));
// Type 78 checks requestId and tag0.
static_assert(fieldOffset(78, 1) == offsetof(MsgType78, tag0));
static_assert(recordSize(78) == sizeof(MsgType78) && cacheOffset(78) == offsetof(MsgType78, lengthCache));
// type 79
static_assert(fieldOffset(79, 0) == offsetof(MsgType79, requestId));
// Type 79 checks indexes 0 to 2, offsets only.
static_assert(fieldOffset(79, 1) == offsetof(MsgType79, tag0));
static_assert(fieldOffset(79, 2) == offsetof(MsgType79, tag1));
static_assert(recordSize(79) == sizeof(MsgType79) && cacheOffset(79) == offsetof(MsgType79, lengthCache));
// type 80
static_assert(fieldOffset(80, 0) == offsetof(MsgType80, requestId));
// Type 80 checks requestId and tag0.
static_assert(fieldOffset(80, 1) == offsetof(MsgType80, tag0));
static_assert(recordSize(80) == sizeof(MsgType80) && cacheOffset(80) == offsetof(MsgType80, lengthCache));
// type 81
static_assert(fieldOffset(81, 0) == offsetof(MsgType81, requestId));
// Type 81 checks requestId and tag0.
static_assert(fieldOffset(81, 1) == offsetof(MsgType81, tag0));
static_assert(recordSize(81) == sizeof(MsgType81) && cacheOffset(81) == offsetof(MsgType81, lengthCache));
// type 82
static_assert(fieldOffset(82, 0) == offsetof(MsgType82, requestId));
// Type 82 checks indexes 0 to 3, with a flag for tag2 at index 3.
static_assert(fieldOffset(82, 1) == offsetof(MsgType82, tag0));
static_assert(fieldOffset(82, 2) == offsetof(MsgType82, tag1));
static_assert(fieldOffset(82, 3) == offsetof(MsgType82, tag2));
static_assert(presenceOffset(82, 3) == offsetof(MsgType82, tag2Present));
static_assert(recordSize(82) == sizeof(MsgType82) && cacheOffset(82) == offsetof(MsgType82, lengthCache));
// type 84
static_assert(fieldOffset(84, 0) == offsetof(MsgType84, requestId));
// Type 84 checks indexes 0 to 3, offsets only.
static_assert(fieldOffset(84, 1) == offsetof(MsgType84, tag0));
static_assert(fieldOffset(84, 2) == offsetof(MsgType84, tag1));
static_assert(fieldOffset(84, 3) == offsetof(MsgType84, tag2));
static_assert(recordSize(84) == sizeof(MsgType84) && cacheOffset(84) == offsetof(MsgType84, lengthCache));
// type 85
static_assert(fieldOffset(85, 0) == offsetof(MsgType85, requestId));
// Type 85 checks requestId and tag0.
static_assert(fieldOffset(85, 1) == offsetof(MsgType85, tag0));
static_assert(recordSize(85) == sizeof(MsgType85) && cacheOffset(85) == offsetof(MsgType85, lengthCache));
// type 86
static_assert(fieldOffset(86, 0) == offsetof(MsgInvoke, requestId));
// Type 86 checks requestId and operation, offsets only.
static_assert(fieldOffset(86, 1) == offsetof(MsgInvoke, operation));
static_assert(recordSize(86) == sizeof(MsgInvoke) && cacheOffset(86) == offsetof(MsgInvoke, lengthCache));
// type 87
static_assert(fieldOffset(87, 0) == offsetof(MsgType87, requestId));
// Type 87 ties every member after requestId, indexes 1 to 8, to a flag.
static_assert(fieldOffset(87, 1) == offsetof(MsgType87, tag0));
static_assert(presenceOffset(87, 1) == offsetof(MsgType87, tag0Present));
static_assert(fieldOffset(87, 2) == offsetof(MsgType87, tag1));
static_assert(presenceOffset(87, 2) == offsetof(MsgType87, tag1Present));
static_assert(fieldOffset(87, 3) == offsetof(MsgType87, tag2));
static_assert(presenceOffset(87, 3) == offsetof(MsgType87, tag2Present));
static_assert(fieldOffset(87, 4) == offsetof(MsgType87, tag3));
static_assert(presenceOffset(87, 4) == offsetof(MsgType87, tag3Present));
static_assert(fieldOffset(87, 5) == offsetof(MsgType87, tag4));
static_assert(presenceOffset(87, 5) == offsetof(MsgType87, tag4Present));
static_assert(fieldOffset(87, 6) == offsetof(MsgType87, tag5));
static_assert(presenceOffset(87, 6) == offsetof(MsgType87, tag5Present));
static_assert(fieldOffset(87, 7) == offsetof(MsgType87, tag6));
static_assert(presenceOffset(87, 7) == offsetof(MsgType87, tag6Present));
static_assert(fieldOffset(87, 8) == offsetof(MsgType87, tag7));
static_assert(presenceOffset(87, 8) == offsetof(MsgType87, tag7Present));
static_assert(recordSize(87) == sizeof(MsgType87) && cacheOffset(87) == offsetof(MsgType87, lengthCache));
// type 88
static_assert(fieldOffset(88, 0) == offsetof(MsgType88, requestId));
// Type 88 checks only requestId.
static_assert(recordSize(88) == sizeof(MsgType88) && cacheOffset(88) == offsetof(MsgType88, lengthCache));
// type 89
static_assert(fieldOffset(89, 0) == offsetof(MsgType89, requestId));
// Type 89 has flags for indexes 1 to 7; tag7 at index 8 has only its offset checked.
static_assert(fieldOffset(89, 1) == offsetof(MsgType89, tag0));
static_assert(presenceOffset(89, 1) == offsetof(MsgType89, tag0Present));
static_assert(fieldOffset(89, 2) == offsetof(MsgType89, tag1));
static_assert(presenceOffset(89, 2) == offsetof(MsgType89, tag1Present));
static_assert(fieldOffset(89, 3) == offsetof(MsgType89, tag2));
static_assert(presenceOffset(89, 3) == offsetof(MsgType89, tag2Present));
static_assert(fieldOffset(89, 4) == offsetof(MsgType89, tag3));
static_assert(presenceOffset(89, 4) == offsetof(MsgType89, tag3Present));
static_assert(fieldOffset(89, 5) == offsetof(MsgType89, tag4));
static_assert(presenceOffset(89, 5) == offsetof(MsgType89, tag4Present));
static_assert(fieldOffset(89, 6) == offsetof(MsgType89, tag5));
static_assert(presenceOffset(89, 6) == offsetof(MsgType89, tag5Present));
static_assert(fieldOffset(89, 7) == offsetof(MsgType89, tag6));
static_assert(presenceOffset(89, 7) == offsetof(MsgType89, tag6Present));
static_assert(fieldOffset(89, 8) == offsetof(MsgType89, tag7));
static_assert(recordSize(89) == sizeof(MsgType89) && cacheOffset(89) == offsetof(MsgType89, lengthCache));
// type 90
static_assert(fieldOffset(90, 0) == offsetof(MsgType90, requestId));
// Type 90 checks only requestId.
static_assert(recordSize(90) == sizeof(MsgType90) && cacheOffset(90) == offsetof(MsgType90, lengthCache));
// type 91
static_assert(fieldOffset(91, 0) == offsetof(MsgRetrievePage, requestId));
// Type 91 gives access, pageNumber and tag4 at indexes 3 to 5 their flags; the name tag4 sits at
// index 5, not 4.
static_assert(fieldOffset(91, 1) == offsetof(MsgRetrievePage, mailboxNumber));
static_assert(fieldOffset(91, 2) == offsetof(MsgRetrievePage, documentNumber));
static_assert(fieldOffset(91, 3) == offsetof(MsgRetrievePage, access));
static_assert(presenceOffset(91, 3) == offsetof(MsgRetrievePage, accessPresent));
static_assert(fieldOffset(91, 4) == offsetof(MsgRetrievePage, pageNumber));
static_assert(presenceOffset(91, 4) == offsetof(MsgRetrievePage, pageNumberPresent));
static_assert(fieldOffset(91, 5) == offsetof(MsgRetrievePage, tag4));
static_assert(presenceOffset(91, 5) == offsetof(MsgRetrievePage, tag4Present));
static_assert(recordSize(91) == sizeof(MsgRetrievePage) &&
              cacheOffset(91) == offsetof(MsgRetrievePage, lengthCache));
// type 92
static_assert(fieldOffset(92, 0) == offsetof(MsgType92, requestId));
// Type 92 checks tag0 at index 1 without a flag; indexes 2 to 7 have flags.
static_assert(fieldOffset(92, 1) == offsetof(MsgType92, tag0));
static_assert(fieldOffset(92, 2) == offsetof(MsgType92, tag1));
static_assert(presenceOffset(92, 2) == offsetof(MsgType92, tag1Present));
static_assert(fieldOffset(92, 3) == offsetof(MsgType92, tag2));
static_assert(presenceOffset(92, 3) == offsetof(MsgType92, tag2Present));
static_assert(fieldOffset(92, 4) == offsetof(MsgType92, tag3));
static_assert(presenceOffset(92, 4) == offsetof(MsgType92, tag3Present));
static_assert(fieldOffset(92, 5) == offsetof(MsgType92, tag4));
static_assert(presenceOffset(92, 5) == offsetof(MsgType92, tag4Present));
static_assert(fieldOffset(92, 6) == offsetof(MsgType92, tag5));
static_assert(presenceOffset(92, 6) == offsetof(MsgType92, tag5Present));
static_assert(fieldOffset(92, 7) == offsetof(MsgType92, tag6));
static_assert(presenceOffset(92, 7) == offsetof(MsgType92, tag6Present));
static_assert(recordSize(92) == sizeof(MsgType92) && cacheOffset(92) == offsetof(MsgType92, lengthCache));
// type 93
static_assert(fieldOffset(93, 0) == offsetof(MsgDeleteDocument, requestId));
// Type 93 checks requestId, mailboxNumber and documentNumber, offsets only.
static_assert(fieldOffset(93, 1) == offsetof(MsgDeleteDocument, mailboxNumber));
static_assert(fieldOffset(93, 2) == offsetof(MsgDeleteDocument, documentNumber));
static_assert(recordSize(93) == sizeof(MsgDeleteDocument) &&
              cacheOffset(93) == offsetof(MsgDeleteDocument, lengthCache));
// type 94
static_assert(fieldOffset(94, 0) == offsetof(MsgType94, requestId));
// Type 94 has flags for indexes 3 and 4.
static_assert(fieldOffset(94, 1) == offsetof(MsgType94, tag0));
static_assert(fieldOffset(94, 2) == offsetof(MsgType94, tag1));
static_assert(fieldOffset(94, 3) == offsetof(MsgType94, tag2));
static_assert(presenceOffset(94, 3) == offsetof(MsgType94, tag2Present));
static_assert(fieldOffset(94, 4) == offsetof(MsgType94, tag3));
static_assert(presenceOffset(94, 4) == offsetof(MsgType94, tag3Present));
static_assert(recordSize(94) == sizeof(MsgType94) && cacheOffset(94) == offsetof(MsgType94, lengthCache));
// type 95
static_assert(fieldOffset(95, 0) == offsetof(MsgType95, requestId));
// Type 95 has a flag only for index 4.
static_assert(fieldOffset(95, 1) == offsetof(MsgType95, tag0));
static_assert(fieldOffset(95, 2) == offsetof(MsgType95, tag1));
static_assert(fieldOffset(95, 3) == offsetof(MsgType95, tag2));
static_assert(fieldOffset(95, 4) == offsetof(MsgType95, tag3));
static_assert(presenceOffset(95, 4) == offsetof(MsgType95, tag3Present));
static_assert(recordSize(95) == sizeof(MsgType95) && cacheOffset(95) == offsetof(MsgType95, lengthCache));
// type 96
static_assert(fieldOffset(96, 0) == offsetof(MsgType96, requestId));
// Type 96 has flags for indexes 3 and 4.
static_assert(fieldOffset(96, 1) == offsetof(MsgType96, tag0));
static_assert(fieldOffset(96, 2) == offsetof(MsgType96, tag1));
static_assert(fieldOffset(96, 3) == offsetof(MsgType96, tag2));
static_assert(presenceOffset(96, 3) == offsetof(MsgType96, tag2Present));
static_assert(fieldOffset(96, 4) == offsetof(MsgType96, tag3));
static_assert(presenceOffset(96, 4) == offsetof(MsgType96, tag3Present));
static_assert(recordSize(96) == sizeof(MsgType96) && cacheOffset(96) == offsetof(MsgType96, lengthCache));
// type 97
static_assert(fieldOffset(97, 0) == offsetof(MsgType97, requestId));
// Type 97 ties both members after requestId to flags.
static_assert(fieldOffset(97, 1) == offsetof(MsgType97, tag0));
static_assert(presenceOffset(97, 1) == offsetof(MsgType97, tag0Present));
static_assert(fieldOffset(97, 2) == offsetof(MsgType97, tag1));
static_assert(presenceOffset(97, 2) == offsetof(MsgType97, tag1Present));
static_assert(recordSize(97) == sizeof(MsgType97) && cacheOffset(97) == offsetof(MsgType97, lengthCache));
// type 98
static_assert(fieldOffset(98, 0) == offsetof(MsgType98, requestId));
// Type 98 has flags for indexes 2 and 3.
static_assert(fieldOffset(98, 1) == offsetof(MsgType98, tag0));
static_assert(fieldOffset(98, 2) == offsetof(MsgType98, tag1));
static_assert(presenceOffset(98, 2) == offsetof(MsgType98, tag1Present));
static_assert(fieldOffset(98, 3) == offsetof(MsgType98, tag2));
static_assert(presenceOffset(98, 3) == offsetof(MsgType98, tag2Present));
static_assert(recordSize(98) == sizeof(MsgType98) && cacheOffset(98) == offsetof(MsgType98, lengthCache));
// type 99
static_assert(fieldOffset(99, 0) == offsetof(MsgListMailboxes, requestId));
// Type 99 checks only requestId.
static_assert(recordSize(99) == sizeof(MsgListMailboxes) &&
              cacheOffset(99) == offsetof(MsgListMailboxes, lengthCache));
// type 100
static_assert(fieldOffset(100, 0) == offsetof(MsgType100, requestId));
// Type 100 checks requestId and tag0.
static_assert(fieldOffset(100, 1) == offsetof(MsgType100, tag0));
static_assert(recordSize(100) == sizeof(MsgType100) && cacheOffset(100) == offsetof(MsgType100, lengthCache));
// type 101
static_assert(fieldOffset(101, 0) == offsetof(MsgType101, requestId));
// Type 101 checks requestId and tag0.
static_assert(fieldOffset(101, 1) == offsetof(MsgType101, tag0));
static_assert(recordSize(101) == sizeof(MsgType101) && cacheOffset(101) == offsetof(MsgType101, lengthCache));
// type 102
static_assert(fieldOffset(102, 0) == offsetof(MsgOperation, operationCode));
// Type 102 starts without requestId: operationCode is index 0 and argument is index 1.
static_assert(fieldOffset(102, 1) == offsetof(MsgOperation, argument));
static_assert(recordSize(102) == sizeof(MsgOperation) &&
              cacheOffset(102) == offsetof(MsgOperation, lengthCache));
// type 103
static_assert(fieldOffset(103, 0) == offsetof(MsgType103, tag0));
// Type 103 ties all four checked indexes, 0 to 3, to flags.
static_assert(presenceOffset(103, 0) == offsetof(MsgType103, tag0Present));
static_assert(fieldOffset(103, 1) == offsetof(MsgType103, tag1));
static_assert(presenceOffset(103, 1) == offsetof(MsgType103, tag1Present));
static_assert(fieldOffset(103, 2) == offsetof(MsgType103, tag2));
static_assert(presenceOffset(103, 2) == offsetof(MsgType103, tag2Present));
static_assert(fieldOffset(103, 3) == offsetof(MsgType103, tag3));
static_assert(presenceOffset(103, 3) == offsetof(MsgType103, tag3Present));
static_assert(recordSize(103) == sizeof(MsgType103) && cacheOffset(103) == offsetof(MsgType103, lengthCache));
// type 104
static_assert(fieldOffset(104, 0) == offsetof(MsgType104, tag0));
// Type 104's single checked member has a flag. When the member is optional and the flag is zero,
// the encoder writes the record with empty content.
static_assert(presenceOffset(104, 0) == offsetof(MsgType104, tag0Present));
static_assert(recordSize(104) == sizeof(MsgType104) && cacheOffset(104) == offsetof(MsgType104, lengthCache));
// type 105
static_assert(fieldOffset(105, 0) == offsetof(MsgListDocumentsArg, mailboxNumber));
// Type 105 checks mailboxNumber alone.
static_assert(recordSize(105) == sizeof(MsgListDocumentsArg) &&
              cacheOffset(105) == offsetof(MsgListDocumentsArg, lengthCache));
// type 106
static_assert(fieldOffset(106, 0) == offsetof(MsgDocumentEntry, documentNumber));
// Type 106 has the longest run. documentNumber at index 0 has only an offset, and every index from
// 1 to 13 pairs a field with its flag, whether named, tagN or attributeN.
static_assert(fieldOffset(106, 1) == offsetof(MsgDocumentEntry, tag1));
static_assert(presenceOffset(106, 1) == offsetof(MsgDocumentEntry, tag1Present));
static_assert(fieldOffset(106, 2) == offsetof(MsgDocumentEntry, information));
static_assert(presenceOffset(106, 2) == offsetof(MsgDocumentEntry, informationPresent));
static_assert(fieldOffset(106, 3) == offsetof(MsgDocumentEntry, dateTime));
static_assert(presenceOffset(106, 3) == offsetof(MsgDocumentEntry, dateTimePresent));
static_assert(fieldOffset(106, 4) == offsetof(MsgDocumentEntry, tag4));
static_assert(presenceOffset(106, 4) == offsetof(MsgDocumentEntry, tag4Present));
static_assert(fieldOffset(106, 5) == offsetof(MsgDocumentEntry, pageCount));
static_assert(presenceOffset(106, 5) == offsetof(MsgDocumentEntry, pageCountPresent));
static_assert(fieldOffset(106, 6) == offsetof(MsgDocumentEntry, tag6));
static_assert(presenceOffset(106, 6) == offsetof(MsgDocumentEntry, tag6Present));
static_assert(fieldOffset(106, 7) == offsetof(MsgDocumentEntry, tag7));
static_assert(presenceOffset(106, 7) == offsetof(MsgDocumentEntry, tag7Present));
static_assert(fieldOffset(106, 8) == offsetof(MsgDocumentEntry, tag8));
static_assert(presenceOffset(106, 8) == offsetof(MsgDocumentEntry, tag8Present));
static_assert(fieldOffset(106, 9) == offsetof(MsgDocumentEntry, tag9));
static_assert(presenceOffset(106, 9) == offsetof(MsgDocumentEntry, tag9Present));
static_assert(fieldOffset(106, 10) == offsetof(MsgDocumentEntry, attribute10));
static_assert(presenceOffset(106, 10) == offsetof(MsgDocumentEntry, attribute10Present));
static_assert(fieldOffset(106, 11) == offsetof(MsgDocumentEntry, attribute11));
static_assert(presenceOffset(106, 11) == offsetof(MsgDocumentEntry, attribute11Present));
static_assert(fieldOffset(106, 12) == offsetof(MsgDocumentEntry, documentKind));
static_assert(presenceOffset(106, 12) == offsetof(MsgDocumentEntry, documentKindPresent));
static_assert(fieldOffset(106, 13) == offsetof(MsgDocumentEntry, remark));
static_assert(presenceOffset(106, 13) == offsetof(MsgDocumentEntry, remarkPresent));
static_assert(recordSize(106) == sizeof(MsgDocumentEntry) &&
              cacheOffset(106) == offsetof(MsgDocumentEntry, lengthCache));
// element of the parameter list of message 63
static_assert(fieldOffset(module::kInnerParameter63, 0) == offsetof(MsgParameter, parameterId));
// Inner records are addressed by module constants rather than type numbers. This parameter element
// has parameterId, plus value with a flag.
static_assert(fieldOffset(module::kInnerParameter63, 1) == offsetof(MsgParameter, value));
static_assert(presenceOffset(module::kInnerParameter63, 1) == offsetof(MsgParameter, valuePresent));
static_assert(recordSize(module::kInnerParameter63) == sizeof(MsgParameter) &&
              cacheOffset(module::kInnerParameter63) == offsetof(MsgParameter, lengthCache));
// alternative 1 of type 153
static_assert(fieldOffset(module::kInnerAlternative153, 0) == offsetof(MsgType153Alternative, tag0));
// Alternative 1 of type 153 is checked as two members, offsets only.
static_assert(fieldOffset(module::kInnerAlternative153, 1) == offsetof(MsgType153Alternative, tag1));
static_assert(recordSize(module::kInnerAlternative153) == sizeof(MsgType153Alternative) &&
              cacheOffset(module::kInnerAlternative153) == offsetof(MsgType153Alternative, lengthCache));
// alternative 1 of type 157 (image size)
static_assert(fieldOffset(module::kInnerImageSize157, 0) == offsetof(MsgImageSize, width));
// The image size record is checked as width and height, offsets only.
static_assert(fieldOffset(module::kInnerImageSize157, 1) == offsetof(MsgImageSize, height));
static_assert(recordSize(module::kInnerImageSize157) == sizeof(MsgImageSize) &&
              cacheOffset(module::kInnerImageSize157) == offsetof(MsgImageSize, lengthCache));
// element of type 110
static_assert(fieldOffset(module::kInnerParameter110, 0) == offsetof(MsgType110Element, tag0));
// The element record of type 110 is checked as two members, offsets only.
static_assert(fieldOffset(module::kInnerParameter110, 1) == offsetof(MsgType110Element, tag1));
static_assert(recordSize(module::kInnerParameter110) == sizeof(MsgType110Element) &&
              cacheOffset(module::kInnerParameter110) == offsetof(MsgType110Element, lengthCache));
// element of type 112
static_assert(fieldOffset(module::kInnerElement112, 0) == offsetof(MsgType112Element, tag0));
// The element record of type 112 ties tag2 at index 2 to a flag.
static_assert(fieldOffset(module::kInnerElement112, 1) == offsetof(MsgType112Element, tag1));
static_assert(fieldOffset(module::kInnerElement112, 2) == offsetof(MsgType112Element, tag2));
static_assert(presenceOffset(module::kInnerElement112, 2) == offsetof(MsgType112Element, tag2Present));
static_assert(recordSize(module::kInnerElement112) == sizeof(MsgType112Element) &&
              cacheOffset(module::kInnerElement112) == offsetof(MsgType112Element, lengthCache));

} // namespace
} // namespace msgcodec
