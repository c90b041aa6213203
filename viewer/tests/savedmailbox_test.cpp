// The saved mailbox: the scrambled password form both ways, and what a start reads and rewrites.
#include "fixture.h"
#include "sandbox.h"
#include "savedmailbox.h"

#include <cstring>

using namespace boxview;
using namespace boxview::test;

namespace
{

TEST(PasswordForm, PrintablePasswordsRoundTrip)
{
    for (const char* password :
         {"4711", "a", "!", "Kennwort mit Leerzeichen", "~}|{`_^]\\[@?>=<;:", "12345678901234567890"}) {
        for (int round = 0; round < 50; ++round) { // the form is random: try many draws
            const std::string scrambled = scramblePassword(password, 256);
            ASSERT_EQ(scrambled.size(), 1 + 3 * std::strlen(password)) << password;
            EXPECT_EQ(scrambled[0], '!');
            for (size_t i = 1; i < scrambled.size(); ++i)
                EXPECT_TRUE(scrambled[i] >= 34 && scrambled[i] <= 126) << password;
            EXPECT_EQ(unscramblePassword(scrambled, 256), std::string(password));
        }
    }
}

TEST(PasswordForm, LimitsAndBrokenTexts)
{
    EXPECT_EQ(scramblePassword("", 256), "");
    EXPECT_EQ(scramblePassword("abc", 10), ""); // 1 + 9 does not fit with its terminator
    EXPECT_EQ(scramblePassword("abc", 11).size(), 10u);
    // Characters the reader could not restore are refused rather than saved as another password.
    EXPECT_EQ(scramblePassword("gr\xC3\xBCn", 256), "");
    EXPECT_EQ(scramblePassword("tab\there", 256), "");
    const struct {
        const char* text;
        size_t capacity;
        const char* result; // null: fails
    } cases[] = {
        {"plain", 256, "plain"}, // not in scrambled form: a plain password
        {"plain", 5, nullptr},   // ... that does not fit
        {"a!b", 256, "a!b"},     // "!" not first
        {"!ab!c", 256, "!ab!c"}, // a second "!": plain
        {"!AA\"", 256, "A"},     // x = 65, y odd, z - 34 = 0
        {"!AB\"", 256, "A"},     // y even, z - 34 = 0
        {"!AC#", 256, "B"},      // y odd: 65 + 1
        {"!AD#", 256, "@"},      // y even: 65 - 1
        {"!AA", 256, nullptr},   // not whole triples
        {"!A\x01"
         "A",
         256, nullptr},           // a character outside the form
        {"!\"\"~", 256, nullptr}, // 34 + 92 = 126 fine, but y even: 34 - 92 < 0
        {"!AAA", 1, nullptr},     // one character does not fit a capacity of 1
        {"", 256, nullptr},
    };
    for (const auto& c : cases) {
        const auto r = unscramblePassword(c.text, c.capacity);
        if (c.result == nullptr)
            EXPECT_FALSE(r) << c.text;
        else
            EXPECT_EQ(r, std::string(c.result)) << c.text;
    }
}

class Saved : public testing::Test
{
  protected:
    static Settings ownFile()
    {
        SettingsPlace place;
        place.files[static_cast<size_t>(SettingsFile::UtilityUser)] = sandboxRoot() + "/saved/QVNUTL12.ini";
        return Settings(place);
    }
    void write(const std::string& body)
    {
        writeFile(settings_.path(SettingsFile::UtilityUser), "[SaveInfo]\n" + body);
    }
    Settings settings_ = ownFile();
};

TEST_F(Saved, NothingIsOpenedWithoutCheckSumOrAddress)
{
    write("CheckSum=0\nIPAdress=5.10.77.0.11\n");
    EXPECT_FALSE(readSavedMailbox(settings_));
    write("CheckSum=1\nIPAdress=\n");
    EXPECT_FALSE(readSavedMailbox(settings_));
    write("IPAdress=5.10.77.0.11\n"); // CheckSum missing counts as "0"
    EXPECT_FALSE(readSavedMailbox(settings_));
    write("CheckSum=1\nIPAdress=5.10.77\n");
    EXPECT_FALSE(readSavedMailbox(settings_));
}

TEST_F(Saved, APlainPasswordIsUsedAndRewrittenScrambled)
{
    write("CheckSum=1\nIPAdress=5.10.77.0.11\nBoxNo=7\nPassword=4711\n");
    const auto saved = readSavedMailbox(settings_);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->device.bytes[4], 11);
    EXPECT_EQ(saved->box, 7);
    EXPECT_EQ(saved->password, "4711");
    const std::string stored = settings_.text(Key::SavePassword);
    EXPECT_EQ(stored.size(), 13u);
    EXPECT_EQ(stored[0], '!');
    // The next start reads the scrambled form and leaves it.
    EXPECT_EQ(readSavedMailbox(settings_)->password, "4711");
    EXPECT_EQ(settings_.text(Key::SavePassword), stored);
}

TEST_F(Saved, SaveThenForgetKeepsTheOtherKeys)
{
    write("CheckSum=0\n");
    MbxDeviceId id{{5, 10, 77, 0, 12}};
    ASSERT_TRUE(saveMailbox(settings_, id, "007", "geheim", "Empfang"));
    EXPECT_EQ(settings_.text(Key::SaveCheckSum), "1");
    EXPECT_EQ(settings_.text(Key::SaveAddress), "5.10.77.0.12");
    EXPECT_EQ(settings_.text(Key::SaveBoxNo), "007");
    EXPECT_EQ(readSavedMailbox(settings_)->box, 7);
    EXPECT_EQ(readSavedMailbox(settings_)->password, "geheim");
    ASSERT_TRUE(forgetMailbox(settings_));
    EXPECT_FALSE(readSavedMailbox(settings_));
    EXPECT_EQ(settings_.text(Key::SaveAddress), "5.10.77.0.12");
    EXPECT_EQ(settings_.text(Key::SaveScannerName), "Empfang");
}

} // namespace
