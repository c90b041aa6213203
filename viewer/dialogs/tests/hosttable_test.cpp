// hosttable_test.cpp - the registered scanners: input checks, rows, storage and its round trip.
#include "dialogfixture.h"

#include "access.h"
#include "hosttable.h"

namespace boxview::test
{
namespace
{

// A typed address part, the code checkAddressPart must return, and the stored text expected when
// that code is 0.
struct PartCase {
    const char* typed;
    uint32_t result;
    const char* stored;
};

TEST(HostTable, AddressPartsAreCheckedAndPaddedToThreeCharacters)
{
    // Parts 0..255 pass with leading zeros dropped and are right-aligned to three characters, for
    // example "001" → "  1". Out-of-range, empty or non-digit input gives one code; an inner or
    // leading blank gives another.
    const PartCase cases[] = {
        {"192", 0, "192"},       {"1", 0, "  1"},        {"10", 0, " 10"},        {"001", 0, "  1"},
        {"0", 0, "  0"},         {"000", 0, "  0"},      {"255", 0, "255"},       {"256", 0x80000041, ""},
        {"999", 0x80000041, ""}, {"", 0x80000041, ""},   {"1 2", 0x80000046, ""}, {" 12", 0x80000046, ""},
        {"1a", 0x80000041, ""},  {"-1", 0x80000041, ""}, {"1.", 0x80000041, ""},
    };
    for (const PartCase& c : cases) {
        std::string stored;
        EXPECT_EQ(checkAddressPart(c.typed, stored), c.result) << '"' << c.typed << '"';
        // The stored text is compared only for accepted input.
        if (c.result == 0) {
            EXPECT_EQ(stored, c.stored) << '"' << c.typed << '"';
        }
    }
}

TEST(HostTable, NamesMustBeGivenWithoutCommaAndAreCutTo255Octets)
{
    // An empty name and a name holding a comma are refused with two different codes.
    EXPECT_EQ(checkHostName("").result, 0x80000044u);
    EXPECT_EQ(checkHostName("Empfang, 2. Stock").result, 0x80000042u);
    EXPECT_EQ(checkHostName(",").result, 0x80000042u);

    const NameCheck plain = checkHostName("Empfang");
    EXPECT_EQ(plain.result, 0u);
    EXPECT_EQ(plain.name, "Empfang");
    EXPECT_FALSE(plain.wasCut);

    // Exactly 255 octets pass uncut. One octet more is cut back to those 255.
    const std::string full(255, 'n');
    EXPECT_FALSE(checkHostName(full).wasCut);
    const NameCheck cut = checkHostName(full + "x");
    EXPECT_TRUE(cut.wasCut);
    EXPECT_EQ(cut.name, full);

    // 127 two-octet characters and one more: the cut never leaves half a character.
    std::string umlauts;
    // 128 two-octet "ä" make 256 octets. Cutting at 255 would split the last character, so only
    // 254 octets remain.
    for (int i = 0; i < 128; ++i)
        umlauts += "ä";
    const NameCheck wide = checkHostName(umlauts);
    EXPECT_TRUE(wide.wasCut);
    EXPECT_EQ(wide.name.size(), 254u);
}

TEST(HostTable, ConflictsAreFoundEntryByEntryAddressBeforeName)
{
    // Entries are searched in order, each by address and then by name. The edited index leaves
    // that entry out of the search.
    const HostTable hosts = {makeHostEntry("192.168.  1. 10", "Empfang"),
                             makeHostEntry(" 10.  0.  0.  1", "Keller")};
    struct Case {
        const char* address;
        const char* name;
        std::optional<size_t> edited;
        uint32_t result;
        HostField field;
    } cases[] = {
        {"192.168.  1. 11", "Neu", std::nullopt, 0, HostField::None},
        {"192.168.  1. 10", "Neu", std::nullopt, 0x8000008B, HostField::Address},
        {"192.168.  1. 11", "Keller", std::nullopt, 0x8000008A, HostField::Name},
        // The first entry's name matches before the second entry's address is looked at.
        {" 10.  0.  0.  1", "Empfang", std::nullopt, 0x8000008A, HostField::Name},
        // Editing an entry without changing it is no conflict with itself.
        {"192.168.  1. 10", "Empfang", 0, 0, HostField::None},
        {"192.168.  1. 10", "Keller", 0, 0x8000008A, HostField::Name},
        // Names compare byte for byte.
        {"192.168.  1. 11", "keller", std::nullopt, 0, HostField::None},
    };
    for (const Case& c : cases) {
        const HostConflict conflict = findHostConflict(hosts, c.edited, c.address, c.name);
        EXPECT_EQ(conflict.result, c.result) << c.address << " / " << c.name;
        EXPECT_EQ(conflict.field, c.field) << c.address << " / " << c.name;
    }
}

TEST(HostTable, CompactingDropsDeletedEntriesAndTheRowsAndStringsFollowTheTable)
{
    HostTable hosts = {makeHostEntry("  1.  2.  3.  4", "eins"), makeHostEntry("", "weg"),
                       makeHostEntry("192.168.  1. 10", "zwei")};
    // An entry with an empty address counts as deleted and is removed by compaction.
    compactHosts(hosts);
    ASSERT_EQ(hosts.size(), 2u);
    // Each row is the address and the name joined by a tab. The strings join all addresses, and
    // all names, with commas.
    EXPECT_EQ(hostRows(hosts), (std::vector<std::string>{"  1.  2.  3.  4\teins", "192.168.  1. 10\tzwei"}));
    const HostStrings strings = hostStrings(hosts);
    EXPECT_EQ(strings.addresses, "  1.  2.  3.  4,192.168.  1. 10");
    EXPECT_EQ(strings.names, "eins,zwei");
    // An empty table gives empty strings.
    EXPECT_EQ(hostStrings({}).addresses, "");
}

// Uses DialogTest only for its sandbox settings.
class HostStorage : public DialogTest
{
};

TEST_F(HostStorage, WrittenTableLoadsBackWithTheFirstAddressPadded)
{
    const HostTable written = {makeHostEntry("  1.  2.  3.  4", "eins"),
                               makeHostEntry("192.168.  1. 10", "zwei")};
    ASSERT_TRUE(writeRegisteredHosts(settings, written));
    // The settings file does not keep the leading blanks of the first address.
    EXPECT_EQ(settings.text(Key::IPAddressMax50), "1.  2.  3.  4,192.168.  1. 10");
    EXPECT_EQ(settings.number(Key::RegistHostMax50), 2);

    HostTable loaded;
    ASSERT_EQ(loadRegisteredHosts(settings, loaded), 0u);
    // Loading puts the dropped blanks back, so the rows equal the written ones.
    EXPECT_EQ(hostRows(loaded), hostRows(written));
    // So a second registration of the same address is still refused after a restart.
    EXPECT_EQ(findHostConflict(loaded, std::nullopt, "  1.  2.  3.  4", "drei").result, 0x8000008Bu);

    // An empty table writes empty lists and a count of 0, and loads back empty.
    ASSERT_TRUE(writeRegisteredHosts(settings, {}));
    EXPECT_EQ(settings.text(Key::IPAddressMax50), "");
    EXPECT_EQ(settings.text(Key::HostNameMax50), "");
    EXPECT_EQ(settings.text(Key::RegistHostMax50), "0");
    ASSERT_EQ(loadRegisteredHosts(settings, loaded), 0u);
    EXPECT_TRUE(loaded.empty());
}

} // namespace
} // namespace boxview::test
