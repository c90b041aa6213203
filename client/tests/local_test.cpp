// The local inquiries on hand-made mailbox files, and the local deletion.
#include <filesystem>
#include <fstream>

#include "fixture.h"

namespace fs = std::filesystem;

namespace
{

using boxtest::Client;

class Local : public Client
{
  protected:
    void SetUp() override
    {
        Client::SetUp();
        dev_ = boxtest::scanner(11, "one", "Sim Office");
        script().devices = {dev_};
        id_ = boxtest::idOf(dev_);
        script().boxFile = boxtest::sandbox() + "/store/QV03-0a4d000b001";
        fs::remove(script().boxFile);
    }
    void writeBox(const std::vector<ScnDocInfo>& records, size_t extra = 0)
    {
        // Writes the records back to back as raw ScnDocInfo images, then extra zero octets that
        // form a partial record. Opening the stream truncates any earlier file.
        std::ofstream out(script().boxFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(records.data()),
                  static_cast<std::streamsize>(records.size() * sizeof(ScnDocInfo)));
        out << std::string(extra, '\0');
    }
    ScnRequest dev_{};
    MbxDeviceId id_{};
};

TEST_F(Local, InquiriesReadTheMailboxFile)
{
    using boxtest::document;
    struct Case {
        const char* what;
        std::vector<ScnDocInfo> records;
        size_t extra; // octets of a partial record at the end
        int32_t doc, page;
        int32_t inqResult, inqFlag, existResult, existFlag;
    };
    // Columns: what, records, extra, doc and page, then the result and flag of MbxInqLocal and of
    // MbxIsExistLocalPage; page 0 asks about the document. In these rows MbxIsExistLocalPage
    // matches the exact page even when it is marked deleted. MbxInqLocal skips deleted pages and,
    // for page 0, accepts any page left. A partial record ends the scan with 15 only when no match
    // came before it.
    const Case cases[] = {
        {"no mailbox file", {}, 0, 1, 0, 0, 0, 0, 0},
        {"page 2 deleted, page 2 asked", {document(1, 1), document(1, 2, 1)}, 0, 1, 2, 0, 0, 0, 1},
        {"page 2 deleted, page 1 asked", {document(1, 1), document(1, 2, 1)}, 0, 1, 1, 0, 1, 0, 1},
        {"page 1 deleted, document asked", {document(1, 1, 1), document(1, 2)}, 0, 1, 0, 0, 1, 0, 0},
        {"other documents only", {document(2, 1), document(3, 1)}, 0, 1, 1, 0, 0, 0, 0},
        {"partial record after a match", {document(1, 1)}, 100, 1, 1, 0, 1, 0, 1},
        {"partial record before a match", {document(2, 1)}, 100, 1, 1, 15, 0, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A row with no records and no extra means no file at all, so that row removes the file
        // instead of writing an empty one.
        if (c.records.empty() && c.extra == 0)
            fs::remove(script().boxFile);
        else
            writeBox(c.records, c.extra);
        // Starting the flag at -1 shows that each call writes it, even when it reports nothing
        // found.
        int32_t flag = -1;
        EXPECT_EQ(MbxInqLocal(&flag, &id_, 1, c.doc, c.page), c.inqResult);
        EXPECT_EQ(flag, c.inqFlag);
        flag = -1;
        EXPECT_EQ(MbxIsExistLocalPage(&flag, &id_, 1, c.doc, c.page), c.existResult);
        EXPECT_EQ(flag, c.existFlag);
    }
    // The existence inquiry needs no reachable scanner; the other resolves the device.
    writeBox({document(1, 1)});
    const int lookups = calls("ScnOverRouter");
    script().devices.clear();
    // Ending and reinitialising the library drops its device cache, so the devices cleared from
    // the script are no longer known to it.
    MbxEnd();
    ASSERT_EQ(MbxInitialize((boxtest::sandbox() + "/store").c_str()), 0);
    int32_t flag = -1;
    // MbxIsExistLocalPage reads the file without the device and still finds page 1.
    EXPECT_EQ(MbxIsExistLocalPage(&flag, &id_, 1, 1, 1), 0);
    EXPECT_EQ(flag, 1);
    // MbxInqLocal has to resolve the device: it makes one ScnOverRouter lookup, finds nothing, and
    // returns 3.
    EXPECT_EQ(MbxInqLocal(&flag, &id_, 1, 1, 1), 3);
    EXPECT_EQ(calls("ScnOverRouter"), lookups + 1);
}

TEST_F(Local, ADirectoryInPlaceOfTheFileIsAnError)
{
    // A directory at the mailbox path cannot be read as records: the call returns 15 and clears
    // the flag to 0.
    fs::create_directories(script().boxFile);
    int32_t flag = -1;
    EXPECT_EQ(MbxIsExistLocalPage(&flag, &id_, 1, 1, 1), 15);
    EXPECT_EQ(flag, 0);
    fs::remove(script().boxFile);
}

TEST_F(Local, DelLocalRemovesOnlyADocumentItCanFind)
{
    // Neither on the scanner nor, page by page, in the mailbox file: 5, the store untouched.
    ASSERT_EQ(MbxSetOption(MBX_OPT_PAGE_BY_PAGE, 1), 0);
    writeBox({boxtest::document(4, 1)});
    EXPECT_EQ(MbxDelLocal(&id_, 1, 7), 5);
    EXPECT_EQ(calls("ScnDiskDeleteDoc"), 0);
    // Page by page, a document the scanner no longer lists is found in the mailbox file.
    EXPECT_EQ(MbxDelLocal(&id_, 1, 4), 0);
    EXPECT_EQ(calls("ScnDiskDeleteDoc"), 1);
    const ScnRequest& seen = script().lastRequest["ScnDiskDeleteDoc"];
    // The delete names document 4 with bUnRead 1, and pageByPage carries the option set above.
    EXPECT_EQ(seen.doc.DocId, 4);
    EXPECT_EQ(seen.doc.bUnRead, 1);
    EXPECT_EQ(seen.pageByPage, 1);
    script().diskDeleteDoc = SCN_E_DISK;
    // A failing store deletion maps SCN_E_DISK to 2.
    EXPECT_EQ(MbxDelLocal(&id_, 1, 4), 2);
}

} // namespace
