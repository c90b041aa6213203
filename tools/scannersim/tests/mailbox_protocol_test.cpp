// The scanner's side of the mailbox protocol, driven directly: listing in chunks, retrieval with
// the page flags, deletion, abort, open-service checks and the error codes a scanner answers.
#include "engine_fixture.h"

#include <gtest/gtest.h>

namespace scannersim::test
{
namespace
{

std::string text(const AsnOctetString* s)
{
    return s == nullptr ? "<null>" : std::string(reinterpret_cast<const char*>(s->octets), s->count);
}

// Five mailboxes (mailbox 20 protected by "1234"), listed two per chunk; mailbox 10 holds a
// three-page document of 10-octet pages sent 5 octets a chunk, and a one-page document.
class Engine : public ::testing::Test
{
  protected:
    Engine() : pc(makeConfig(), dir.path() / "log.jsonl") {}

    ScannerConfig makeConfig()
    {
        ScannerConfig c;
        c.product = "Model 7";
        c.functionalUnit = 7;
        c.chunkSize = 5;
        c.listEntriesPerChunk = 2;
        c.maxSessions = 2;
        for (int32_t n : {10, 20, 30, 40, 50}) {
            MailboxConfig m;
            m.number = n;
            m.name = "Box " + std::to_string(n);
            m.password = n == 20 ? "1234" : "";
            c.mailboxes.push_back(m);
        }
        c.mailboxes[0].documents.push_back(makeDocument(dir.path(), 101, {10, 10, 10}));
        c.mailboxes[0].documents.push_back(makeDocument(dir.path(), 102, {3}));
        c.mailboxes[1].documents.push_back(makeDocument(dir.path(), 201, {4}));
        return c;
    }

    // Steps through a whole list exchange and returns its data replies.
    std::vector<Reply> listAll(const Bytes& request, int32_t id)
    {
        std::vector<Reply> chunks;
        auto replies = pc.send(request);
        for (;;) {
            Reply r = only(std::move(replies));
            EXPECT_EQ(r.number, MSG_DATA);
            const bool last = r.message.as<MsgData>() == nullptr || r.message.as<MsgData>()->lastOfReply;
            chunks.push_back(std::move(r));
            if (last)
                break;
            replies = pc.send(pctest::continueMsg(id));
        }
        EXPECT_TRUE(pc.send(pctest::finish(id)).empty());
        return chunks;
    }

    TempDir dir;
    EnginePc pc;
};

TEST_F(Engine, MailboxListComesInChunksOfTheConfiguredSize)
{
    ASSERT_EQ(pc.open("").code, OpenCode::Opened);
    const auto chunks = listAll(pctest::listMailboxes(5), 5);
    ASSERT_EQ(chunks.size(), 3u);
    std::vector<int32_t> numbers;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const auto* d = chunks[i].message.as<MsgData>();
        EXPECT_EQ(d->requestId, 5);
        EXPECT_EQ(d->firstOfPage != 0, i == 0);
        EXPECT_EQ(d->lastOfReply != 0, i == 2);
        const Decoded list = listOf(chunks[i], MSG_MAILBOX_LIST);
        ASSERT_TRUE(list.ok());
        EXPECT_EQ(list.as<AsnList>()->count, i < 2 ? 2u : 1u);
        for (const AsnListNode* n = list.as<AsnList>()->head; n != nullptr; n = n->next) {
            const auto* e = static_cast<const MsgMailboxEntry*>(n->element);
            numbers.push_back(e->mailboxNumber);
            names.push_back(text(e->name));
        }
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{10, 20, 30, 40, 50}));
    EXPECT_EQ(names.back(), "Box 50");
    EXPECT_NE(pc.lastLog().find(R"("message":"acknowledge")"), std::string::npos);
    EXPECT_NE(pc.lastLog().find(R"("verdict":"accepted")"), std::string::npos);
}

TEST_F(Engine, DocumentListCarriesTheEntryFields)
{
    ASSERT_EQ(pc.open("").code, OpenCode::Opened);
    const auto chunks = listAll(pctest::listDocuments(9, 10), 9);
    ASSERT_EQ(chunks.size(), 1u);
    const Decoded list = listOf(chunks[0], MSG_DOCUMENT_LIST);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list.as<AsnList>()->count, 2u);
    const auto* e = static_cast<const MsgDocumentEntry*>(list.as<AsnList>()->head->element);
    EXPECT_EQ(e->documentNumber, 101);
    EXPECT_EQ(text(e->information), "Document 101");
    EXPECT_EQ(text(e->dateTime), "'26/11/02 09:07:13");
    EXPECT_EQ(e->pageCount, 3);
    EXPECT_EQ(e->attribute10, 5);  // compression
    EXPECT_EQ(e->attribute11, 21); // paper size
    EXPECT_EQ(e->documentKind, 3);
    EXPECT_EQ(text(e->remark), "0301234567");
    EXPECT_TRUE(e->pageCountPresent && e->documentKindPresent && e->remarkPresent);
}

TEST_F(Engine, EmptyMailboxIsOneEmptyChunk)
{
    ASSERT_EQ(pc.open("").code, OpenCode::Opened);
    const auto chunks = listAll(pctest::listDocuments(3, 30), 3);
    ASSERT_EQ(chunks.size(), 1u);
    const auto* d = chunks[0].message.as<MsgData>();
    EXPECT_TRUE(d->firstOfPage && d->lastOfPage && d->lastOfReply);
    EXPECT_EQ(listOf(chunks[0], MSG_DOCUMENT_LIST).as<AsnList>()->count, 0u);
}

// The retrieval of a three-page document: a page header before each page, the page-end flag on
// chunks 2, 4 and 6, the reply's end on chunk 6, and the page octets as in the files.
TEST_F(Engine, RetrievalSendsHeadersAndFlagsPageByPage)
{
    ASSERT_EQ(pc.open("").code, OpenCode::Opened);
    EXPECT_EQ(only(pc.send(pctest::setBlockSize(1))).number, MSG_ACKNOWLEDGE);
    EXPECT_NE(pc.logLines().end()[-2].find(R"("parameters":[{"id":11032,"value":600}])"), std::string::npos);

    auto replies = pc.send(pctest::retrieve(2, 10, 101));
    std::vector<Bytes> pages(3);
    std::vector<std::string> flags;
    int headers = 0;
    for (;;) {
        const Reply& r = only(replies);
        ASSERT_EQ(r.requestId, 2);
        if (r.number == MSG_PAGE_HEADER) {
            const auto* h = r.message.as<MsgPageHeader>();
            const auto* attributes = static_cast<const MsgPageAttributes*>(h->pageAttributes->alternative);
            EXPECT_EQ(attributes->pageKind, 1001);
            const auto* format = static_cast<const MsgImageFormat*>(attributes->imageFormat->alternative);
            const auto* size = static_cast<const MsgImageSize*>(format->imageSize->alternative);
            ++headers;
            EXPECT_EQ(size->height, 1143 + headers);
            EXPECT_EQ(format->resolution, 1);
        } else {
            ASSERT_EQ(r.number, MSG_DATA);
            const auto* d = r.message.as<MsgData>();
            pages[headers - 1].insert(pages[headers - 1].end(), d->chunk->octets,
                                      d->chunk->octets + d->chunk->count);
            flags.push_back(std::string(d->firstOfPage ? "F" : "-") + (d->lastOfPage ? "L" : "-") +
                            (d->lastOfReply ? "R" : "-"));
            if (d->lastOfReply)
                break;
        }
        replies = pc.send(pctest::continueMsg(2));
    }
    EXPECT_EQ(headers, 3);
    EXPECT_EQ(flags, (std::vector<std::string>{"F--", "-L-", "F--", "-L-", "F--", "-LR"}));
    const DocumentConfig& doc = pc.protocol().config().mailboxes[0].documents[0];
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(pages[p], readFile(doc.pages[p].file)) << "page " << p + 1;
    EXPECT_TRUE(pc.send(pctest::finish(2)).empty());
    EXPECT_NE(pc.lastLog().find(R"("verdict":"accepted")"), std::string::npos);
}

TEST_F(Engine, RetrievalFromALaterPageStartsThere)
{
    ASSERT_EQ(pc.open("").code, OpenCode::Opened);
    const Reply& header = only(pc.send(pctest::retrieve(4, 10, 101, 3)));
    ASSERT_EQ(header.number, MSG_PAGE_HEADER);
    EXPECT_NE(pc.lastLog().find(R"("page":3)"), std::string::npos);
}

TEST_F(Engine, DeleteRemovesTheDocument)
{
    ASSERT_EQ(pc.open("").code, OpenCode::Opened);
    EXPECT_EQ(only(pc.send(pctest::deleteDocument(1, 10, 102))).number, MSG_ACKNOWLEDGE);
    const Reply& again = only(pc.send(pctest::deleteDocument(2, 10, 102)));
    ASSERT_EQ(again.number, MSG_ERROR);
    EXPECT_EQ(again.message.as<MsgError>()->errorCode, 129);
    const auto chunks = listAll(pctest::listDocuments(3, 10), 3);
    EXPECT_EQ(listOf(chunks[0], MSG_DOCUMENT_LIST).as<AsnList>()->count, 1u);
}

TEST_F(Engine, AbortEndsTheExchangeWithoutAnswer)
{
    ASSERT_EQ(pc.open("").code, OpenCode::Opened);
    ASSERT_EQ(only(pc.send(pctest::listMailboxes(6))).number, MSG_DATA);
    EXPECT_TRUE(pc.send(pctest::abortMsg(6, 1)).empty());
    EXPECT_NE(pc.lastLog().find(R"("pc_code":1)"), std::string::npos);
    EXPECT_NE(pc.lastLog().find(R"("verdict":"accepted")"), std::string::npos);
    // The session is free again.
    EXPECT_EQ(only(pc.send(pctest::listMailboxes(7))).number, MSG_DATA);
}

TEST_F(Engine, OpenChecksUnitPasswordIdentityAndSessionCount)
{
    EXPECT_EQ(pc.open("1234").code, OpenCode::Opened);
    EXPECT_EQ(pc.open("9999").code, OpenCode::WrongPassword);
    EXPECT_EQ(pc.open("", 8).code, OpenCode::NoSuchUnit);
    OpenRequest noAddress;
    noAddress.unitHandle = 7;
    EXPECT_EQ(pc.protocol().open(noAddress).code, OpenCode::CannotReach);
    noAddress.pc = *slmwire::SlmId::ofText("0.0.0.0");
    EXPECT_EQ(pc.protocol().open(noAddress).code, OpenCode::CannotReach);
    EXPECT_EQ(pc.open(std::nullopt).code, OpenCode::Opened);
    EXPECT_EQ(pc.open("").code, OpenCode::Busy); // two sessions at most
    EXPECT_EQ(pc.open("").handle, 0u);
    EXPECT_TRUE(pc.protocol().close(pc.session(), 0));
    EXPECT_FALSE(pc.protocol().close(pc.session(), 0));
}

// The open's log line gives the password's length, never its text, whether the open succeeds or
// not; an empty password is logged as length 0, and no password at all leaves the field out.
TEST_F(Engine, TheOpenLogHidesThePassword)
{
    struct Case {
        const char* name;
        std::optional<std::string> password;
        const char* logged; // "": no password field at all
    };
    const Case cases[] = {
        {"the right password", "1234", R"("password_length":4,)"},
        {"a wrong password", "s3cr3t!", R"("password_length":7,)"},
        {"an empty password", "", R"("password_length":0,)"},
        {"no password", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        pc.open(c.password);
        const std::string line = pc.lastLog();
        ASSERT_NE(line.find(R"("event":"open-service")"), std::string::npos) << c.name;
        if (c.password && !c.password->empty()) {
            EXPECT_EQ(line.find(*c.password), std::string::npos) << c.name << ": " << line;
        }
        if (*c.logged == '\0') {
            EXPECT_EQ(line.find(R"("password)"), std::string::npos) << c.name << ": " << line;
        } else {
            EXPECT_NE(line.find(c.logged), std::string::npos) << c.name << ": " << line;
        }
    }
}

// Error codes of requests that name what is not there or not allowed.
TEST_F(Engine, RequestErrorsCarryTheScannersCodes)
{
    struct Case {
        const char* name;
        Bytes request;
        int32_t code;
    };
    const Case cases[] = {
        {"documents of a missing mailbox", pctest::listDocuments(11, 99), 128},
        {"documents of a protected mailbox", pctest::listDocuments(12, 20), 130},
        {"retrieval of a missing document", pctest::retrieve(13, 10, 999), 129},
        {"retrieval of a page beyond the last", pctest::retrieve(14, 10, 102, 2), 129},
        {"retrieval of page 0", pctest::retrieve(15, 10, 102, 0), 129},
        {"retrieval from a protected mailbox", pctest::retrieve(16, 20, 201), 130},
        {"deletion in a missing mailbox", pctest::deleteDocument(17, 98, 1), 128},
        {"deletion in a protected mailbox", pctest::deleteDocument(18, 20, 201), 130},
    };
    ASSERT_EQ(pc.open("").code, OpenCode::Opened);
    for (const Case& c : cases) {
        const Reply& r = only(pc.send(c.request));
        ASSERT_EQ(r.number, MSG_ERROR) << c.name;
        EXPECT_EQ(r.message.as<MsgError>()->errorCode, c.code) << c.name;
        EXPECT_EQ(r.requestId, readHeader(c.request).requestId) << c.name;
        EXPECT_NE(pc.logLines().end()[-2].find(R"("verdict":"rejected")"), std::string::npos) << c.name;
    }
}

TEST_F(Engine, TheRightPasswordOpensTheProtectedMailbox)
{
    ASSERT_EQ(pc.open("1234").code, OpenCode::Opened);
    const auto chunks = listAll(pctest::listDocuments(1, 20), 1);
    EXPECT_EQ(listOf(chunks[0], MSG_DOCUMENT_LIST).as<AsnList>()->count, 1u);
}

TEST_F(Engine, ANewRequestDuringAnExchangeIsBusy)
{
    ASSERT_EQ(pc.open("").code, OpenCode::Opened);
    ASSERT_EQ(only(pc.send(pctest::listMailboxes(1))).number, MSG_DATA);
    const Reply& busy = only(pc.send(pctest::retrieve(2, 10, 101)));
    ASSERT_EQ(busy.number, MSG_ERROR);
    EXPECT_EQ(busy.message.as<MsgError>()->errorCode, 4);
    EXPECT_EQ(busy.requestId, 2);
    // The running exchange goes on.
    EXPECT_EQ(only(pc.send(pctest::continueMsg(1))).number, MSG_DATA);
}

TEST_F(Engine, DataForAnUnknownSessionIsLoggedAndIgnored)
{
    ASSERT_EQ(pc.open("").code, OpenCode::Opened);
    EXPECT_TRUE(pc.send(pctest::listMailboxes(1), 999).empty());
    EXPECT_NE(pc.lastLog().find(R"("reason":"no such session")"), std::string::npos);
}

} // namespace
} // namespace scannersim::test
