// The listing calls over the stand-in driver: the filtered device list, names cut to their fields,
// the document name rule, the date texts, and the document cache with its one refetch.
#include "fixture.h"

namespace
{

using boxtest::Client;

TEST_F(Client, DeviceListDropsUnsupportedTypesAndShrinksTheBlock)
{
    // Of these three, the listing drops "two" and keeps "three": the empty product name of "three"
    // cannot be judged until the device is asked, as the later MbxIsLocalNetworkDevice call shows.
    script().devices = {boxtest::scanner(11, "one", "Sim Office", 1, 3),
                        boxtest::scanner(12, "two", "Old Model", 0), boxtest::scanner(13, "three", "", 0)};
    script().devices[2].serviceHandle = 0; // known by address only, beyond a router
    PfMemory list = 0;
    int32_t count = 0;
    ASSERT_EQ(MbxDeviceList(&list, &count), 0);
    ASSERT_EQ(count, 2);
    // The returned block is cut down to exactly the kept entries, 2 × sizeof(MbxDeviceEntry), not
    // sized for the three devices found.
    ASSERT_EQ(pfGlobalSize(list), 2 * sizeof(MbxDeviceEntry));
    const auto entries = boxtest::take<MbxDeviceEntry>(list, count);
    EXPECT_STREQ(entries[0].deviceName, "one");
    EXPECT_STREQ(entries[0].productName, "Sim Office");
    EXPECT_EQ(entries[0].localNetwork, 1);
    EXPECT_EQ(entries[0].deviceType, 3);
    // Byte 4 of the id carries the number given to boxtest::scanner, here 11; the network tests
    // pick their scanner the same way.
    EXPECT_EQ(entries[0].id.bytes[4], 11);
    EXPECT_STREQ(entries[1].deviceName, "three");
    EXPECT_EQ(entries[1].localNetwork, 0);

    // The search took the options and the hosts file; the list is now the device cache.
    const ScnRequest& seen = script().lastRequest["ScnVantList"];
    // lastRequest keeps, under each driver call name, the last ScnRequest the scripted driver saw.
    EXPECT_EQ(seen.searchLocal, 1);
    EXPECT_EQ(seen.resolveNames, 0);
    char name[16];
    const MbxDeviceId one = entries[0].id;
    // Answered from the device cache the listing filled, so no ScnOverRouter lookup is made.
    EXPECT_EQ(MbxGetDeviceName(&one, name, sizeof name), 0);
    EXPECT_STREQ(name, "one");
    EXPECT_EQ(calls("ScnOverRouter"), 0);
    // An entry with an empty product name is completed from the device on first use.
    const MbxDeviceId three = entries[1].id;
    int32_t local = -1;
    // The empty product name makes this first use fetch the record with one ScnOverRouter call;
    // the completed record then fails the same support check that dropped "two", giving 3.
    EXPECT_EQ(MbxIsLocalNetworkDevice(&three, &local), 3) << "completed, then found unsupported";
    EXPECT_EQ(calls("ScnOverRouter"), 1);
    // "two" never entered the listing's cache, so its id is built from the script; asked for its
    // type, it also answers 3.
    const MbxDeviceId two = boxtest::idOf(script().devices[1]);
    EXPECT_EQ(MbxGetDeviceType(&two, &local), 3);

    // Nothing kept, or nothing found: no block.
    script().devices = {boxtest::scanner(12, "two", "Old Model", 0)};
    // With only an unsupported device, and then with none at all, the call still succeeds but
    // hands back a null block and a count of 0, so callers must not lock it.
    ASSERT_EQ(MbxDeviceList(&list, &count), 0);
    EXPECT_EQ(list, 0u);
    EXPECT_EQ(count, 0);
    script().devices.clear();
    ASSERT_EQ(MbxDeviceList(&list, &count), 0);
    EXPECT_EQ(list, 0u);
}

TEST_F(Client, TextsGoOutOnlyWhenTheyFitTheCallersBuffer)
{
    const ScnRequest dev = boxtest::scanner(11, "four", "Sim Office");
    script().devices = {dev};
    const MbxDeviceId id = boxtest::idOf(dev);
    char text[16];
    std::memset(text, 'x', sizeof text);
    // "four" is four characters: a size of 4 leaves no room for the terminator, so the call fails
    // with 71 and writes nothing, and 5 is the least size that succeeds. In the same way "Sim
    // Office" needs 11.
    EXPECT_EQ(MbxGetDeviceName(&id, text, 4), 71);
    EXPECT_EQ(text[0], 'x') << "the buffer stays untouched";
    EXPECT_EQ(MbxGetDeviceName(&id, text, 5), 0);
    EXPECT_STREQ(text, "four");
    EXPECT_EQ(MbxGetProductName(&id, text, 10), 71);
    EXPECT_EQ(MbxGetProductName(&id, text, 11), 0);
    EXPECT_STREQ(text, "Sim Office");

    // Dates: the date text, and the extended form with seconds.
    ScnDocInfo withSeconds = boxtest::document(1);
    // The date text is 16 characters. The extended form appends ":" and the two-character suffix,
    // 19 characters in all, and uses ":00" when the suffix is empty.
    std::snprintf(withSeconds.szDocDate, sizeof withSeconds.szDocDate, "2024/05/06 07:08");
    std::snprintf(withSeconds.dateSuffix, sizeof withSeconds.dateSuffix, "09");
    ScnDocInfo without = withSeconds;
    without.DocId = 2;
    without.dateSuffix[0] = '\0';
    script().docs = {withSeconds, without};
    struct Case {
        bool extended;
        int32_t doc, size, result;
        const char* text;
    };
    // Each row gives the form, the document, the buffer size, and the expected result and text. As
    // with names, a size equal to the text length fails with 71: 16 for the date, 19 for the
    // extended form.
    const Case cases[] = {
        {false, 1, 16, 71, nullptr}, // exactly as long as the text
        {false, 1, 17, 0, "2024/05/06 07:08"},
        {true, 1, 19, 71, nullptr},
        {true, 1, 20, 0, "2024/05/06 07:08:09"},
        {true, 2, 20, 0, "2024/05/06 07:08:00"},
        {false, 3, 64, 5, nullptr}, // not in the list
    };
    for (const Case& c : cases) {
        char out[64];
        // Filled with 'x' so that a failing call can be seen to leave the first byte untouched.
        std::memset(out, 'x', sizeof out);
        const int32_t r = c.extended ? MbxGetDocDateEx(&id, 1, c.doc, out, c.size)
                                     : MbxGetDocDate(&id, 1, c.doc, out, c.size);
        EXPECT_EQ(r, c.result) << c.extended << " " << c.doc << " " << c.size;
        if (c.text != nullptr) {
            EXPECT_STREQ(out, c.text);
        } else {
            EXPECT_EQ(out[0], 'x');
        }
    }
}

TEST_F(Client, ListsCarryTheirRecordsAndTheNamingRules)
{
    const ScnRequest dev = boxtest::scanner(11, "one", "Sim Office");
    script().devices = {dev};
    const MbxDeviceId id = boxtest::idOf(dev);

    ScnBoxEntry longName{};
    // With no terminator in the field, the library has to cut the name itself: it comes out 63
    // characters long and terminated.
    std::memset(longName.name, 'n', sizeof longName.name); // no terminator in the field
    longName.number = 12;
    ScnBoxEntry shortName{};
    std::snprintf(shortName.name, sizeof shortName.name, "Intake");
    shortName.number = 3;
    script().boxes = {longName, shortName};
    PfMemory list = 0;
    int32_t count = 0;
    ASSERT_EQ(MbxBoxList(&id, &list, &count), 0);
    const auto boxes = boxtest::take<MbxBoxEntry>(list, count);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(std::strlen(boxes[0].name), 63u);
    EXPECT_EQ(boxes[0].number, 12);
    EXPECT_STREQ(boxes[1].name, "Intake");
    // A failing box list maps SCN_E_MAILBOX to 4 and resets both outputs to null and 0.
    script().boxList = SCN_E_MAILBOX;
    EXPECT_EQ(MbxBoxList(&id, &list, &count), 4);
    EXPECT_EQ(list, 0u);
    EXPECT_EQ(count, 0);

    struct Case {
        int32_t docType, imageType;
        const char* comment;
        const char* name;
        int32_t compression;
    };
    // Rows give DocType, ImageType, comment, expected name and expected compression. In these rows
    // the prefix is stripped only where DocType is 3 and the prefix has the "%CL123-456%" shape.
    // Without the closing "%", with DocType 1, or with the hyphen elsewhere, the comment is kept
    // whole, and a bare prefix leaves an empty name. The compression follows ImageType row by row,
    // with 9 giving -1.
    const Case cases[] = {
        {3, 0, "%CL123-456%Invoice", "Invoice", 3},
        {3, 1, "%CL123-456Invoice", "%CL123-456Invoice", 2},
        {1, 4, "%CL123-456%Invoice", "%CL123-456%Invoice", 1},
        {3, 5, "%CL123-456%", "", 0},
        {3, 6, "%CL12-3456%Memo", "%CL12-3456%Memo", 4},
        {2, 9, "", "", -1},
    };
    std::vector<ScnDocInfo> docs;
    for (const Case& c : cases) {
        // Document ids run 1, 2, … in row order, which the check loop relies on.
        ScnDocInfo d = boxtest::document(static_cast<int32_t>(docs.size()) + 1);
        d.DocType = c.docType;
        d.ImageType = c.imageType;
        d.PaperSize = 4;
        std::snprintf(d.szComment, sizeof d.szComment, "%s", c.comment);
        std::snprintf(d.szTargetName, sizeof d.szTargetName, "0301234567");
        docs.push_back(d);
    }
    script().docs = docs;
    ASSERT_EQ(MbxDocList(&id, 3, &list, &count), 0);
    const auto entries = boxtest::take<MbxDocEntry>(list, count);
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_STREQ(entries[i].name, cases[i].name) << i;
        EXPECT_EQ(entries[i].compression, cases[i].compression) << i;
        EXPECT_EQ(entries[i].docId, static_cast<int32_t>(i) + 1);
        EXPECT_STREQ(entries[i].otherParty, "0301234567");
        EXPECT_EQ(entries[i].paperSize, 4);
    }
    // The box number reaches the driver as decimal text.
    EXPECT_STREQ(script().lastRequest["ScnDocList"].boxNumberText, "3");
}

TEST_F(Client, TheDocumentCacheServesItsListAndRefetchesAMissExactlyOnce)
{
    const ScnRequest dev = boxtest::scanner(11, "one", "Sim Office");
    script().devices = {dev};
    const MbxDeviceId id = boxtest::idOf(dev);
    script().docs = {boxtest::document(1), boxtest::document(2)};
    PfMemory list = 0;
    int32_t count = 0;
    // This first listing fills the document cache for this device and mailbox 1 with documents 1
    // and 2.
    ASSERT_EQ(MbxDocList(&id, 1, &list, &count), 0);
    boxtest::take<MbxDocEntry>(list, count);
    ASSERT_EQ(calls("ScnDocList"), 1);

    char date[64];
    // Document 2 is in the cached list, so no new ScnDocList call is made.
    EXPECT_EQ(MbxGetDocDate(&id, 1, 2, date, sizeof date), 0);
    EXPECT_EQ(calls("ScnDocList"), 1) << "served from the cache";
    // Document 9 misses the cache. The library fetches the list once more, still finds nothing,
    // and reports 5 without trying again.
    EXPECT_EQ(MbxGetDocDate(&id, 1, 9, date, sizeof date), 5);
    EXPECT_EQ(calls("ScnDocList"), 2) << "a miss refetches once";
    script().docs.push_back(boxtest::document(9));
    // The refetched list still lacked document 9, so this lookup misses again; the third fetch now
    // holds it.
    EXPECT_EQ(MbxGetDocDate(&id, 1, 9, date, sizeof date), 0);
    EXPECT_EQ(calls("ScnDocList"), 3);
    // Another mailbox is another key.
    EXPECT_EQ(MbxGetDocDate(&id, 2, 9, date, sizeof date), 0);
    EXPECT_EQ(calls("ScnDocList"), 4);
    // A failing list clears the cache and reports the driver's result.
    script().docList = SCN_E_PASSWORD;
    // The deletion looks the document up through the list first; the failing fetch yields 9, and
    // the driver's delete is never reached.
    EXPECT_EQ(MbxDocDelete(&id, 1, 1), 9);
    EXPECT_EQ(calls("ScnDocDelete"), 0);
    script().docList = SCN_OK;
    EXPECT_EQ(MbxDocDelete(&id, 1, 1), 0);
    // Across the two deletions the list is fetched twice, from 4 to 6 calls; the second fetch
    // comes after the failure emptied the cache.
    EXPECT_EQ(calls("ScnDocList"), 6);
    const ScnRequest& deleted = script().lastRequest["ScnDocDelete"];
    // The delete request names the document with FixedPage and CurrentPage both set to 1.
    EXPECT_EQ(deleted.doc.DocId, 1);
    EXPECT_EQ(deleted.doc.FixedPage, 1);
    EXPECT_EQ(deleted.doc.CurrentPage, 1);
}

} // namespace
