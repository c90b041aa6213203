// results.cpp - the viewer's string table, its result-code table and the translation of the
// mailbox client library's results.  The texts are the program's German resources as they stand.
#include "results.h"

#include <boxclient.h>

#include <algorithm>
#include <array>

namespace boxview
{
namespace
{

// Who shows a listed code: the general reporter, only the host dialog's, or nobody (log only).
enum class Scope { General, HostDialog, LogOnly };

// One row per viewer result code; only the code's low byte selects its texts, so code 0x80000018
// reads message string 0x118 and caption string 0x218, and the scope decides which reporters may
// show them.
struct CodeRow {
    uint32_t code;
    // The scope is read only by isListed; viewerString ignores it, so the message of a LogOnly row
    // still reaches the error log through ErrorReporter::logOnly.
    Scope scope;
    const char* message; // string 0x100 + low byte; null: absent from the table
    const char* caption; // string 0x200 + low byte; null: absent from the table
};

// clang-format off
constexpr std::array kCodes = {
//  code         scope              message                                                     caption
    CodeRow{0x80000002, Scope::General, "Speicher unzureichend.",                               "Speicherfehler"},
    CodeRow{0x80000003, Scope::General, "Festplattenplatz unzureichend.",                       "Dateifehler"},
    CodeRow{0x80000004, Scope::General, "Verbindung fehlgeschlagen.",                           "Netzwerkfehler"},
    CodeRow{0x80000005, Scope::General, "Scanner in Betrieb. \nSpäter versuchen.",              "Fehler beim Öffnen."},
    CodeRow{0x80000006, Scope::General, "Verbindung fehlgeschlagen.",                           "Verbindungsfehler"},
    CodeRow{0x80000007, Scope::General, "Kennwort ungültig.",                                   "Kennwortprüfung"},
    CodeRow{0x80000009, Scope::General, "Problem bei der Wiederherstellung.",                   "Dekodierungsfehler"},
    CodeRow{0x8000000A, Scope::General, "Mailbox-Nr. ungültig.",                                "Mailbox-Prüfung"},
    CodeRow{0x8000000B, Scope::General, "Datei nicht gefunden.",                                "Dateiprüfung"},
    CodeRow{0x8000000C, Scope::General, "Größe derzeit nicht unterstützt.",                     "Größenfehler"},
    CodeRow{0x80000011, Scope::General, "Scanner nicht gefunden.",                              "Scannerprüfung"},
    CodeRow{0x80000013, Scope::General, "Fehler in dekodierten Daten.",                         "Datenfehler"},
    CodeRow{0x80000014, Scope::General, "Verbindungs-Timeout",                                  "Timeout-Fehler"},
    CodeRow{0x80000015, Scope::General, "Fehler im Dokukment.\nDas Dokument wird auf Grund folgender Fehler evtl. "
                                        "nicht vollständig abgerufen:\n- Kommunikationsfehler bei der Faxübertragung.\n"
                                        "- Scannerfehler - Dokumentenübertragung abgebrochen.\n"
                                        "- Auftrag am Gerätesteuerpult abgebrochen.",               "Bestätigung"},
    CodeRow{0x80000017, Scope::General, "Datei wird importiert.",                               nullptr},
    CodeRow{0x80000018, Scope::General, "Pfad ungültig.",                                       "Pfadfehler"},
    CodeRow{0x8000001A, Scope::General, "Problem bei der Komprimierung. ",                      "Komprimierungsfehler"},
    CodeRow{0x80000020, Scope::General, "Ungültige Daten auf Festplatte. ",                     "Datenfehler"},
    CodeRow{0x80000021, Scope::General, "Paperwell kann nicht verwendet werden, weil der Anschluss von anderen "
                                        "Anwendungen oder Diensten benutzt wird.\nAnwendungen bzw. Dienste schließen "
                                        "und Programm erneut ausführen.",                           "Anschluss bestätigen"},
    CodeRow{0x80000022, Scope::General, "Paperwell wurde abgebrochen.\nPaperwell vor dem Ausführen neu starten.\n"
                                        "Systemadministrator verständigen, wenn Dienst nicht gestartet werden kann.",
                                                                                                    "Programmstart bestätigen"},
    CodeRow{0x80000023, Scope::General, "Dienstprogramm nicht verfügbar, da keine Berechtigung zur Erstellung "
                                        "globaler Objekte vorliegt.\nSystemadministrator verständigen.\nDie Readme-Datei "
                                        "enthält detaillierte Angaben hierzu.",                     "Benutzerberechtigung bestätigen"},
    CodeRow{0x80000030, Scope::General, "Fehler",                                               "Andere Fehler"},
    CodeRow{0x80000048, Scope::General, "DLL-Einstellung ungültig.",                            "DLL-Einstellungsfehler"},
    CodeRow{0x8000004A, Scope::General, "Übertragungsgröße überschritten",                      "Übertragungsfehler"},
    CodeRow{0x8000004C, Scope::General, "Benutzerprofilpfad kann nicht ermittelt werden.\nPrüfen, ob der Pfad aus dem "
                                        "Ordner [Anwendungsdaten], [Eigene Datei] o. Ä. aufgerufen werden kann.\nWird "
                                        "der falsche Pfad oder kein Pfad aufgerufen, sind die Profildaten evtl. "
                                        "beschädigt.",                                              "Benutzerprofilpfadfehler"},
    CodeRow{0x80000051, Scope::General, "Funktion kann nicht aufgerufen werden.",               "Ändern importierter Dateien"},
    CodeRow{0x80000052, Scope::General, "DLL kann nicht geladen werden",                        "Ändern importierter Dateien"},
    CodeRow{0x80000053, Scope::General, "Geändert",                                             "Ändern importierter Dateien"},
    CodeRow{0x80000054, Scope::General, "Windows-Fehler",                                       "Systemfehler"},
    CodeRow{0x80000055, Scope::General, "Übertragungsfehler",                                   "Salutation-Fehler"},
    CodeRow{0x80000080, Scope::General, "Datei existiert nicht. \nNeu installieren.",           "Prüfung der Einstellungsdatei"},
    CodeRow{0x80000081, Scope::General, "Ungültige Netzwerkeinstellungen",                      "Netzwerkfehler"},
    CodeRow{0x80000082, Scope::General, "Laden nicht möglich. \nNeu installieren.",             "Ladefehler"},
    CodeRow{0x80000083, Scope::General, nullptr,                                                nullptr},
    CodeRow{0x80000084, Scope::General, "Zugriff auf Programmordner oder Temp-Ordner nicht möglich", "Umgebungsfehler"},
    CodeRow{0x80000085, Scope::General, "Anzeigenbreite wie folgt einstellen: \nDateiname: %d-%d \nPfad: %d-%d",
                                                                                                    "Prüfung der Anzeigenbreite "},
    CodeRow{0x80000086, Scope::General, "Scannertreiber wird anderweitig verwendet. \nSpäter versuchen.",
                                                                                                    "Prüfung des Scannertreibers"},
    CodeRow{0x80000087, Scope::General, "Intervall muss zwischen 1 und 60 liegen.",             "Aktualisierungsintervall"},
    CodeRow{0x80000088, Scope::General, "Ordnername ungültig. \nUnzulässige Zeichen: \\  / : * ?  \" < > |.",
                                                                                                    "Eingabe ungültig."},
    CodeRow{0x80000089, Scope::General, "Option \"Lokale Netzwerkscanner suchen\" aktivieren oder Option "
                                        "\"Registrierte Scanner anzeigen\" aktivieren und Scanner registrieren.",
                                                                                                    "Einstellung prüfen"},
    CodeRow{0x80000041, Scope::HostDialog, "Eingabe ungültig. \nGültiger Bereich: 0-255.",      "Eingabe ungültig."},
    CodeRow{0x80000042, Scope::HostDialog, "Eingabe ungültig. \n\",\" (Komma) nicht zulässig. ", "Eingabe ungültig."},
    CodeRow{0x80000043, Scope::HostDialog, "Eingabe ungültig.",                                 "Eingabe ungültig."},
    CodeRow{0x80000044, Scope::HostDialog, "Scannername wurde nicht eingegeben. ",              "Eingabe ungültig."},
    CodeRow{0x80000045, Scope::HostDialog, "Scannername wurde auf 255 Zeichen gekürzt. \n",     "Eingabe ungültig."},
    CodeRow{0x80000046, Scope::HostDialog, "IP-Adresse kann keine Leerzeichen enthalten.",      "Eingabe ungültig."},
    CodeRow{0x80000047, Scope::HostDialog, "Registrierung nicht möglich. \nEs können maximal 50 Geräte registriert "
                                           "werden. ",                                          "Einstellung prüfen"},
    CodeRow{0x8000008A, Scope::HostDialog, "Name in Verwendung. \nEinen anderen Namen eingeben. ", "Einstellung prüfen"},
    CodeRow{0x8000008B, Scope::HostDialog, "IP-Adresse in Verwendung. ",                        "Einstellung prüfen"},
    CodeRow{0x8000008C, Scope::LogOnly,    "Ungültige Zeichen in Dateiname oder Pfad. Dateiname oder Pfad kann nicht "
                                           "für Ordnerbenennung hinzugefügt werden.",           nullptr},
};

// A text with its own id, not derived from a code; viewerString searches these rows before the
// code table, so a row here whose id lies in 0x100 to 0x2FF would win over that code's message or
// caption.
struct StringRow {
    uint32_t id;
    const char* text;
};

// Strings that are not the texts of an error code.  The title format and the short title are
// this program's own choice; the single-instance test compares the title, so it is one text.
constexpr std::array kStrings = {
    StringRow{text::kFirewallWarning, "Paperwell kann nicht auf die Mailbox zugreifen, da im Windows-Firewall keine "
                                      "Ausnahme zugelassen wurde.\nWeiteres hierzu ist der Readme-Datei des "
                                      "Dienstprogramms zu entnehmen."},
    StringRow{text::kConfirmation,    "Bestätigung"},
    StringRow{text::kDeleteCaption,   "Löschen"},
    StringRow{text::kAboutItem,       "Info über Paperwell Mailbox-Viewer..."},
    StringRow{text::kTitleFormat,     "Paperwell Mailbox-Viewer %s"},
    StringRow{text::kShortTitle,      "Paperwell Mailbox-Viewer"},
    StringRow{432,  "Wirklich löschen?"},
    // The document list: column headers, the list font, type, compression and paper-size names.
    StringRow{849,  "Datei-Nr."},
    StringRow{850,  "Dateityp"},
    StringRow{851,  "Datum"},
    StringRow{852,  "Seiten"},
    StringRow{853,  "Seite"},
    StringRow{854,  "Größe"},
    StringRow{855,  "Format"},
    StringRow{856,  "Dateiname"},
    StringRow{857,  "Pfad"},
    StringRow{881,  "9"},
    StringRow{897,  "Courier New"},
    StringRow{4865, "Scan"},
    StringRow{4866, "Dokument für Abruf"},
    StringRow{4867, "Empfangenes Fax"},
    StringRow{4868, "Host"},
    StringRow{4869, "   "},
    StringRow{4870, "Für Druck gespeichert"},
    StringRow{4871, "Empfangene E-Mail"},
    StringRow{5377, "A4"},
    StringRow{5378, "A3"},
    StringRow{5379, "B4"},
    StringRow{5380, "A5"},
    StringRow{5381, "B5"},
    StringRow{5382, "A6"},
    StringRow{5383, "B6"},
    StringRow{5384, "US-Letter"},
    StringRow{5385, "US-Legal"},
    StringRow{5386, "US-Ledger"},
    StringRow{5387, "Statement"},
    StringRow{5388, "Folio"},
    StringRow{5389, "100 x 148 mm"},
    StringRow{5390, "8K"},
    StringRow{5391, " 8 x 10 Zoll"},
    StringRow{5393, " "},
    StringRow{5395, "A0"},
    StringRow{5396, "A1"},
    StringRow{5397, "A2"},
    StringRow{5398, "B1"},
    StringRow{5399, "B2"},
    StringRow{5400, "B3"},
    StringRow{5401, "17 x 22 Zoll"},
    StringRow{5402, "22 x 34 Zoll"},
    StringRow{5403, "34 x 44 Zoll"},
    StringRow{5404, "8,46 x 12,4 Zoll"},
    StringRow{5405, "4 x 6 Zoll"},
    StringRow{5406, "11 x 15 Zoll"},
    StringRow{5407, "16K"},
    StringRow{5409, "Foto L"},
    StringRow{5410, "Foto 2L"},
    StringRow{5411, "7,25 x 10,5 Zoll"},
    StringRow{5412, "A4-Deckblatt"},
    StringRow{5413, "3,5 x 5,5 Zoll"},
    StringRow{5414, "US-Letter-Deckblatt"},
    StringRow{5415, "6 x 9 Zoll"},
    StringRow{5633, "BMP"},
    StringRow{5634, "MH"},
    StringRow{5635, "MR"},
    StringRow{5636, "MMR"},
    StringRow{5637, "JPG"},
    StringRow{5641, "RAW"},
    // The version dialog and the import settings dialog.
    StringRow{913,  "Paperwell Mailbox-Viewer"},
    StringRow{914,  "Paperwell Mailbox-Viewer\nVersion %s\nAlle Rechte vorbehalten."},
    StringRow{944,  "Hohe Qualität"},
    StringRow{945,  "Standard"},
    StringRow{946,  "Starke Komprimierung"},
    StringRow{960,  "&L"},
    StringRow{961,  "Au&tomatisch"},
    StringRow{962,  "Au&tomatisch"},
    StringRow{963,  "Au&tomatisch"},
    StringRow{964,  "Die eingegebene Zeichenfolge kann an den Datei- und Ordnernamen angehängt werden."},
    StringRow{965,  "Die eingegebene oder automatisch generierte Zeichenfolge kann an den Datei- und Ordnernamen "
                    "angehängt werden."},
    StringRow{966,  "Die eingegebene oder automatisch generierte Zeichenfolge kann an den Datei- und Ordnernamen "
                    "angehängt werden."},
    StringRow{967,  "Bei Auswahl von \"Automatisch\" wird für Scans und Abrufdokumente automatisch ein Name "
                    "vergeben, eingehende Faxdokumente und E-Mail-Nachrichten erhalten eine Pfadzuweisung."},
    StringRow{text::kUnknownError,    "Unbekannter Fehler"},
    StringRow{text::kUnknownErrorCaption, "Andere Fehler"},
};

// Pairs a mailbox client library result with the viewer code used for it; several library results
// may share one viewer code, as MBX_E_IN_PROGRESS and MBX_E_BOOT_LOCK both give
// code::kDriverInUse, but each library result appears only once.
struct TranslationRow {
    int32_t client;
    uint32_t viewer;
};

// Every library result the viewer knows; any other becomes 0x80000030.
constexpr std::array kTranslation = {
//  library result            viewer result
    TranslationRow{MBX_OK,               code::kSuccess},
    TranslationRow{MBX_E_MEMORY,         code::kNoMemory},
    TranslationRow{MBX_E_DISK,           code::kDiskFull},
    TranslationRow{MBX_E_NO_SCANNER,     code::kScannerNotFound},
    TranslationRow{MBX_E_MAILBOX,        code::kInvalidMailbox},
    TranslationRow{MBX_E_NOT_FOUND,      code::kNotFound},
    TranslationRow{MBX_E_PATH,           code::kInvalidPath},
    TranslationRow{MBX_E_BUSY,           code::kScannerBusy},
    TranslationRow{MBX_E_IMPORTING,      code::kImporting},
    TranslationRow{MBX_E_PASSWORD,       code::kWrongPassword},
    TranslationRow{MBX_E_NETWORK,        code::kNetwork},
    TranslationRow{MBX_E_CONNECTION,     code::kConnection},
    TranslationRow{MBX_E_TRANSMISSION,   code::kTransfer},
    TranslationRow{MBX_E_DEFECTIVE,      code::kDefective},
    TranslationRow{MBX_E_TIMEOUT,        code::kTimeout},
    TranslationRow{MBX_E_DATA,           code::kDecodedData},
    TranslationRow{MBX_E_DECODE,         code::kRestoration},
    TranslationRow{MBX_E_COMPRESSION,    code::kCompression},
    TranslationRow{MBX_E_STORE,          code::kStoreData},
    TranslationRow{MBX_E_PORT_IN_USE,    code::kPortInUse},
    TranslationRow{MBX_E_NOT_STARTED,    code::kServiceStopped},
    TranslationRow{MBX_E_GLOBAL_RIGHT,   code::kGlobalRight},
    TranslationRow{MBX_E_IN_PROGRESS,    code::kDriverInUse},
    TranslationRow{MBX_E_BOOT_LOCK,      code::kDriverInUse},
    TranslationRow{MBX_E_LOAD,           code::kCannotLoad},
    TranslationRow{MBX_CANCELLED,        code::kQuiet},
};

// Consulted only by isNoRefreshCode, with an exact comparison of the whole code; the order of the
// entries has no effect, and any code left out answers false.
constexpr std::array kNoRefreshCodes = {
    code::kNoMemory,         code::kNetwork,      code::kScannerBusy, code::kConnection,
    code::kWrongPassword,    code::kInvalidMailbox, code::kScannerNotFound, code::kDecodedData,
    code::kTimeout,          code::kImporting,    code::kServiceStopped, code::kGlobalRight,
    code::kOther,            code::kTransfer,
};
// clang-format on

// A wrong row (a duplicate code or string id) fails the build.
constexpr bool uniqueCodes()
{
    // Compares low bytes, because the low byte is all that picks the strings: two rows with the
    // same low byte would read the same message and caption ids, and rowOf would never reach the
    // second.
    for (size_t i = 0; i < kCodes.size(); ++i)
        for (size_t j = i + 1; j < kCodes.size(); ++j)
            if ((kCodes[i].code & 0xFF) == (kCodes[j].code & 0xFF))
                return false;
    // Every code must carry the high bits 0x800000: rowOf rejects any other code, and viewerString
    // rebuilds a code as 0x80000000 plus the id's low byte, so a row outside that range could
    // never be found.
    for (const CodeRow& row : kCodes)
        if ((row.code & 0xFFFFFF00u) != 0x80000000u)
            return false;
    return true;
}
// Evaluated by the compiler; a table that breaks either rule stops the build with this message
// instead of showing the wrong texts at run time.
static_assert(uniqueCodes(), "two rows of the code table select the same strings");

// Only the library side must be unique: translateClientResult stops at the first match, so a
// second row for the same result would never be reached; one viewer code for several results is
// allowed.
constexpr bool uniqueTranslations()
{
    // The pairwise loop is quadratic, which costs nothing at run time because it runs only in the
    // compiler.
    for (size_t i = 0; i < kTranslation.size(); ++i)
        for (size_t j = i + 1; j < kTranslation.size(); ++j)
            if (kTranslation[i].client == kTranslation[j].client)
                return false;
    return true;
}
static_assert(uniqueTranslations(), "a library result is translated twice");

// Finds the row of a full viewer code, or null when the code lies outside 0x800000xx or has no
// row; 0x80000001, for instance, gives null because no row holds it.
const CodeRow* rowOf(uint32_t code)
{
    // Codes with other high bits, such as 0x40000018, are rejected here even though their low byte
    // matches a row.
    if ((code & 0xFFFFFF00u) != 0x80000000u)
        return nullptr;
    // Compares the whole code; uniqueCodes ensures that at most one row matches, so the first hit
    // found by find_if is the only one.
    const auto it =
        std::find_if(kCodes.begin(), kCodes.end(), [code](const CodeRow& r) { return r.code == code; });
    // The pointer leads into the constexpr array, which lives for the whole program, so callers
    // may keep it.
    return it == kCodes.end() ? nullptr : &*it;
}

} // namespace

// A linear scan; uniqueTranslations ensures at most one match. MBX_CANCELLED becomes code::kQuiet,
// for which ErrorReporter::report returns without showing anything, and any result not in the
// table becomes code::kOther.
uint32_t translateClientResult(int32_t clientResult)
{
    for (const TranslationRow& row : kTranslation)
        if (row.client == clientResult)
            return row.viewer;
    return code::kOther;
}

// Decides whether a code gets its own texts: General rows for every caller, HostDialog rows only
// for ReporterKind::HostDialog, LogOnly rows and unknown codes never; 0x80000041 asked with
// ReporterKind::General, for example, gives false.
bool isListed(uint32_t code, ReporterKind kind)
{
    const CodeRow* row = rowOf(code);
    if (row == nullptr)
        return false;
    // Example: 0x8000008C has a LogOnly row, so it is never listed and the reporter shows the
    // unknown-error texts, while ErrorReporter::logOnly still logs the row's own message.
    return row->scope == Scope::General ||
           (row->scope == Scope::HostDialog && kind == ReporterKind::HostDialog);
}

// Listed codes get the pair of strings selected by their low byte, all others the unknown-error
// pair; a null column in the row comes back as an empty string unless kStrings has a row with that
// id.
MessageText messageFor(uint32_t code, ReporterKind kind)
{
    // LogOnly rows and codes without a row land here too, so every code yields some pair of texts.
    if (!isListed(code, kind))
        return {viewerText(text::kUnknownError), viewerText(text::kUnknownErrorCaption)};
    // Example: 0x80000087 reads strings 0x187 and 0x287.
    return {viewerText(0x100 + (code & 0xFF)), viewerText(0x200 + (code & 0xFF))};
}

// Turns a missing text into an empty string, so callers always get a string; use viewerString
// where absent and empty must be told apart.
std::string viewerText(uint32_t id)
{
    // A null column, an unknown id and an id outside both ranges all end here as the same empty
    // string.
    return std::string(viewerString(id).value_or(""));
}

// Searches kStrings first; for an id in 0x100 to 0x1FF or 0x200 to 0x2FF it then rebuilds the code
// from the id's low byte and returns that row's message or caption. The views point at string
// literals, so they stay valid for the whole program.
std::optional<std::string_view> viewerString(uint32_t id)
{
    // The table is unsorted, so the scan is linear and stops at the first row with the id.
    for (const StringRow& row : kStrings)
        if (row.id == id)
            return row.text;
    // Ids outside these two ranges, such as 0x300, can only come from kStrings and otherwise give
    // nullopt.
    const bool message = id >= 0x100 && id <= 0x1FF;
    const bool caption = id >= 0x200 && id <= 0x2FF;
    if (!message && !caption)
        return std::nullopt;
    // Example: id 0x218, when kStrings has no such row, becomes code 0x80000018 and returns that
    // row's caption column.
    const CodeRow* row = rowOf(0x80000000u | (id & 0xFF));
    if (row == nullptr)
        return std::nullopt;
    // A null column, such as the caption of 0x80000017 or both columns of 0x80000083, gives
    // nullopt rather than an empty view.
    const char* text = message ? row->message : row->caption;
    if (text == nullptr)
        return std::nullopt;
    return text;
}

// True only for the exact codes in kNoRefreshCodes; every other code, including any not in the
// code table, gives false.
bool isNoRefreshCode(uint32_t code)
{
    return std::find(kNoRefreshCodes.begin(), kNoRefreshCodes.end(), code) != kNoRefreshCodes.end();
}

} // namespace boxview
