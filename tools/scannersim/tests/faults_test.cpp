// The configured faults: each switch does what it says and nothing else.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace scannersim::test
{
namespace
{

class Faults : public ::testing::Test
{
  protected:
    ScannerConfig config(const FaultConfig& faults)
    {
        ScannerConfig c;
        c.product = "Model 7";
        c.functionalUnit = 7;
        c.chunkSize = 4;
        c.listEntriesPerChunk = 1;
        for (int32_t n : {1, 2, 3}) {
            MailboxConfig m;
            m.number = n;
            c.mailboxes.push_back(m);
        }
        c.mailboxes[0].documents.push_back(makeDocument(dir.path(), 5, {8, 8}));
        c.faults = faults;
        return c;
    }

    std::unique_ptr<EnginePc> start(const FaultConfig& faults, DocumentConfig* tweak = nullptr)
    {
        ScannerConfig c = config(faults);
        if (tweak != nullptr)
            c.mailboxes[0].documents[0] = *tweak;
        auto pc = std::make_unique<EnginePc>(std::move(c), dir.path() / "log.jsonl");
        EXPECT_EQ(pc->open("").code, OpenCode::Opened);
        return pc;
    }

    TempDir dir;
};

TEST_F(Faults, DelayAppliesToTheNamedOperationFromTheNamedChunk)
{
    FaultConfig f;
    f.delay = std::chrono::milliseconds(130000);
    f.delayOperation = Operation::Retrieve;
    f.delayFromChunk = 2;
    auto pc = start(f);
    EXPECT_EQ(only(pc->send(pctest::listMailboxes(1))).out.delay.count(), 0);
    pc->send(pctest::abortMsg(1, 1));
    std::vector<long long> delays;
    auto replies = pc->send(pctest::retrieve(2, 1, 5));
    for (int i = 0; i < 5; ++i) { // header, 2 chunks, header, first chunk of page 2
        delays.push_back(only(replies).out.delay.count());
        replies = pc->send(pctest::continueMsg(2));
    }
    EXPECT_EQ(delays, (std::vector<long long>{0, 0, 0, 130000, 130000}));
    const auto lines = pc->logLines();
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) { return l.find(R"("delay_ms":130000)") != std::string::npos; }),
              3);
}

TEST_F(Faults, DropAndCloseEndTheSessionAfterTheNthChunk)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "drop");
        FaultConfig f;
        (close ? f.closeAfterChunks : f.dropAfterChunks) = 2;
        f.closeReason = 9;
        auto pc = start(f);
        ASSERT_EQ(only(pc->send(pctest::listMailboxes(1))).number, MSG_DATA);
        const auto replies = pc->send(pctest::continueMsg(1));
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0].number, MSG_DATA);
        EXPECT_EQ(replies[1].out.kind, close ? Outgoing::Kind::Close : Outgoing::Kind::Drop);
        if (close) {
            EXPECT_EQ(replies[1].out.reason, 9);
        }
        EXPECT_EQ(pc->protocol().sessionCount(), 0u);
        EXPECT_TRUE(pc->send(pctest::continueMsg(1)).empty());
        EXPECT_NE(pc->lastLog().find(R"("reason":"no such session")"), std::string::npos);
    }
}

TEST_F(Faults, WrongRequestIdAndUndecodableReplyHitOnlyTheirOperation)
{
    FaultConfig f;
    f.wrongRequestId = Operation::Parameters;
    f.undecodableReply = Operation::Delete;
    auto pc = start(f);
    EXPECT_EQ(only(pc->send(pctest::setBlockSize(8))).requestId, 9);
    EXPECT_EQ(only(pc->send(pctest::listMailboxes(10))).requestId, 10);
    pc->send(pctest::abortMsg(10, 1));
    const Reply& cut = only(pc->send(pctest::deleteDocument(11, 1, 5)));
    EXPECT_EQ(cut.out.bytes.at(0), 0x60) << "the kind of the reply stays readable";
    EXPECT_FALSE(cut.message.ok());
    EXPECT_NE(pc->lastLog().find(R"("fault":"undecodable")"), std::string::npos);
}

TEST_F(Faults, ErrorReplyAnswersTheNamedOperationWithItsCode)
{
    FaultConfig f;
    f.errorOperation = Operation::ListMailboxes;
    f.errorCode = 4;
    auto pc = start(f);
    const Reply& r = only(pc->send(pctest::listMailboxes(3)));
    ASSERT_EQ(r.number, MSG_ERROR);
    EXPECT_EQ(r.message.as<MsgError>()->errorCode, 4);
    EXPECT_EQ(only(pc->send(pctest::setBlockSize(4))).number, MSG_ACKNOWLEDGE);
}

TEST_F(Faults, DefectiveDocumentSendsErrorOneAfterItsGoodPages)
{
    for (const int after : {0, 1}) {
        SCOPED_TRACE(after);
        DocumentConfig d = makeDocument(dir.path(), 5, {8, 8});
        d.defectiveAfterPages = after;
        auto pc = start({}, &d);
        auto replies = pc->send(pctest::retrieve(2, 1, 5));
        int pagesSeen = 0;
        while (only(replies).number != MSG_ERROR) {
            const auto* data =
                only(replies).number == MSG_DATA ? only(replies).message.as<MsgData>() : nullptr;
            if (data != nullptr && data->lastOfPage) {
                ++pagesSeen;
                EXPECT_FALSE(data->lastOfReply);
            }
            replies = pc->send(pctest::continueMsg(2));
        }
        EXPECT_EQ(pagesSeen, after);
        EXPECT_EQ(only(replies).message.as<MsgError>()->errorCode, 1);
        EXPECT_EQ(only(pc->send(pctest::setBlockSize(3))).number, MSG_ACKNOWLEDGE)
            << "the exchange has ended";
    }
}

TEST_F(Faults, PageThatBreaksOffEndsEarlyAndTheNextPageFollows)
{
    DocumentConfig d = makeDocument(dir.path(), 5, {8, 8});
    d.breakPage = 1;
    d.breakAfter = 6;
    auto pc = start({}, &d);
    auto replies = pc->send(pctest::retrieve(2, 1, 5));
    std::vector<std::size_t> page1;
    int headers = 0;
    for (;;) {
        const Reply& r = only(replies);
        if (r.number == MSG_PAGE_HEADER) {
            ++headers;
        } else {
            const auto* data = r.message.as<MsgData>();
            if (headers == 1)
                page1.push_back(data->chunk->count);
            if (data->lastOfReply)
                break;
        }
        replies = pc->send(pctest::continueMsg(2));
    }
    EXPECT_EQ(page1, (std::vector<std::size_t>{4, 2}));
    EXPECT_EQ(headers, 2);
}

} // namespace
} // namespace scannersim::test
