// Result codes: the translation of library results, the texts and the box of every code, the
// unattended error box with its log line, and the no-refresh codes.
#include "fixture.h"
#include "results.h"
#include "sandbox.h"

#include <boxclient.h>

#include <filesystem>
#include <regex>

using namespace boxview;
using namespace boxview::test;

namespace
{

// Checks translateClientResult against pairs of library result and viewer code. Library results 0
// to 22 each map to their own code. 71 and 73 both give 0x80000030, and 72 and 74 share
// 0x80000086. 100 becomes plain 1. Values the table has no row for (23, -1, 99) fall back to
// 0x80000030, the code that kTexts below captions "Andere Fehler".
TEST(ResultCodes, EveryLibraryResultTranslates)
{
    struct Case {
        // Signed, so that negative library results can be listed and checked for the fallback.
        int32_t library;
        uint32_t viewer;
    };
    const Case cases[] = {
        {0, 0},           {1, 0x80000002},  {2, 0x80000003},  {3, 0x80000011},  {4, 0x8000000A},
        {5, 0x8000000B},  {6, 0x80000018},  {7, 0x80000005},  {8, 0x80000017},  {9, 0x80000007},
        {10, 0x80000004}, {11, 0x80000006}, {12, 0x80000055}, {13, 0x80000015}, {14, 0x80000014},
        {15, 0x80000030}, {16, 0x80000013}, {17, 0x80000009}, {18, 0x8000001A}, {19, 0x80000020},
        {20, 0x80000021}, {21, 0x80000022}, {22, 0x80000023}, {71, 0x80000030}, {72, 0x80000086},
        {73, 0x80000030}, {74, 0x80000086}, {75, 0x80000082}, {100, 1},         {23, 0x80000030},
        {-1, 0x80000030}, {99, 0x80000030},
    };
    // EXPECT_EQ keeps going after a mismatch, so the streamed library result names every failing
    // row in one run.
    for (const Case& c : cases)
        EXPECT_EQ(translateClientResult(c.library), c.viewer) << "library result " << c.library;
}

// Every code the reporter lists, with its caption and the start of its message.
struct TextCase {
    uint32_t code;
    // Only a prefix is compared, so long texts are matched by their opening words alone.
    const char* messageStart;
    // Compared whole, and empty for the codes whose box has no caption.
    const char* caption;
    // The table the code is looked up in. HostDialog codes are found only when that kind is
    // passed; the general report below treats them as unknown.
    ReporterKind kind;
};
// Each row is reported with its own kind and must produce exactly one standard box. 0x80000083
// expects both texts empty.
const TextCase kTexts[] = {
    {0x80000002, "Speicher unzureichend.", "Speicherfehler", ReporterKind::General},
    {0x80000003, "Festplattenplatz unzureichend.", "Dateifehler", ReporterKind::General},
    {0x80000004, "Verbindung fehlgeschlagen.", "Netzwerkfehler", ReporterKind::General},
    {0x80000005, "Scanner in Betrieb. \nSpäter versuchen.", "Fehler beim Öffnen.", ReporterKind::General},
    {0x80000006, "Verbindung fehlgeschlagen.", "Verbindungsfehler", ReporterKind::General},
    {0x80000007, "Kennwort ungültig.", "Kennwortprüfung", ReporterKind::General},
    {0x80000009, "Problem bei der Wiederherstellung.", "Dekodierungsfehler", ReporterKind::General},
    {0x8000000A, "Mailbox-Nr. ungültig.", "Mailbox-Prüfung", ReporterKind::General},
    {0x8000000B, "Datei nicht gefunden.", "Dateiprüfung", ReporterKind::General},
    {0x8000000C, "Größe derzeit nicht unterstützt.", "Größenfehler", ReporterKind::General},
    {0x80000011, "Scanner nicht gefunden.", "Scannerprüfung", ReporterKind::General},
    {0x80000013, "Fehler in dekodierten Daten.", "Datenfehler", ReporterKind::General},
    {0x80000014, "Verbindungs-Timeout", "Timeout-Fehler", ReporterKind::General},
    {0x80000015, "Fehler im Dokukment.\nDas Dokument wird", "Bestätigung", ReporterKind::General},
    {0x80000017, "Datei wird importiert.", "", ReporterKind::General},
    {0x80000018, "Pfad ungültig.", "Pfadfehler", ReporterKind::General},
    {0x8000001A, "Problem bei der Komprimierung. ", "Komprimierungsfehler", ReporterKind::General},
    {0x80000020, "Ungültige Daten auf Festplatte. ", "Datenfehler", ReporterKind::General},
    {0x80000021, "Paperwell kann nicht verwendet werden, weil der Anschluss", "Anschluss bestätigen",
     ReporterKind::General},
    {0x80000022, "Paperwell wurde abgebrochen.\n", "Programmstart bestätigen", ReporterKind::General},
    {0x80000023, "Dienstprogramm nicht verfügbar, da keine Berechtigung", "Benutzerberechtigung bestätigen",
     ReporterKind::General},
    {0x80000030, "Fehler", "Andere Fehler", ReporterKind::General},
    {0x80000048, "DLL-Einstellung ungültig.", "DLL-Einstellungsfehler", ReporterKind::General},
    {0x8000004A, "Übertragungsgröße überschritten", "Übertragungsfehler", ReporterKind::General},
    {0x8000004C, "Benutzerprofilpfad kann nicht ermittelt werden.\n", "Benutzerprofilpfadfehler",
     ReporterKind::General},
    {0x80000051, "Funktion kann nicht aufgerufen werden.", "Ändern importierter Dateien",
     ReporterKind::General},
    {0x80000052, "DLL kann nicht geladen werden", "Ändern importierter Dateien", ReporterKind::General},
    {0x80000053, "Geändert", "Ändern importierter Dateien", ReporterKind::General},
    {0x80000054, "Windows-Fehler", "Systemfehler", ReporterKind::General},
    {0x80000055, "Übertragungsfehler", "Salutation-Fehler", ReporterKind::General},
    {0x80000080, "Datei existiert nicht. \nNeu installieren.", "Prüfung der Einstellungsdatei",
     ReporterKind::General},
    {0x80000081, "Ungültige Netzwerkeinstellungen", "Netzwerkfehler", ReporterKind::General},
    {0x80000082, "Laden nicht möglich. \nNeu installieren.", "Ladefehler", ReporterKind::General},
    {0x80000083, "", "", ReporterKind::General},
    {0x80000084, "Zugriff auf Programmordner oder Temp-Ordner nicht möglich", "Umgebungsfehler",
     ReporterKind::General},
    {0x80000086, "Scannertreiber wird anderweitig verwendet. \nSpäter versuchen.",
     "Prüfung des Scannertreibers", ReporterKind::General},
    {0x80000087, "Intervall muss zwischen 1 und 60 liegen.", "Aktualisierungsintervall",
     ReporterKind::General},
    {0x80000088, "Ordnername ungültig. \nUnzulässige Zeichen: \\  / : * ?  \" < > |.", "Eingabe ungültig.",
     ReporterKind::General},
    {0x80000089, "Option \"Lokale Netzwerkscanner suchen\" aktivieren oder Option \"Registrierte Scanner",
     "Einstellung prüfen", ReporterKind::General},
    {0x80000041, "Eingabe ungültig. \nGültiger Bereich: 0-255.", "Eingabe ungültig.",
     ReporterKind::HostDialog},
    {0x80000042, "Eingabe ungültig. \n\",\" (Komma) nicht zulässig. ", "Eingabe ungültig.",
     ReporterKind::HostDialog},
    {0x80000043, "Eingabe ungültig.", "Eingabe ungültig.", ReporterKind::HostDialog},
    {0x80000044, "Scannername wurde nicht eingegeben. ", "Eingabe ungültig.", ReporterKind::HostDialog},
    {0x80000045, "Scannername wurde auf 255 Zeichen gekürzt. \n", "Eingabe ungültig.",
     ReporterKind::HostDialog},
    {0x80000046, "IP-Adresse kann keine Leerzeichen enthalten.", "Eingabe ungültig.",
     ReporterKind::HostDialog},
    {0x80000047, "Registrierung nicht möglich. \nEs können maximal 50 Geräte registriert werden. ",
     "Einstellung prüfen", ReporterKind::HostDialog},
    {0x8000008A, "Name in Verwendung. \nEinen anderen Namen eingeben. ", "Einstellung prüfen",
     ReporterKind::HostDialog},
    {0x8000008B, "IP-Adresse in Verwendung. ", "Einstellung prüfen", ReporterKind::HostDialog},
};

// Each test gets fresh settings, a sink that records boxes instead of showing them, and a reporter
// wired to both. reporter_ is declared after settings_ and sink_, and members are built in
// declaration order, so the references it takes already point at constructed objects.
class Reporting : public testing::Test
{
  protected:
    // Removing the log before every test means existence checks and whole-content regex matches
    // see only this test's lines.
    void SetUp() override { std::filesystem::remove(reporter_.logPath()); }
    // readFile gives an empty string when the log was never written.
    std::string log() const { return readFile(reporter_.logPath()); }

    Settings settings_ = sandboxSettings();
    RecordingSink sink_;
    ErrorReporter reporter_{boundCommon(), settings_, sink_};
};

// For every row, report returns 0 and the sink holds one Message box whose text starts with
// messageStart and whose caption is exactly the listed one.
TEST_F(Reporting, EveryListedCodeShowsItsTextsInAStandardBox)
{
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        // Cleared each round so that shown[0] is this code's box.
        sink_.shown.clear();
        EXPECT_EQ(reporter_.report(nullptr, c.code, c.kind), 0);
        ASSERT_EQ(sink_.shown.size(), 1u);
        EXPECT_EQ(sink_.shown[0].box, RecordingSink::Box::Message);
        // rfind with position 0 can only match at the start, so a result of 0 means "starts with".
        EXPECT_EQ(sink_.shown[0].message.rfind(c.messageStart, 0), 0u) << sink_.shown[0].message;
        EXPECT_EQ(sink_.shown[0].caption, c.caption);
    }
}

// A report without a kind shows one box with "Unbekannter Fehler" / "Andere Fehler" for every code
// it has no text for. It still returns 0, as for listed codes.
TEST_F(Reporting, UnlistedCodesShowTheUnknownErrorAndQuietCodesShowNothing)
{
    // The host dialog's own codes, the log-only code and codes outside the table are unlisted
    // for the general reporter.
    for (uint32_t code : {0x80000041u, 0x8000008Bu, 0x8000008Cu, 0x800000FFu, 0x80000001u, 0x12345678u}) {
        sink_.shown.clear();
        EXPECT_EQ(reporter_.report(nullptr, code), 0);
        ASSERT_EQ(sink_.shown.size(), 1u) << std::hex << code;
        EXPECT_EQ(sink_.shown[0].message, "Unbekannter Fehler");
        EXPECT_EQ(sink_.shown[0].caption, "Andere Fehler");
    }
    sink_.shown.clear();
    // The success values 0 and 1 return 1 and show nothing. 0x80000056 returns 0, yet also shows
    // nothing.
    EXPECT_EQ(reporter_.report(nullptr, 0), 1);
    EXPECT_EQ(reporter_.report(nullptr, 1), 1);
    EXPECT_EQ(reporter_.report(nullptr, 0x80000056), 0);
    EXPECT_TRUE(sink_.shown.empty());
    // A library cancellation (100) reaches the user as nothing at all.
    EXPECT_EQ(reporter_.report(nullptr, translateClientResult(MBX_CANCELLED)), 1);
    EXPECT_TRUE(sink_.shown.empty());
}

// The text for 0x80000085 is built from the width settings, not fixed. With the defaults both
// ranges read 12-24. Lowering the minimum to 8 changes only the path range, which shows that this
// key feeds the path's lower bound.
TEST_F(Reporting, WidthMessageShowsTheConfiguredLimits)
{
    reporter_.report(nullptr, 0x80000085);
    ASSERT_EQ(sink_.shown.size(), 1u);
    EXPECT_EQ(sink_.shown[0].message,
              "Anzeigenbreite wie folgt einstellen: \nDateiname: 12-24 \nPfad: 12-24");
    ASSERT_TRUE(settings_.setNumber(Key::OtherPartyDispWidthMin, 8));
    reporter_.report(nullptr, 0x80000085);
    // The sink was not cleared, so the second report is shown[1].
    EXPECT_EQ(sink_.shown[1].message, "Anzeigenbreite wie folgt einstellen: \nDateiname: 12-24 \nPfad: 8-24");
    // Puts the minimum back to 12 so the stored setting leaves this test at the value it started
    // with.
    ASSERT_TRUE(settings_.setNumber(Key::OtherPartyDispWidthMin, 12));
}

// In unattended mode a timeout is shown in the self-closing ErrorBox rather than a standard box.
// The reporter remembers its texts and appends one log line built from the product, box and
// document numbers set beforehand.
TEST_F(Reporting, UnattendedErrorsCloseByThemselvesAndLeaveALogLine)
{
    reporter_.setUnattended(true);
    reporter_.setUnattendedProductName("Sim Office");
    reporter_.setUnattendedBoxNumber(7);
    reporter_.setUnattendedDocumentNumber(0);
    EXPECT_EQ(reporter_.report(nullptr, 0x80000014), 0);
    ASSERT_EQ(sink_.shown.size(), 1u);
    EXPECT_EQ(sink_.shown[0].box, RecordingSink::Box::ErrorBox);
    EXPECT_EQ(reporter_.lastMessage(), "Verbindungs-Timeout");
    EXPECT_EQ(reporter_.lastCaption(), "Timeout-Fehler");
    // The line is: a timestamp with unpadded month to second fields, product, box number, document
    // number, the code in hex without a prefix, the message, and CRLF. regex_match must cover the
    // whole file, so the log holds exactly this one line.
    const std::regex line(R"(\d{4}-\d{1,2}-\d{1,2}-\d{1,2}-\d{1,2}-\d{1,2},Sim Office,7,0,80000014,)"
                          R"(Verbindungs-Timeout\r\n)");
    EXPECT_TRUE(std::regex_match(log(), line)) << log();

    // Line feeds of a message become backslash n; the line stays one line.
    reporter_.setUnattendedDocumentNumber(3);
    reporter_.report(nullptr, 0x80000015);
    const std::string text = log();
    // Offset just past the first CRLF, so the searches below look only at the second line.
    const size_t second = text.find("\r\n") + 2;
    EXPECT_NE(text.find(",Sim Office,7,3,80000015,Fehler im Dokukment.\\nDas Dokument", second),
              std::string::npos);
    // The only '\n' after that offset is the file's last character. The newline inside the message
    // was therefore escaped and not written raw.
    EXPECT_EQ(text.find('\n', second), text.size() - 1);
}

// Three codes keep the standard Message box even when unattended. Their captions in kTexts are
// Speicherfehler, Dateifehler and Pfadfehler. None of them writes a log line.
TEST_F(Reporting, UnattendedMemoryDiskAndPathErrorsWaitForTheUserWithoutLogging)
{
    reporter_.setUnattended(true);
    for (uint32_t code : {0x80000002u, 0x80000003u, 0x80000018u}) {
        sink_.shown.clear();
        reporter_.report(nullptr, code);
        ASSERT_EQ(sink_.shown.size(), 1u);
        EXPECT_EQ(sink_.shown[0].box, RecordingSink::Box::Message) << std::hex << code;
    }
    // SetUp removed the log, so its presence here would mean one of these reports wrote to it.
    EXPECT_FALSE(std::filesystem::exists(reporter_.logPath()));
    // Back in attended mode every error is a standard box again.
    reporter_.setUnattended(false);
    sink_.shown.clear();
    reporter_.report(nullptr, 0x80000014);
    // at(0) fails loudly instead of reading past the end if nothing was shown.
    EXPECT_EQ(sink_.shown.at(0).box, RecordingSink::Box::Message);
    EXPECT_FALSE(std::filesystem::exists(reporter_.logPath()));
}

// logOnly appends a line with the given product, box, document and code without touching the sink.
// The code appears in lowercase hex. 0x8000008C has no text for report (see above), yet its log
// line carries its own message.
TEST_F(Reporting, LogOnlyWritesTheLineAndShowsNothing)
{
    reporter_.logOnly("Sim Office", 2, 5, 0x8000008C);
    EXPECT_TRUE(sink_.shown.empty());
    EXPECT_NE(log().find(",Sim Office,2,5,8000008c,Ungültige Zeichen in Dateiname oder Pfad."),
              std::string::npos)
        << log();
}

// isNoRefreshCode holds for exactly the fourteen listed codes here. It is false for the success
// values 0 and 1 and for a sample of other error codes, including 0x80000003 and 0x80000086.
TEST(ResultCodes, NoRefreshCodes)
{
    const uint32_t noRefresh[] = {0x80000002, 0x80000004, 0x80000005, 0x80000006, 0x80000007,
                                  0x8000000A, 0x80000011, 0x80000013, 0x80000014, 0x80000017,
                                  0x80000022, 0x80000023, 0x80000030, 0x80000055};
    for (uint32_t code : noRefresh)
        EXPECT_TRUE(isNoRefreshCode(code)) << std::hex << code;
    for (uint32_t code :
         {0u, 1u, 0x80000003u, 0x8000000Bu, 0x80000015u, 0x80000018u, 0x80000021u, 0x80000086u})
        EXPECT_FALSE(isNoRefreshCode(code)) << std::hex << code;
}

} // namespace
