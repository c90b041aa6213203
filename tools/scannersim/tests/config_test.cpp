// The configuration file: a full file read against the sample documents' manifest, and the
// mistakes it refuses with the line at fault.
#include "capability.h"
#include "config.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace scannersim::test
{
namespace
{

std::filesystem::path samplesDir()
{
    const char* dir = std::getenv("PW_SAMPLES_DIR");
    return dir != nullptr ? dir : "";
}

ScannerConfig parse(const std::string& text)
{
    std::istringstream in(text);
    return buildConfig(parseIni(in, "test.ini"), "test.ini", ".", samplesDir());
}

const char kFull[] = R"(; a scanner
[scanner]
product = Model 7 Pro
functional_unit = 12
address = 10.77.0.11
chunk_size = 1000
list_entries = 3
unit_text = Box service

[faults]
delay_ms = 500
delay_operation = retrieve
wrong_request_id = delete

[mailbox.1]
number = 5
name = Sales
password = 1234

[mailbox.1.document.2]
sample = scan-mmr-a4-300
id = 77
comment = Contract # draft

[mailbox.1.document.1]
sample = fax-mh-standard
pages = 2

[mailbox.2]
number = 6
)";

TEST(Config, FullFileTakesDocumentsFromTheManifest)
{
    const ScannerConfig c = parse(kFull);
    EXPECT_EQ(c.product, "Model 7 Pro");
    EXPECT_EQ(c.functionalUnit, 12u);
    EXPECT_EQ(c.address, "10.77.0.11");
    EXPECT_EQ(c.chunkSize, 1000u);
    EXPECT_EQ(c.listEntriesPerChunk, 3u);
    EXPECT_EQ(c.faults.delay.count(), 500);
    EXPECT_EQ(c.faults.delayOperation, Operation::Retrieve);
    EXPECT_EQ(c.faults.wrongRequestId, Operation::Delete);
    ASSERT_EQ(c.mailboxes.size(), 2u);
    EXPECT_EQ(c.mailboxes[0].password, "1234");
    ASSERT_EQ(c.mailboxes[0].documents.size(), 2u);
    const DocumentConfig& fax = c.mailboxes[0].documents[0]; // section order decides
    EXPECT_EQ(fax.sample, "fax-mh-standard");
    EXPECT_EQ(fax.id, 1);
    EXPECT_EQ(fax.kind, 3);
    EXPECT_EQ(fax.date, "'26/11/02 09:07:13");
    ASSERT_EQ(fax.pages.size(), 2u); // of three
    EXPECT_EQ(fax.pages[0].format, 1001);
    EXPECT_EQ(fax.pages[0].width, 1728);
    EXPECT_EQ(std::filesystem::file_size(fax.pages[1].file), fax.pages[1].bytes);
    EXPECT_EQ(c.mailboxes[0].documents[1].pages.size(), 2u);
    const DocumentConfig& scan = c.mailboxes[0].documents[1];
    EXPECT_EQ(scan.id, 77);
    EXPECT_EQ(scan.comment, "Contract # draft");
    EXPECT_EQ(c.mailboxes[1].number, 6);
    EXPECT_TRUE(c.mailboxes[1].documents.empty());
}

TEST(Config, RepeatPagesMakesALongDocumentOfTheSamplesPages)
{
    // The first two pages of a three-page sample, five times over; the faults count the
    // repeated pages.
    const ScannerConfig c = parse("[scanner]\nproduct = P\n[mailbox.1]\n[mailbox.1.document.1]\n"
                                  "sample = fax-mh-fine\npages = 2\nrepeat_pages = 5\n"
                                  "defective_after_pages = 4\n");
    const DocumentConfig& d = c.mailboxes[0].documents[0];
    ASSERT_EQ(d.pages.size(), 5u);
    for (std::size_t p = 0; p < d.pages.size(); ++p)
        EXPECT_EQ(d.pages[p].file, d.pages[p % 2].file) << "page " << p + 1;
    EXPECT_NE(d.pages[0].file, d.pages[1].file);
    EXPECT_EQ(d.defectiveAfterPages, 4);
}

TEST(Config, MistakesAreRefusedWithTheirPlace)
{
    struct Case {
        const char* name;
        std::string text;
        const char* expected; // part of the message
    };
    const std::string scanner = "[scanner]\nproduct = P\n";
    const Case cases[] = {
        {"no scanner section", "[mailbox.1]\n", "no [scanner]"},
        {"no product", "[scanner]\nchunk_size = 5\n", "needs 'product'"},
        {"a misspelt key", scanner + "chunk_sise = 5\n", "test.ini:3: unknown key 'chunk_sise'"},
        {"a chunk size of 0", scanner + "chunk_size = 0\n", "chunk_size"},
        {"a number with trailing text", scanner + "functional_unit = 12x\n", "functional_unit"},
        {"a bad address", scanner + "address = 10.77.0\n", "not a dotted IPv4 address"},
        {"an unknown operation", scanner + "[faults]\ndelay_operation = fetch\n", "not an operation"},
        {"an error code without its operation", scanner + "[faults]\nerror_code = 4\n", "go together"},
        {"a key outside a section", "product = P\n", "test.ini:1: key outside a section"},
        {"a line without =", scanner + "oops\n", "test.ini:3: expected"},
        {"a section twice", scanner + "[scanner]\n", "appears twice"},
        {"an unknown section", scanner + "[mailboxes]\n", "unknown section [mailboxes]"},
        {"a mailbox number twice", scanner + "[mailbox.1]\nnumber = 3\n[mailbox.2]\nnumber = 3\n",
         "used twice"},
        {"a document of no mailbox", scanner + "[mailbox.1.document.1]\nsample = fax-mh-fine\n",
         "does not exist"},
        {"an unknown sample", scanner + "[mailbox.1]\n[mailbox.1.document.1]\nsample = nothing\n",
         "not in the manifest"},
        {"a document id twice",
         scanner + "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-fine\nid = 4\n"
                   "[mailbox.1.document.2]\nsample = fax-mh-standard\nid = 4\n",
         "used twice"},
        {"more pages than the sample has",
         scanner + "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-fine\npages = 4\n", "pages = '4'"},
        {"no pages at all",
         scanner + "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-fine\nrepeat_pages = 0\n",
         "repeat_pages = '0'"},
        {"a defect after the last page",
         scanner + "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-fine\ndefective_after_pages = 3\n",
         "defective_after_pages"},
        {"a break beyond the page",
         scanner + "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-fine\nbreak_page = 1\nbreak_after = "
                   "99999999\n",
         "break_after"},
    };
    for (const Case& c : cases) {
        try {
            parse(c.text);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

TEST(Capability, DescriptionNamesTheMailboxUnitAndTheProduct)
{
    ScannerConfig c;
    c.product = "Model 7 Pro";
    c.unitText = "Box service";
    c.functionalUnit = 12;
    const Bytes encoded = encodeCapability(c);
    const Decoded d = decodeAs(MSG_SERVICE_DESCRIPTION, encoded);
    ASSERT_TRUE(d.ok());
    const AsnList* units = d.as<MsgServiceDescription>()->fuDescriptions;
    ASSERT_EQ(units->count, 1u);
    const auto* unit = static_cast<const MsgFuDescription*>(units->head->element);
    EXPECT_EQ(unit->fuType, slmwire::kMailboxUnitType);
    EXPECT_EQ(unit->fuId, 12);
    ASSERT_EQ(unit->attributes->count, 2u);
    std::vector<std::pair<int32_t, std::string>> attributes;
    for (const AsnListNode* n = unit->attributes->head; n != nullptr; n = n->next) {
        const auto* a = static_cast<const MsgAttributeRecord*>(n->element);
        const Decoded value = decodeAs(ASN_T_OCTET_STRING, {a->value->data, a->value->length});
        ASSERT_TRUE(value.ok());
        const auto* s = value.as<AsnOctetString>();
        attributes.emplace_back(a->attributeId,
                                std::string(reinterpret_cast<const char*>(s->octets), s->count));
    }
    EXPECT_EQ(attributes,
              (std::vector<std::pair<int32_t, std::string>>{{40, "Box service"}, {41, "Model 7 Pro"}}));
}

TEST(Capability, QueryMatchesTheMailboxUnitOnly)
{
    ScannerConfig c;
    c.product = "P";
    auto query = [](std::vector<int32_t> types) {
        std::vector<MsgFuDescription> units(types.size());
        std::vector<AsnList> attributes(types.size());
        Arena arena(4096);
        AsnList list{};
        for (std::size_t i = 0; i < types.size(); ++i) {
            units[i].fuType = types[i];
            units[i].attributes = &attributes[i];
            addh_buf(&list, &units[i], arena.get());
        }
        MsgServiceDescription d{};
        d.fuDescriptions = &list;
        return encodeAs(MSG_SERVICE_DESCRIPTION, &d);
    };
    slmwire::MailboxQuery driverQuery; // what the PC's driver asks
    EXPECT_EQ(answerQuery(c, driverQuery.encoded()).verdict, "match");
    EXPECT_EQ(answerQuery(c, query({})).verdict, "match");
    EXPECT_EQ(answerQuery(c, query({1, slmwire::kMailboxUnitType})).verdict, "match");
    EXPECT_EQ(answerQuery(c, query({12000})).verdict, "no-match");
    EXPECT_TRUE(answerQuery(c, query({12000})).description.empty());
    EXPECT_EQ(answerQuery(c, Bytes{0x30, 0x80}).verdict.rfind("rejected", 0), 0u);
    EXPECT_TRUE(answerQuery(c, Bytes{}).description.empty());
}

} // namespace
} // namespace scannersim::test
