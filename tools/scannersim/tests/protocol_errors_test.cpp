// Messages from the PC that a scanner refuses: they do not decode, their request id does not fit,
// they come out of sequence, or no scanner serves them.  Each is logged as rejected and, where the
// PC waits for an answer, answered with an error; none changes what the session can do next.
#include "engine_fixture.h"

#include <gtest/gtest.h>

namespace scannersim::test
{
namespace
{

Bytes bytes(std::initializer_list<int> list)
{
    Bytes b;
    for (int v : list)
        b.push_back(static_cast<uint8_t>(v));
    return b;
}

Bytes truncated(Bytes b, std::size_t keep)
{
    b.resize(keep);
    return b;
}

struct BadCase {
    const char* name;
    std::vector<Bytes> before; // sent first, replies ignored
    Bytes message;
    std::optional<int32_t> errorCode; // nothing: no answer at all
    int32_t replyId;
};

class ProtocolErrors : public ::testing::Test
{
  protected:
    ProtocolErrors() : pc(config(), dir.path() / "log.jsonl") {}

    ScannerConfig config()
    {
        ScannerConfig c;
        c.product = "Model 7";
        c.functionalUnit = 7;
        c.listEntriesPerChunk = 1;
        for (int32_t n : {1, 2}) {
            MailboxConfig m;
            m.number = n;
            c.mailboxes.push_back(m);
        }
        c.mailboxes[0].documents.push_back(makeDocument(dir.path(), 5, {8}));
        return c;
    }

    TempDir dir;
    EnginePc pc;
};

TEST_F(ProtocolErrors, EachBadMessageIsRefusedAndLogged)
{
    const Bytes list = pctest::listMailboxes(40);
    const BadCase cases[] = {
        {"empty data", {}, {}, 2, 0},
        {"not BER at all", {}, bytes({0xFF, 0xFF, 0xFF}), 2, 0},
        {"a universal SEQUENCE, no message", {}, bytes({0x30, 0x03, 0x02, 0x01, 0x05}), 2, 0},
        {"an application tag no message has",
         {},
         bytes({0x7F, 0x81, 0x00, 0x05, 0x30, 0x03, 0x02, 0x01, 0x05}),
         2,
         5},
        {"a request cut short", {}, truncated(list, list.size() - 1), 2, 0},
        {"a request with an extra octet",
         {},
         [] {
             Bytes b = pctest::listMailboxes(41);
             b.push_back(0);
             return b;
         }(),
         2,
         41},
        {"request id 0", {}, pctest::listMailboxes(0), 2, 0},
        {"a negative request id", {}, pctest::listMailboxes(-3), 2, -3},
        {"an operation other than 20", {}, pctest::listDocuments(42, 1, 21), 2, 42},
        {"a page header from the PC", {}, bytes({0x7F, 0x65, 0x05, 0x30, 0x03, 0x02, 0x01, 0x2B}), 2, 43},
        {"a continue without an exchange", {}, pctest::continueMsg(44), 2, 44},
        {"a continue with another request id", {pctest::listMailboxes(45)}, pctest::continueMsg(46), 2, 46},
        {"a continue after the last chunk", {pctest::listDocuments(47, 2)}, pctest::continueMsg(47), 2, 47},
        {"a finish without an exchange", {}, pctest::finish(48), std::nullopt, 0},
        {"a finish with another request id",
         {pctest::listMailboxes(49)},
         pctest::finish(50),
         std::nullopt,
         0},
        {"an abort without an exchange", {}, pctest::abortMsg(51, 1), std::nullopt, 0},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(pc.open("").code, OpenCode::Opened);
        for (const Bytes& b : c.before)
            pc.send(b);
        const auto replies = pc.send(c.message);
        const std::string line = c.errorCode ? pc.logLines().end()[-2] : pc.lastLog();
        EXPECT_NE(line.find(R"("dir":"in")"), std::string::npos) << line;
        EXPECT_NE(line.find(R"("verdict":"rejected")"), std::string::npos) << line;
        if (!c.errorCode) {
            EXPECT_TRUE(replies.empty());
        } else {
            const Reply& r = only(replies);
            ASSERT_EQ(r.number, MSG_ERROR);
            EXPECT_EQ(r.message.as<MsgError>()->errorCode, *c.errorCode);
            EXPECT_EQ(r.requestId, c.replyId);
        }
        // The session still serves a proper request once the exchange (if any) is aborted.
        pc.send(pctest::abortMsg(45, 1));
        pc.send(pctest::abortMsg(47, 1));
        pc.send(pctest::abortMsg(49, 1));
        EXPECT_EQ(only(pc.send(pctest::setBlockSize(60))).number, MSG_ACKNOWLEDGE);
        pc.protocol().close(pc.session(), 0);
    }
}

// A finish before the last chunk ends the exchange (the PC has given up) but is logged as
// out of sequence.
TEST_F(ProtocolErrors, EarlyFinishEndsTheExchange)
{
    ASSERT_EQ(pc.open("").code, OpenCode::Opened);
    ASSERT_EQ(only(pc.send(pctest::listMailboxes(3))).number, MSG_DATA);
    EXPECT_TRUE(pc.send(pctest::finish(3)).empty());
    EXPECT_NE(pc.lastLog().find("finish before the last chunk"), std::string::npos);
    EXPECT_EQ(only(pc.send(pctest::setBlockSize(4))).number, MSG_ACKNOWLEDGE);
}

} // namespace
} // namespace scannersim::test
