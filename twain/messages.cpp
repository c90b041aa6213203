// messages.cpp - the source's string table and its message boxes.  A driver result's text and
// caption come from the driver's own table (string 256 and 512 plus the result's low bits); the
// source's own messages from the table below.
#include <platform/library.h>

#include <cstdio>
#include <mutex>

#include "dialog.h"
#include "selection.h"
#include "source.h"

namespace scansource
{

namespace
{

// One entry of the source's string table; an id missing here falls through to the driver module's
// strings.
struct Row {
    int id;
    const char* text;
};

// clang-format off
constexpr Row kStrings[] = {
    {0, ""},
    {1, "Quorvin"},
    {2, "Paperwell Mailbox"},
    {3, "April 1998"},
    {280, "Pfad ungültig."},
    {304, "Der Scanner oder die Mailbox des Begleitprogramms kann nicht angezeigt werden."},
    {330, "Übertragungsgröße überschritten"},
    {340, "Die Verbindung zum Begleitprogramm kann nicht hergestellt werden."},
    {384, "Eine Datei fehlt. Bitte installieren Sie das Programm neu."},
    {386, "Eine Komponente kann nicht geladen werden. Bitte installieren Sie das Programm neu."},
    {387, "Der Ordner für temporäre Dateien ist nicht eingestellt."},
    {388, "Zugriff auf Programmordner oder Temp-Ordner nicht möglich"},
    {389, "Anzeigenbreite wie folgt einstellen: \nDateiname: %d-%d \nPfad: %d-%d"},
    {393, "Aktivieren Sie die Suche nach lokalen Netzwerkscannern oder registrieren Sie mindestens einen Scanner."},
    {432, "Wirklich löschen?"},
    {512, "Paperwell kann nicht auf die Mailbox zugreifen, da im Windows-Firewall keine Ausnahme zugelassen "
          "wurde.\nWeiteres hierzu ist der Readme-Datei des Dienstprogramms zu entnehmen."},
    {536, "Fehler"},
    {560, "Bestätigung"},
    {596, "Bestätigung"},
    {640, "Datei fehlt"},
    {642, "Ladefehler"},
    {643, "Umgebungsfehler"},
    {644, "Umgebungsfehler"},
    {645, "Eingabefehler"},
    {649, "Bestätigung"},
    {768, "Bestätigung"},
    {817, "&Info über Paperwell Mailbox..."},
    {833, "Seite"},
    {834, "Seite"},
    {835, ": wird vom Scanner importiert"},
    {836, ": wird verarbeitet"},
    {837, "Abbruch prüfen"},
    {838, "Abbrechen?"},
    {853, "Seite"},
    {5394, "-"},
    {5633, "BMP"},
    {5634, "MH"},
    {5635, "MR"},
    {5636, "MMR"},
    {5637, "JPG"},
    {5638, "JBG"},
    {5640, "-"},
    {5641, "RAW"},
    {5642, "PAKET"},
};
// clang-format on

} // namespace

std::vector<std::pair<int, int>>& shownMessages()
{
    // A function-local static, built on the first call, that holds every (text id, caption id)
    // pair showMessage was given, in order; nothing removes its entries.
    static std::vector<std::pair<int, int>> shown;
    return shown;
}

std::string stringText(int id)
{
    // The source's table is searched first, so an id present in both tables shows the source's
    // text.
    for (const Row& r : kStrings)
        if (r.id == id)
            return r.text;
    char text[1024] = {};
    // With no driver module loaded, or when pfLoadString returns 0 or less, the result is an empty
    // string.
    if (PfModule driver = driverModule();
        driver != nullptr && pfLoadString(driver, static_cast<uint32_t>(id), text, sizeof text) > 0)
        return text;
    return {};
}

void showMessage(int textId, int captionId)
{
    // Every call records the pair and writes it to stderr; a message box appears only while the
    // dialog is open.
    shownMessages().emplace_back(textId, captionId);
    std::fprintf(stderr, "scansource: %s: %s\n", stringText(captionId).c_str(), stringText(textId).c_str());
    if (dialogOpen())
        messageBox(QString::fromStdString(stringText(captionId)), QString::fromStdString(stringText(textId)));
}

void showResultMessage(int32_t driverResult)
{
    // Both ids come from the same driver result, so a result's text and its caption are always
    // shown together.
    showMessage(SCN_MESSAGE_ID(driverResult), SCN_CAPTION_ID(driverResult));
}

} // namespace scansource
