// The driver's rules that need no scanner, as tables of cases.
#include <gtest/gtest.h>

#include <cstring>

#include "rules.h"

using namespace scandrv;

namespace
{

// Each row gives an entry's date text and the text and seconds suffix the table expects back.
// Every run of digits is padded to two places: "'9/1/5 8:7:3" gives "'09/01/05 08:07" with suffix
// "03". Seconds of three digits give no suffix. A date without the leading apostrophe always gets
// the suffix "00", and its seconds run is dropped from the text.
TEST(Rules, DateNormalisation)
{
    struct Case {
        const char* date;
        const char* text;
        const char* suffix;
    };
    const Case cases[] = {
        {"'09/01/05 08:07:33", "'09/01/05 08:07", "33"},
        {"'9/1/5 8:7:3", "'09/01/05 08:07", "03"},
        {"'09/01/05 08:07:123", "'09/01/05 08:07", ""}, // more than two digits: no suffix
        {"'09/01/05 08:07", "'09/01/05 08:07", ""},
        {"09/01/05 08:07:33", "09/01/05 08:07", "00"}, // no apostrophe: suffix 00
        {"2009-1-5 8.7", "2009-01-05 08.07", "00"},
        {"'09/01", "'09/01", ""}, // fewer runs: only what the entry supplied
        {"", "", "00"},
        {"'", "'", ""},
    };
    for (const Case& c : cases) {
        NormalisedDate d = normaliseDate(c.date);
        // The input date is streamed after each expectation so that a failing row names its case.
        EXPECT_EQ(d.text, c.text) << c.date;
        EXPECT_EQ(d.suffix, c.suffix) << c.date;
    }
}

// From the rows: a mailbox number passes with up to three decimal digits or none at all. Method 0
// accepts any password. Method 1 allows up to four characters, method 2 exactly four decimal
// digits, and method 3 up to twenty characters.
TEST(Rules, ChecksBeforeASession)
{
    struct Case {
        const char* box;
        int32_t method;
        const char* password;
        int32_t box_result, password_result;
    };
    const Case cases[] = {
        {"1", 0, "", 0, 0},
        {"123", 0, "anything at all goes", 0, 0},
        {"1234", 0, "", SCN_E_MAILBOX, 0},
        {"1a", 0, "", SCN_E_MAILBOX, 0},
        {"\xc2\xb9", 0, "", SCN_E_MAILBOX, 0}, // a superscript digit is no decimal digit
        {"", 0, "", 0, 0},
        {"7", 1, "1234", 0, 0},
        {"7", 1, "12345", 0, SCN_E_PASSWORD},
        {"7", 2, "0815", 0, 0},
        {"7", 2, "815", 0, SCN_E_PASSWORD},
        {"7", 2, "08a5", 0, SCN_E_PASSWORD},
        {"7", 2, "08155", 0, SCN_E_PASSWORD},
        {"7", 3, "12345678901234567890", 0, 0},
        {"7", 3, "123456789012345678901", 0, SCN_E_PASSWORD},
    };
    for (const Case& c : cases) {
        // Value-initialised, so every field the checks might read besides the two texts is zero.
        ScnRequest r{};
        std::strcpy(r.boxNumberText, c.box);
        r.passwordMethod = c.method;
        std::strcpy(r.password, c.password);
        // Both checks run on every row, so a row with a refused mailbox number still expects 0
        // from the password check; the two results do not depend on each other.
        EXPECT_EQ(checkMailboxNumber(r), c.box_result) << c.box;
        EXPECT_EQ(checkPassword(r), c.password_result) << c.method << " " << c.password;
    }
}

// Rows give one scanner code and the result expected for each kind of request. Only code 129
// depends on the kind: it maps to SCN_E_NOT_FOUND for retrieval and removal and to SCN_E_OTHER for
// the lists. Codes the table does not name, such as 2 and -1, give SCN_E_OTHER for every kind.
TEST(Rules, ScannerErrorCodesByRequestType)
{
    struct Case {
        int32_t code;
        int32_t retrieve, list, remove;
    };
    const Case cases[] = {
        {1, SCN_E_DEFECTIVE, SCN_E_DEFECTIVE, SCN_E_DEFECTIVE},
        {4, SCN_E_BUSY, SCN_E_BUSY, SCN_E_BUSY},
        {128, SCN_E_MAILBOX, SCN_E_MAILBOX, SCN_E_MAILBOX},
        {129, SCN_E_NOT_FOUND, SCN_E_OTHER, SCN_E_NOT_FOUND},
        {130, SCN_E_PASSWORD, SCN_E_PASSWORD, SCN_E_PASSWORD},
        {2, SCN_E_OTHER, SCN_E_OTHER, SCN_E_OTHER},
        {-1, SCN_E_OTHER, SCN_E_OTHER, SCN_E_OTHER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapScannerError(c.code, 11000), c.retrieve) << c.code;
        EXPECT_EQ(mapScannerError(c.code, 11002), c.list) << c.code;
        // Both 11002 and 11003 are checked against the same list column.
        EXPECT_EQ(mapScannerError(c.code, 11003), c.list) << c.code;
        EXPECT_EQ(mapScannerError(c.code, 11004), c.remove) << c.code;
    }
}

// A row whose expected x is 0 stands for an unknown code: resolutionOf must then return false and
// set both outputs to 0.
TEST(Rules, ResolutionCodes)
{
    struct Case {
        int32_t code;
        uint16_t x, y;
    };
    const Case cases[] = {{0, 203, 98},   {1, 203, 196},  {2, 203, 391},  {3, 406, 391},   {4, 180, 180},
                          {5, 200, 200},  {6, 240, 240},  {7, 300, 300},  {8, 360, 360},   {9, 400, 400},
                          {10, 600, 600}, {30, 200, 100}, {31, 100, 100}, {-10, 305, 293}, {11, 0, 0},
                          {-1, 0, 0},     {29, 0, 0}};
    for (const Case& c : cases) {
        // Starting at 1 rather than 0 means that a failing lookup which left x and y untouched
        // would break the expectations of 0.
        uint16_t x = 1, y = 1;
        EXPECT_EQ(resolutionOf(c.code, x, y), c.x != 0) << c.code;
        EXPECT_EQ(x, c.x) << c.code;
        EXPECT_EQ(y, c.y) << c.code;
    }
}

// Rows expect the marker only when DocType is 3 and the comment starts with the exact form of the
// first row. Trailing text is allowed, but a missing closing percent sign, a different separator,
// a missing leading percent sign or lower case all fail.
TEST(Rules, DefectiveMarker)
{
    struct Case {
        int32_t kind;
        const char* comment;
        bool marker;
    };
    const Case cases[] = {
        {3, "%CL123-456%", true},  {3, "%CL123-456% Smith", true},
        {1, "%CL123-456%", false}, {3, "%CL123-456", false},
        {3, "%CL123_456%", false}, {3, "CL123-456%xx", false},
        {3, "%cl123-456%", false}, {3, "", false},
    };
    for (const Case& c : cases) {
        ScnDocInfo doc{};
        doc.DocType = c.kind;
        std::strcpy(doc.szComment, c.comment);
        EXPECT_EQ(defectiveMarker(doc), c.marker) << c.kind << " " << c.comment;
    }
}

// Builds a record with only id, date and the two page numbers set and all else zero; the date must
// fit in szDocDate for the strcpy.
ScnDocInfo doc(int32_t id, const char* date, int32_t fixedPage = 0, int32_t currentPage = 1)
{
    ScnDocInfo d{};
    d.DocId = id;
    std::strcpy(d.szDocDate, date);
    d.FixedPage = fixedPage;
    d.CurrentPage = currentPage;
    return d;
}

// Each list as "id:bUnRead" in order.
std::string summary(const std::vector<ScnDocInfo>& list, bool pages = false)
{
    std::string s;
    for (const ScnDocInfo& d : list) {
        // A space is written only between entries, never before the first one.
        s += (s.empty() ? "" : " ") + std::to_string(d.DocId);
        // In page mode the entries of one document differ only by page, so FixedPage is written
        // after the id to tell them apart.
        if (pages)
            s += "." + std::to_string(d.FixedPage);
        // The merged rows expect bUnRead 0 for an entry only the scanner lists, 1 for one only the
        // store holds, and 2 for one found in both.
        s += ":" + std::to_string(d.bUnRead);
    }
    return s;
}

// mergeStored edits the scanner's list in place. Entries match on id and date, and in page mode on
// page too. A stored entry of the same id with another date removes the scanner's entry, or in
// page mode all its pages, and is appended after the rest. Stored duplicates are listed once.
TEST(Rules, MergeOfTheDocumentListWithTheStore)
{
    struct Case {
        const char* what;
        bool pageMode;
        std::vector<ScnDocInfo> scanner, stored;
        const char* merged;
    };
    const Case cases[] = {
        {"stored with the same date: listed once, marked 2",
         false,
         {doc(1, "a", 0, 0), doc(2, "b", 0, 0)},
         {doc(2, "b", 1, 1), doc(2, "b", 2, 2)},
         "1:0 2:2"},
        {"stored under the number with another date: the scanner's entry leaves, the stored one is appended",
         false,
         {doc(1, "a", 0, 0), doc(2, "b", 0, 0)},
         {doc(2, "old", 1, 1)},
         "1:0 2:1"},
        {"stored only", false, {doc(1, "a", 0, 0)}, {doc(5, "x", 1, 1), doc(5, "x", 2, 2)}, "1:0 5:1"},
        {"empty scanner list: a document stored twice is listed once",
         false,
         {},
         {doc(5, "x", 1, 1), doc(5, "x", 1, 1)},
         "5:1"},
        {"page mode: the stored page replaces its entry",
         true,
         {doc(3, "c", 1), doc(3, "c", 2), doc(3, "c", 3)},
         {doc(3, "c", 2)},
         "3.1:0 3.2:2 3.3:0"},
        {"page mode: another date removes the whole run",
         true,
         {doc(3, "c", 1), doc(3, "c", 2), doc(4, "d", 1)},
         {doc(3, "z", 1)},
         "4.1:0 3.1:1"},
    };
    for (const Case& c : cases) {
        // A copy is taken because the rows are const and mergeStored rewrites the list it is
        // given.
        std::vector<ScnDocInfo> list = c.scanner;
        mergeStored(list, c.stored, c.pageMode);
        EXPECT_EQ(summary(list, c.pageMode), c.merged) << c.what;
    }
    // Page mode: pages marked deleted take no part.
    std::vector<ScnDocInfo> list;
    ScnDocInfo deleted = doc(6, "e", 1);
    deleted.bDeleted = 1;
    // Of the two stored pages of document 6 only page 2 is listed, and its TotalPage is expected
    // to be 1, counting just the page that took part.
    mergeStored(list, {deleted, doc(6, "e", 2)}, true);
    EXPECT_EQ(summary(list, true), "6.2:1");
    EXPECT_EQ(list[0].TotalPage, 1);
}

} // namespace
