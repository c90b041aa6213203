// The lookup service's system-log entries: the string table of the error classes and the log sink.
#include "eventlog.h"

#include <syslog.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace slm
{
namespace
{

constexpr const char* kSource = "QvnSlm12";

struct ClassText {
    ErrorClass cls;
    int stringId; // the string resource of the design, kept for reference
    const char* text;
};
// The texts of the installation's string table, in its language (German).
constexpr std::array kClassTexts{
    ClassText{ErrorClass::Memory, 258, "Speicher unzureichend."},
    ClassText{ErrorClass::NetSettings, 385, "Ungültige Netzwerkeinstellungen"},
    ClassText{ErrorClass::Network, 260, "Verbindung fehlgeschlagen."},
    ClassText{ErrorClass::Connection, 262, "Verbindung fehlgeschlagen."},
    ClassText{ErrorClass::Other, 304, "Fehler"},
    ClassText{ErrorClass::PortInUse, 289,
              "Das Dienstprogramm kann nicht verwendet werden, weil der Port von anderen Anwendungen "
              "oder Diensten verwendet wird. Beenden Sie diese Anwendungen oder Dienste und starten "
              "Sie erneut."},
};

std::mutex gSinkLock;

} // namespace

const char* eventLogText(ErrorClass cls)
{
    for (const auto& row : kClassTexts)
        if (row.cls == cls)
            return row.text;
    return nullptr;
}

void writeEventLogEntry(ErrorClass cls)
{
    const char* text = eventLogText(cls);
    if (text == nullptr)
        return;
    std::lock_guard lock(gSinkLock);
    if (const char* file = std::getenv("PW_SLMD_EVENT_LOG"); file != nullptr && *file != '\0') {
        if (FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "%s: error 0xC0000003: %s\n", kSource, text);
            std::fclose(f);
        }
        return;
    }
    openlog(kSource, LOG_PID, LOG_DAEMON);
    syslog(LOG_ERR, "%s", text);
    closelog();
}

} // namespace slm
