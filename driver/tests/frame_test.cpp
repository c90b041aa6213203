// The driver frame's handling of what the lookup client library reports, with the session's
// transport scripted: lookup error messages, close notices, short replies and a cancel that meets
// the last chunk of a page.  These are faults that a real lookup service cannot be made to produce
// on demand; the exchanges themselves are tested end to end on the test network.
#include <gtest/gtest.h>

#include "trace.h"
#include <lookupclient.h>
#include <msgcodec.h>
#include <msgtypes.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver.h"
#include "scripted_session.h"
#include "store.h"

using namespace scandrv;

namespace
{

std::vector<int32_t> gSentTags; // application tag numbers of the messages the driver sent
std::function<void()> gOnSend;  // runs as each message is sent

int32_t scriptedTransfer(uint32_t, const uint8_t* data, uint32_t length)
{
    int32_t error = 0, requestId = 0;
    gSentTags.push_back(slmGetTag(&error, &requestId, data, length));
    if (gOnSend)
        gOnSend();
    return 0;
}

class Frame : public testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/scandrv-frame-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_EQ(ScnInitialize(folder_.c_str()), 0);
        drivertest::scriptTransport(scriptedTransfer);
        gSentTags.clear();
        gOnSend = nullptr;
        drivertest::beginScriptedExchange(nullptr);
    }
    void TearDown() override
    {
        gOnSend = nullptr;
        driver().sessionId = 0;
        driver().current = nullptr;
        std::filesystem::remove_all(folder_);
    }
    std::string folder_;
};

// The encoding of a data chunk (message 57) of request 1.
std::vector<uint8_t> dataChunk(bool first, bool last, bool lastOfReply, const std::string& octets)
{
    AsnOctetString chunk{};
    chunk.octets = reinterpret_cast<const uint8_t*>(octets.data());
    chunk.count = static_cast<uint32_t>(octets.size());
    MsgData m{1, first, last, lastOfReply, &chunk, 0};
    AsnOutput out{};
    EXPECT_EQ(encode(&m, &out, 57), 1);
    std::vector<uint8_t> bytes(out.data, out.data + out.written);
    slmFreeBuffer(out.data);
    return bytes;
}

TEST_F(Frame, LookupErrorMessages)
{
    struct Case {
        const char* what;
        uint32_t pendingBefore;
        uintptr_t type;
        intptr_t immediate;
        uint32_t pendingAfter;
        int32_t result;
        bool stops;
    };
    const Case cases[] = {
        {"type 0 with nothing pending", 0, 0, 0, 0, 0, false},
        {"type 5 is recorded when nothing is pending", 0, 5, 0, 5, 0, false},
        {"type 5 does not replace a pending error", 3, 5, 0, 3, 0, false},
        {"type 1 at once", 0, 1, 1, 0, SCN_E_MEMORY, true},
        {"type 6 at once", 3, 6, 1, 0, SCN_E_LOAD, true},
        {"type 1 kept for later", 3, 1, 0, 1, 0, false},
        {"type 3 recorded", 5, 3, 0, 3, 0, false},
        {"type 9 not over a pending 1", 1, 9, 0, 1, 0, false},
        {"type 8 outside service mode only clears the initialised state", 0, 8, 0, 0, 0, false},
        {"types above 9 are ignored", 4, 10, 1, 4, 0, false},
    };
    for (const Case& c : cases) {
        Driver& d = driver();
        d.pendingError = c.pendingBefore;
        d.lastResult = 0;
        d.stopPump = false;
        d.initialised = true;
        MainWndProc(d.window, SCN_MSG_LOOKUP_ERROR, c.type, c.immediate);
        EXPECT_EQ(d.pendingError, c.pendingAfter) << c.what;
        EXPECT_EQ(d.lastResult, c.result) << c.what;
        EXPECT_EQ(d.stopPump, c.stops) << c.what;
        if (c.type == 8) {
            EXPECT_FALSE(d.initialised) << c.what;
        }
    }
    for (uint32_t type = 0; type <= 10; ++type) {
        static constexpr int32_t kMapped[] = {0,
                                              SCN_E_MEMORY,
                                              SCN_E_NET_SETTINGS,
                                              SCN_E_NETWORK,
                                              SCN_E_CONNECTION,
                                              SCN_E_TRANSMISSION,
                                              SCN_E_LOAD,
                                              SCN_E_PORT_IN_USE,
                                              SCN_E_NOT_STARTED,
                                              SCN_E_NO_SCANNER,
                                              0};
        EXPECT_EQ(mapLookupError(type), kMapped[type]) << type;
    }
}

TEST_F(Frame, AnImmediateLookupErrorEndsTheWaitAtOnce)
{
    Driver& d = driver();
    pfPostMessage(d.window, SCN_MSG_LOOKUP_ERROR, 1, 1);
    MsgContinue m{nextRequestId(), 0};
    EXPECT_EQ(sendRequest(&m, 58, m.requestId, 11002), SCN_E_MEMORY);
}

TEST_F(Frame, CloseNoticesEndTheWaitOfTheirSession)
{
    struct Case {
        const char* what;
        uint32_t session;
        uint16_t reason;
        bool pending;
        int32_t result;
    };
    const Case cases[] = {
        {"broken", 1, 1, true, SCN_E_CONNECTION},
        {"closed cleanly while a reply is awaited", 1, 0, true, SCN_E_CONNECTION},
        {"closed cleanly with nothing awaited", 1, 0, false, 0},
        {"another session, closed cleanly", 2, 0, false, 0},
    };
    for (const Case& c : cases) {
        Driver& d = driver();
        d.lastResult = 0;
        d.stopPump = false;
        clearRequests();
        if (c.pending)
            addRequest(7, 11002, c.session);
        myCBCloseSvc(c.session, c.reason);
        PfMessage msg;
        ASSERT_EQ(pfPeekMessage(&msg, d.window, SCN_MSG_CLOSE, SCN_MSG_CLOSE, 1), 1) << c.what;
        pfDispatchMessage(&msg);
        EXPECT_EQ(d.lastResult, c.result) << c.what;
        EXPECT_EQ(d.stopPump, c.result != 0) << c.what;
        EXPECT_EQ(expectedReplyType(7), 0) << c.what << ": the session's requests are freed";
    }
}

TEST_F(Frame, RepliesShorterThanThreeOctetsAreDropped)
{
    addRequest(1, 11002, 1);
    const uint8_t shortReply[] = {0x60, 0x00};
    dispatchReply(shortReply, sizeof shortReply);
    EXPECT_EQ(driver().lastResult, 0);
    EXPECT_FALSE(driver().replyHandled);
    EXPECT_EQ(expectedReplyType(1), 11002);
    EXPECT_TRUE(gSentTags.empty());
}

// A cancel that meets the last chunk of the reply keeps it as the document's last page, finishes
// the exchange normally and then reports the cancel.
TEST_F(Frame, ACancelMeetingTheLastChunkKeepsIt)
{
    ScnRequest req = drivertest::scriptedRequest(5, 2, 2);
    ASSERT_NE(req.doc.szFileNameBase[0], '\0');
    Driver& d = driver();
    d.current = &req;
    addRequest(1, 11000, 1);

    ScnCancel();
    const std::vector<uint8_t> last = dataChunk(true, true, true, "the last page");
    dispatchReply(last.data(), static_cast<uint32_t>(last.size()));
    EXPECT_EQ(d.lastResult, SCN_CANCELLED);
    EXPECT_TRUE(d.replyHandled);
    EXPECT_TRUE(d.documentComplete);
    EXPECT_EQ(gSentTags, std::vector<int32_t>{0}) << "the exchange ends with a finish, not an abort";
    EXPECT_EQ(req.doc.CurrentPage, 2);
    EXPECT_TRUE(std::filesystem::exists(store::pageFileName(folder_.c_str(), req, 2)));

    // A cancel before a chunk that is not the last aborts with its code.
    d.replyHandled = false;
    gSentTags.clear();
    addRequest(1, 11000, 1);
    ScnCancel();
    const std::vector<uint8_t> middle = dataChunk(true, true, false, "a page");
    dispatchReply(middle.data(), static_cast<uint32_t>(middle.size()));
    EXPECT_EQ(gSentTags, std::vector<int32_t>{1});
    EXPECT_EQ(d.lastResult, SCN_CANCELLED);
}

// A chunk that does not end its reply is answered with the continue before it is stored; a chunk
// that cannot be stored then ends the exchange with an abort, and a lookup error that the continue
// brought ends it without storing the chunk.
TEST_F(Frame, TheContinueGoesOutBeforeTheChunkIsStored)
{
    MsgContinue probe{1, 0};
    AsnOutput encoded{};
    ASSERT_EQ(encode(&probe, &encoded, 58), 1);
    int32_t error = 0, requestId = 0;
    const int32_t continueTag = slmGetTag(&error, &requestId, encoded.data, encoded.written);
    slmFreeBuffer(encoded.data);
    constexpr int32_t kAbortTag = 1;

    struct Case {
        const char* what;
        bool pageFileBlocked;   // a folder where the page file goes
        bool lookupErrorOnSend; // the lookup client library reports running out of memory
        int32_t result;
        std::vector<int32_t> sent;
        bool stored;
    };
    const Case cases[] = {
        {"stored", false, false, 0, {continueTag}, true},
        {"the page file cannot be written", true, false, SCN_E_DISK, {continueTag, kAbortTag}, false},
        {"a lookup error with the continue", false, true, SCN_E_MEMORY, {continueTag}, false},
    };
    for (const Case& c : cases) {
        ScnRequest req = drivertest::scriptedRequest(5, 2, 1);
        drivertest::beginScriptedExchange(&req);
        Driver& d = driver();
        addRequest(1, 11000, 1);
        gSentTags.clear();
        const std::string page = store::pageFileName(folder_.c_str(), req, 1);
        std::filesystem::remove_all(page);
        if (c.pageFileBlocked)
            std::filesystem::create_directory(page);
        bool storedBeforeSend = false;
        gOnSend = [&] {
            storedBeforeSend = storedBeforeSend || std::filesystem::is_regular_file(page);
            if (c.lookupErrorOnSend)
                pfPostMessage(d.window, SCN_MSG_LOOKUP_ERROR, 1, 1);
        };
        const std::vector<uint8_t> chunk = dataChunk(true, true, false, "page 1 of 2");
        dispatchReply(chunk.data(), static_cast<uint32_t>(chunk.size()));
        gOnSend = nullptr;
        EXPECT_EQ(d.lastResult, c.result) << c.what;
        EXPECT_EQ(gSentTags, c.sent) << c.what;
        EXPECT_FALSE(storedBeforeSend) << c.what;
        EXPECT_EQ(std::filesystem::is_regular_file(page), c.stored) << c.what;
        std::filesystem::remove_all(page);
        clearRequests();
    }
}

} // namespace

// The trace's reading of message octets: fields in order, long or binary octet strings as their
// lengths, and anything broken said to be so without reading beyond the octets.
TEST(Trace, MessagesReadAsTheirFieldsAndBrokenOnesSaySo)
{
    // [APPLICATION 102] { 7, [0] true, [1] false, [2] false, [3] <100 octets of page data> }
    std::vector<uint8_t> data = {0x7F, 0x66, 0x00, 0x02, 0x01, 0x07, 0xA0, 0x03, 0x01, 0x01, 0xFF, //
                                 0xA1, 0x03, 0x01, 0x01, 0x00, 0xA2, 0x03, 0x01, 0x01, 0x00, 0xA3,
                                 0x66, 0x04, 0x64};
    data.resize(data.size() + 100, 0x5A);
    data.erase(data.begin() + 2); // the length octet goes where the placeholder was
    data.insert(data.begin() + 2, static_cast<uint8_t>(data.size() - 2));
    EXPECT_EQ(
        scandrv::trace::describe(data.data(), data.size()),
        "#57 Data (tag 102) [APPLICATION 102] {7, [0] {true}, [1] {false}, [2] {false}, [3] {<100 octets>}}");
    const uint8_t text[] = {0x60, 0x09, 0x02, 0x01, 0x03, 0x04, 0x04, 'A', 'B', 'C', 'D'};
    EXPECT_EQ(scandrv::trace::describe(text, sizeof text),
              "#52 Acknowledge (tag 0) [APPLICATION 0] {3, \"ABCD\"}");
    // Cut anywhere, the reading stops at the end and says the message is malformed.
    for (size_t n = 0; n < data.size(); n += 7)
        EXPECT_NE(scandrv::trace::describe(data.data(), n).find("malformed"), std::string::npos) << n;
    const uint8_t hugeLength[] = {0x60, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x02};
    EXPECT_NE(scandrv::trace::describe(hugeLength, sizeof hugeLength).find("malformed"), std::string::npos);
}
