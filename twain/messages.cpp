// messages.cpp - the source's string table and its message boxes.  A driver result's text and
// caption come from the driver's own table (string 256 and 512 plus the result's low bits); the
// source's own messages from the table below.
#include <platform/library.h>

#include <cstdio>
#include <mutex>

#include "selection.h"
#include "source.h"

namespace scansource
{

namespace
{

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
    {304, "Der Scanner oder die Mailbox des Begleitprogramms kann nicht angezeigt werden."},
    {330, "Übertragungsgröße überschritten"},
    {340, "Die Verbindung zum Begleitprogramm kann nicht hergestellt werden."},
    {384, "Eine Datei fehlt. Bitte installieren Sie das Programm neu."},
    {386, "Eine Komponente kann nicht geladen werden. Bitte installieren Sie das Programm neu."},
    {388, "Auf den Programmordner oder den temporären Ordner kann nicht zugegriffen werden."},
    {560, "Bestätigung"},
    {596, "Bestätigung"},
    {640, "Datei fehlt"},
    {642, "Ladefehler"},
    {644, "Zugriffsfehler"},
    {837, "Abbruch prüfen"},
    {838, "Abbrechen?"},
};
// clang-format on

} // namespace

std::vector<std::pair<int, int>>& shownMessages()
{
    static std::vector<std::pair<int, int>> shown;
    return shown;
}

std::string stringText(int id)
{
    for (const Row& r : kStrings)
        if (r.id == id)
            return r.text;
    char text[1024] = {};
    if (PfModule driver = driverModule();
        driver != nullptr && pfLoadString(driver, static_cast<uint32_t>(id), text, sizeof text) > 0)
        return text;
    return {};
}

void showMessage(int textId, int captionId)
{
    shownMessages().emplace_back(textId, captionId);
    std::fprintf(stderr, "scansource: %s: %s\n", stringText(captionId).c_str(), stringText(textId).c_str());
}

void showResultMessage(int32_t driverResult)
{
    showMessage(SCN_MESSAGE_ID(driverResult), SCN_CAPTION_ID(driverResult));
}

} // namespace scansource
