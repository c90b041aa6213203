// importsettingsdialog_test.cpp - the import settings dialog.
#include "dialogfixture.h"

#include "importsettingsdialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace boxview::test
{
namespace
{

// Uses DialogTest for its reporter and for expectShown.
class ImportSettingsTest : public DialogTest
{
};

TEST_F(ImportSettingsTest, OkTakesEveryChoice)
{
    ImportSettings import; // bottom first, MMR, JPEG standard, one file per page, automatic
    ImportSettingsDialog dialog(nullptr, import, DeviceTraits{}, reporter);
    // Controls are found by numeric object id. Default settings check these buttons and leave the
    // user string field disabled.
    EXPECT_TRUE(child<QRadioButton>(&dialog, 29698)->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&dialog, 29699)->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&dialog, 29702)->isChecked());
    EXPECT_EQ(child<QComboBox>(&dialog, 29704)->currentText(), "Standard");
    EXPECT_TRUE(child<QRadioButton>(&dialog, 29707)->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&dialog, 29708)->isChecked());
    EXPECT_FALSE(child<QLineEdit>(&dialog, 29710)->isEnabled());

    // Every choice is flipped, the rate combo goes to index 2, and a padded string is typed. OK
    // must store the string trimmed.
    child<QRadioButton>(&dialog, 29697)->click();
    child<QRadioButton>(&dialog, 29700)->click();
    child<QComboBox>(&dialog, 29704)->setCurrentIndex(2);
    child<QRadioButton>(&dialog, 29706)->click();
    child<QRadioButton>(&dialog, 29709)->click();
    child<QLineEdit>(&dialog, 29710)->setText("  Rechnung 2024  ");
    child<QPushButton>(&dialog, 4177)->click();

    // No message box was shown, and the result is OK's id, 4177.
    expectShown({});
    ASSERT_EQ(dialog.result(), 4177);
    const ImportSettings expected{1, kCompMH, kCompJPEG, 2, 1, 1, "Rechnung 2024"};
    EXPECT_EQ(dialog.importSettings(), expected);

    // Uncompressed grey and colour pages have no rate.
    ImportSettingsDialog second(nullptr, expected, DeviceTraits{}, reporter);
    // Choosing this compression disables the rate combo and its label, and OK then stores
    // kCompNone.
    child<QRadioButton>(&second, 29701)->click();
    EXPECT_FALSE(child<QComboBox>(&second, 29704)->isEnabled());
    EXPECT_FALSE(child<QLabel>(&second, 29703)->isEnabled());
    child<QPushButton>(&second, 4177)->click();
    EXPECT_EQ(second.importSettings().colorCompression, kCompNone);
}

TEST_F(ImportSettingsTest, UserStringsWithForbiddenCharactersOrTooLongAreRefused)
{
    struct Case {
        std::string typed;
        uint32_t result;
        std::string cleaned;
    } const cases[] = {
        {"  Angebot  ", 0, "Angebot"},
        {"", 0, ""},
        {std::string(64, 'x'), 0, std::string(64, 'x')},
        {std::string(65, 'x'), 0x80000088, ""},
        {" " + std::string(64, 'x') + " ", 0, std::string(64, 'x')},
        {"Größe", 0, "Größe"},
        {"a\\b", 0x80000088, ""},
        {"a/b", 0x80000088, ""},
        {"a:b", 0x80000088, ""},
        {"a*b", 0x80000088, ""},
        {"a?b", 0x80000088, ""},
        {"a\"b", 0x80000088, ""},
        {"a<b", 0x80000088, ""},
        {"a>b", 0x80000088, ""},
        {"a|b", 0x80000088, ""},
    };
    for (const Case& c : cases) {
        std::string cleaned;
        EXPECT_EQ(checkUserString(c.typed, cleaned), c.result) << c.typed;
        if (c.result == 0) {
            EXPECT_EQ(cleaned, c.cleaned) << c.typed;
        }
    }
    // 64 two-octet characters (128 octets) must pass.
    std::string umlauts;
    for (int i = 0; i < 64; ++i)
        umlauts += "ü";
    std::string cleaned;
    EXPECT_EQ(checkUserString(umlauts, cleaned), 0u) << "characters count, not octets";

    ImportSettings import;
    import.naming = 1;
    ImportSettingsDialog dialog(nullptr, import, DeviceTraits{}, reporter);
    dialog.show();
    child<QLineEdit>(&dialog, 29710)->setText("Ablage:2024");
    child<QPushButton>(&dialog, 4177)->click();
    expectShown({0x80000088});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), child<QWidget>(&dialog, 29710));
}

TEST_F(ImportSettingsTest, NamingTextsFollowWhatTheScannerSupplies)
{
    const std::string automatic = "Au&tomatisch";
    const std::string typedOnly =
        "Die eingegebene Zeichenfolge kann an den Datei- und Ordnernamen angehängt werden.";
    const std::string either =
        "Die eingegebene oder automatisch generierte Zeichenfolge kann an den Datei- und "
        "Ordnernamen angehängt werden.";
    const std::string both =
        "Bei Auswahl von \"Automatisch\" wird für Scans und Abrufdokumente automatisch ein Name "
        "vergeben, eingehende Faxdokumente und E-Mail-Nachrichten erhalten eine Pfadzuweisung.";
    struct Case {
        bool docName, otherParty;
        std::string button, explanation;
    } const cases[] = {
        {false, false, "&L", typedOnly},
        {true, false, automatic, either},
        {false, true, automatic, either},
        {true, true, automatic, both},
    };
    for (const Case& c : cases) {
        DeviceTraits traits;
        traits.docNameSupported = c.docName;
        traits.otherPartySupported = c.otherParty;
        // The checks below expect namingVariant to be 0 exactly in the first case, where neither
        // name part is supported.
        const int s = namingVariant(traits);
        SCOPED_TRACE(s);
        ImportSettings import; // automatic naming stored
        ImportSettingsDialog dialog(nullptr, import, traits, reporter);
        dialog.show();
        auto* automaticButton = child<QRadioButton>(&dialog, 29708);
        EXPECT_EQ(automaticButton->text().toStdString(), c.button);
        EXPECT_EQ(child<QLabel>(&dialog, 29729)->text().toStdString(), c.explanation);
        EXPECT_EQ(automaticButton->isVisible(), s != 0);
        EXPECT_EQ(child<QRadioButton>(&dialog, 29709)->isVisible(), s != 0);
        EXPECT_EQ(child<QLineEdit>(&dialog, 29710)->isEnabled(), s == 0);
        child<QPushButton>(&dialog, 4177)->click();
        // Without name parts from the scanner the stored choice is kept as it was.
        EXPECT_EQ(dialog.importSettings().naming, 0);
    }
}

TEST_F(ImportSettingsTest, BiLevelScannersOfferNoGreyOrColourCompression)
{
    DeviceTraits traits;
    // A colorModeSupported of 1 is expected to disable every grey and colour compression control.
    traits.colorModeSupported = 1;
    ImportSettings import;
    const int rc = [&] {
        // The runner's exec() blocks, so the timer installed here drives the dialog from inside
        // its event loop.
        whenModalShown<ImportSettingsDialog>([](ImportSettingsDialog* dialog) {
            for (int id : {29701, 29702, 29703, 29704})
                EXPECT_FALSE(child<QWidget>(dialog, id)->isEnabled()) << id;
            // A change followed by Cancel must leave import equal to its defaults.
            child<QRadioButton>(dialog, 29697)->click();
            child<QPushButton>(dialog, 4097)->click();
        });
        return runImportSettingsDialog(nullptr, import, traits, reporter);
    }();
    EXPECT_NE(rc, kDialogOk);
    EXPECT_EQ(import, ImportSettings{}) << "a cancelled dialog changes nothing";
}

} // namespace
} // namespace boxview::test
