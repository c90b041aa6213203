// versiondialog_test.cpp - the version dialog's texts and its website button.
#include "dialogfixture.h"

#include "help.h"
#include "versiondialog.h"

#include <QLabel>
#include <QPushButton>

namespace boxview::test
{
namespace
{

// Each case runs the whole cut, break and trim path. Break 7 on a 15-octet name puts the newline
// before octet 7, the blank, so the second line starts with it. Break 15 equals the length and
// adds nothing. In "Größe 1", break 3 lands on the second octet of "ö", so the break steps back to
// 2. The last check expects 300 one-octet characters to be cut to 256 octets.
TEST(VersionTexts, ProductNameGetsItsLineBreakAndLosesTrailingBlanks)
{
    struct Case {
        const char* product;
        int32_t breakAfter;
        const char* shown;
    } const cases[] = {
        {"Quorvin MF 4020  ", 0, "Quorvin MF 4020"}, {"Quorvin MF 4020", 7, "Quorvin\n MF 4020"},
        {"Quorvin MF 4020", 15, "Quorvin MF 4020"}, // after the last octet: nothing to break
        {"Quorvin MF 4020", -3, "Quorvin MF 4020"},  {"Größe 1", 3, "Gr\nöße 1"}, // never inside a character
    };
    // The streamed input and break number name the failing case, since the loop itself reports
    // only the comparison.
    for (const Case& c : cases)
        EXPECT_EQ(versionProductText(c.product, c.breakAfter), c.shown) << c.product << " " << c.breakAfter;
    EXPECT_EQ(versionProductText(std::string(300, 'p'), 0).size(), 256u);
}

// The third "%s" has no argument left and gives nothing, hence the two blanks before "100%". In
// "%d %", the "%d" is neither "%s" nor "%%" and is copied, and the final "%" has no follower and
// is copied too.
TEST(VersionTexts, FormatTakesTheArgumentsInOrder)
{
    EXPECT_EQ(fillVersionFormat("A\nVersion %s\nB", "12.0.0", "Heisei"), "A\nVersion 12.0.0\nB");
    EXPECT_EQ(fillVersionFormat("%s (%s) %s 100%%", "1", "2"), "1 (2)  100%");
    EXPECT_EQ(fillVersionFormat("%d %", "1", "2"), "%d %"); // anything else stays as it is
}

class VersionDialogTest : public DialogTest
{
  protected:
    // Clears the URL opener, whose lambda in the website test captures that test's local vector by
    // reference.
    void TearDown() override { setUrlOpener({}); }
};

// The inner block destroys the first dialog before the settings change and the second dialog is
// built.
TEST_F(VersionDialogTest, TextsFollowTheModeAndTheSettings)
{
    writeKey(settings, Key::HomepageUrl, "");
    writeKey(settings, Key::VersionString, "12.3.4");
    {
        VersionDialog dialog(nullptr, settings, kVersionFromSelection, "Quorvin MF 4020");
        // In selection mode the product label shows the program's own name text and ignores the
        // product name passed in.
        EXPECT_EQ(child<QLabel>(&dialog, 20496)->text(), "Paperwell Mailbox-Viewer");
        const QString version = child<QLabel>(&dialog, 20497)->text();
        // The version text's two line breaks come from the format text, and "12.3.4" comes from
        // the settings.
        EXPECT_EQ(version.count('\n'), 2) << version.toStdString();
        EXPECT_TRUE(version.contains("12.3.4")) << version.toStdString();
        // The dialog is never shown here, so the OK button may not hold real focus, but
        // focusWidget still names it after setFocus.
        EXPECT_TRUE(child<QPushButton>(&dialog, 1)->hasFocus() ||
                    dialog.focusWidget() == child<QWidget>(&dialog, 1));
        EXPECT_NE(child<QWidget>(&dialog, 4865), nullptr);
    }
    writeKey(settings, Key::ChangeLinePosOfProductName, "7", "Quorvin MF 4020");
    VersionDialog dialog(nullptr, settings, kVersionFromDocumentList, "Quorvin MF 4020  ");
    // With break 7 stored for this product, the newline goes before the blank, and the two
    // trailing blanks of the passed name are trimmed.
    EXPECT_EQ(child<QLabel>(&dialog, 20496)->text(), "Quorvin\n MF 4020");
}

// The opener only records URLs, so clicking the website button opens nothing.
TEST_F(VersionDialogTest, WebsiteButtonOnlyWithAHomepageAndItOpensIt)
{
    std::vector<QUrl> opened;
    setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    writeKey(settings, Key::HomepageUrl, "");
    {
        VersionDialog dialog(nullptr, settings, kVersionFromSelection, "");
        // isVisible is false for any widget of an unshown window, so the dialog must be shown
        // before visibility is checked.
        dialog.show();
        EXPECT_FALSE(child<QPushButton>(&dialog, 4134)->isVisible());
    }
    writeKey(settings, Key::HomepageUrl, "https://example.com/paperwell");
    VersionDialog dialog(nullptr, settings, kVersionFromMailboxOpen, "Quorvin SC 300");
    dialog.show();
    auto* website = child<QPushButton>(&dialog, 4134);
    EXPECT_TRUE(website->isVisible());
    website->click();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.com/paperwell")});
    child<QPushButton>(&dialog, 1)->click();
    // OK accepts the dialog, and accepting hides it.
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
} // namespace boxview::test
