// The rules of the driver that need no scanner.
#include "rules.h"

#include <algorithm>
#include <cstring>

namespace scandrv
{

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

struct Resolution {
    int32_t code;
    uint16_t x, y;
};
// clang-format off
constexpr Resolution kResolutions[] = {
    // code   x    y
    {0,     203,  98},
    {1,     203, 196},
    {2,     203, 391},
    {3,     406, 391},
    {4,     180, 180},
    {5,     200, 200},
    {6,     240, 240},
    {7,     300, 300},
    {8,     360, 360},
    {9,     400, 400},
    {10,    600, 600},
    {30,    200, 100},
    {31,    100, 100},
    {-10,   305, 293},
};
// clang-format on

} // namespace

// Each pass copies one run of digits, a one-digit run padded to two, and the single character that
// ends it; other non-digits before the next run are skipped. For example, "'5/3/24 9:07:30" gives
// the text "'05/03/24 09:07" and the suffix "30".
NormalisedDate normaliseDate(std::string_view date)
{
    NormalisedDate out;
    size_t i = 0;
    const bool apostrophe = !date.empty() && date[0] == '\'';
    if (apostrophe) {
        out.text = "'";
        i = 1;
    }
    int runs = 0;
    while (runs < 5) {
        while (i < date.size() && !isDigit(date[i]))
            ++i;
        if (i >= date.size())
            break;
        size_t start = i;
        while (i < date.size() && isDigit(date[i]))
            ++i;
        std::string_view run = date.substr(start, i - start);
        if (run.size() == 1)
            out.text += '0';
        out.text += run;
        ++runs;
        // The fifth run's ending character is consumed but not copied, so the suffix below starts
        // right after it.
        if (runs < 5 && i < date.size())
            out.text += date[i++];
        else if (runs == 5 && i < date.size())
            ++i; // the fifth run's ending character is not copied
    }
    if (out.text.size() > 63)
        out.text.resize(63);
    // Without a leading apostrophe the suffix is always "00". With one, it needs a fifth run, and
    // then the digits that follow: one digit gets a leading 0, two are copied, and any other count
    // leaves the suffix empty.
    if (!apostrophe) {
        out.suffix = "00";
        return out;
    }
    if (runs == 5) {
        size_t start = i;
        while (i < date.size() && isDigit(date[i]))
            ++i;
        const size_t n = i - start;
        if (n == 1)
            out.suffix = std::string("0") + date[start];
        else if (n == 2)
            out.suffix = std::string(date.substr(start, 2));
    }
    return out;
}

// The length is counted within the field, which need not be terminated; an empty number passes.
int32_t checkMailboxNumber(const ScnRequest& request)
{
    const size_t n = strnlen(request.boxNumberText, sizeof request.boxNumberText);
    if (n > 3)
        return SCN_E_MAILBOX;
    for (size_t i = 0; i < n; ++i)
        if (!isDigit(request.boxNumberText[i]))
            return SCN_E_MAILBOX;
    return 0;
}

int32_t checkPassword(const ScnRequest& request)
{
    const size_t n = strnlen(request.password, sizeof request.password);
    switch (request.passwordMethod) {
    case 3:
        return n > 20 ? SCN_E_PASSWORD : 0;
    case 2:
        if (n != 4)
            return SCN_E_PASSWORD;
        for (size_t i = 0; i < n; ++i)
            if (!isDigit(request.password[i]))
                return SCN_E_PASSWORD;
        return 0;
    case 1:
        // Method 1 refuses five characters or more, so at most four pass.
        return n >= 5 ? SCN_E_PASSWORD : 0;
    default:
        return 0;
    }
}

// Code 129 means not found except in replies of type 11002 or 11003; any code not listed, 0
// included, becomes SCN_E_OTHER.
int32_t mapScannerError(int32_t code, int32_t replyType)
{
    switch (code) {
    case 1:
        return SCN_E_DEFECTIVE;
    case 4:
        return SCN_E_BUSY;
    case 128:
        return SCN_E_MAILBOX;
    case 129:
        return replyType == 11002 || replyType == 11003 ? SCN_E_OTHER : SCN_E_NOT_FOUND;
    case 130:
        return SCN_E_PASSWORD;
    default:
        return SCN_E_OTHER;
    }
}

void mergeStored(std::vector<ScnDocInfo>& list, const std::vector<ScnDocInfo>& stored, bool pageMode)
{
    // Taken before anything is erased: stored duplicates are dropped only when the scanner listed
    // nothing at all.
    const bool scannerListEmpty = list.empty();
    // Stored records are gathered apart and inserted at the end, so the scanner's entries keep
    // their order. Only entries with bUnRead 0, the scanner's own, are ever matched.
    std::vector<ScnDocInfo> appended;
    for (ScnDocInfo local : stored) {
        // Page mode takes every stored page not marked deleted; otherwise one record per document,
        // that of page 1.
        if (pageMode ? local.bDeleted != 0 : local.CurrentPage != 1)
            continue;
        local.bUnRead = 1;
        if (pageMode)
            local.TotalPage = 1;
        bool replaced = false;
        if (!pageMode) {
            auto it = std::find_if(list.begin(), list.end(), [&](const ScnDocInfo& e) {
                return e.DocId == local.DocId && e.bUnRead == 0;
            });
            if (it != list.end()) {
                // A stored record dated differently removes the scanner's entry and is still
                // appended below.
                if (std::strcmp(it->szDocDate, local.szDocDate) != 0) {
                    list.erase(it);
                } else {
                    local.bUnRead = 2;
                    *it = local;
                    replaced = true;
                }
            }
        } else {
            // The scan goes past entries of the same document with other page numbers until one
            // matches the page or the date differs.
            for (size_t i = 0; i < list.size(); ++i) {
                ScnDocInfo& e = list[i];
                if (e.DocId != local.DocId || e.bUnRead != 0)
                    continue;
                if (std::strcmp(e.szDocDate, local.szDocDate) != 0) {
                    // A different document under the same number: its whole run goes.
                    size_t end = i;
                    // The run ends at another DocId or a non-scanner entry. For example, DocIds 7,
                    // 7, 7, 9 lose their first three entries to a stored 7 with another date.
                    while (end < list.size() && list[end].DocId == local.DocId && list[end].bUnRead == 0)
                        ++end;
                    list.erase(list.begin() + static_cast<ptrdiff_t>(i),
                               list.begin() + static_cast<ptrdiff_t>(end));
                    break;
                }
                if (e.FixedPage == local.FixedPage) {
                    local.bUnRead = 2;
                    e = local;
                    replaced = true;
                    break;
                }
            }
        }
        if (replaced)
            continue;
        if (scannerListEmpty) {
            bool twice = std::any_of(appended.begin(), appended.end(), [&](const ScnDocInfo& a) {
                return a.DocId == local.DocId && std::strcmp(a.szDocDate, local.szDocDate) == 0 &&
                       (!pageMode || a.FixedPage == local.FixedPage);
            });
            if (twice)
                continue;
        }
        appended.push_back(local);
    }
    list.insert(list.end(), appended.begin(), appended.end());
}

// A linear search of the table; code 30, for example, gives 200 x 100.
bool resolutionOf(int32_t code, uint16_t& x, uint16_t& y)
{
    for (const Resolution& r : kResolutions)
        if (r.code == code) {
            x = r.x;
            y = r.y;
            return true;
        }
    x = y = 0;
    return false;
}

// Only the positions of "%CL", '-' and '%' are checked, not the digits between them, so
// "%CL123-456%" and "%CLabc-def%" both match.
bool defectiveMarker(const ScnDocInfo& doc)
{
    const char* c = doc.szComment;
    return doc.DocType == 3 && strnlen(c, sizeof doc.szComment) >= 11 && std::strncmp(c, "%CL", 3) == 0 &&
           c[6] == '-' && c[10] == '%';
}

} // namespace scandrv
