// results.h - the viewer's result codes: the code space, the translation of mailbox client
// library results into it, and the message text and caption each code shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boxview
{

// Viewer result codes.  0 and 1 show nothing; 0x800000NN is an error whose message is string
// 0x100 + NN and whose caption is string 0x200 + NN of the viewer's string table.
namespace code
{
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kQuiet = 1; // cancelled: nothing to show
inline constexpr uint32_t kNoMemory = 0x80000002;
inline constexpr uint32_t kDiskFull = 0x80000003;
inline constexpr uint32_t kNetwork = 0x80000004;
inline constexpr uint32_t kScannerBusy = 0x80000005;
inline constexpr uint32_t kConnection = 0x80000006;
inline constexpr uint32_t kWrongPassword = 0x80000007;
inline constexpr uint32_t kRestoration = 0x80000009;
inline constexpr uint32_t kInvalidMailbox = 0x8000000A;
inline constexpr uint32_t kNotFound = 0x8000000B;
inline constexpr uint32_t kScannerNotFound = 0x80000011;
inline constexpr uint32_t kDecodedData = 0x80000013;
inline constexpr uint32_t kTimeout = 0x80000014;
inline constexpr uint32_t kDefective = 0x80000015;
inline constexpr uint32_t kImporting = 0x80000017;
inline constexpr uint32_t kInvalidPath = 0x80000018;
inline constexpr uint32_t kCompression = 0x8000001A;
inline constexpr uint32_t kStoreData = 0x80000020;
inline constexpr uint32_t kPortInUse = 0x80000021;
inline constexpr uint32_t kServiceStopped = 0x80000022;
inline constexpr uint32_t kGlobalRight = 0x80000023;
inline constexpr uint32_t kOther = 0x80000030;
inline constexpr uint32_t kProfileFolder = 0x8000004C;
inline constexpr uint32_t kSystem = 0x80000054;
inline constexpr uint32_t kTransfer = 0x80000055;
inline constexpr uint32_t kSilent = 0x80000056; // an error already shown: the reporter stays quiet
inline constexpr uint32_t kSettingsFileMissing = 0x80000080;
inline constexpr uint32_t kCannotLoad = 0x80000082;
inline constexpr uint32_t kEnvironment = 0x80000084;
inline constexpr uint32_t kWidthRange = 0x80000085;
inline constexpr uint32_t kDriverInUse = 0x80000086;
inline constexpr uint32_t kInterval = 0x80000087;
inline constexpr uint32_t kFolderName = 0x80000088;
inline constexpr uint32_t kNoScannerSource = 0x80000089;
inline constexpr uint32_t kNameNotUsable = 0x8000008C;
} // namespace code

// String ids that are not the message or caption of an error code.
namespace text
{
inline constexpr uint32_t kFirewallWarning = 512;
inline constexpr uint32_t kConfirmation = 768;
inline constexpr uint32_t kDeleteCaption = 688;
inline constexpr uint32_t kAboutItem = 818;
inline constexpr uint32_t kTitleFormat = 928;
inline constexpr uint32_t kShortTitle = 5121;
inline constexpr uint32_t kUnknownError = 65534;
inline constexpr uint32_t kUnknownErrorCaption = 65535;
} // namespace text

// The mailbox client library's result as a viewer result code (every library call passes here).
uint32_t translateClientResult(int32_t clientResult);

// Which reporter shows a code with its own texts: the general one, or the host registration
// dialog's, which also knows the input errors of that dialog.
enum class ReporterKind { General, HostDialog };

struct MessageText {
    std::string message;
    std::string caption;
};

// The message and caption of a code as the reporter of that kind shows it: the code's own
// strings when it is listed for that reporter, "Unbekannter Fehler" / "Andere Fehler" otherwise.
// A string absent from the table gives an empty text.  Formats (0x80000085) are not filled here.
MessageText messageFor(uint32_t code, ReporterKind kind = ReporterKind::General);

// Whether the reporter of that kind lists the code with its own texts.
bool isListed(uint32_t code, ReporterKind kind = ReporterKind::General);

// String `id` of the viewer's string table; empty when the table has no such string.
std::optional<std::string_view> viewerString(uint32_t id);
// The same as text ("" when the table has no such string).
std::string viewerText(uint32_t id);

// The codes after which a delete or import does not fetch the list again: the connection to
// the scanner or the program is in a state where another fetch would only fail the same way.
bool isNoRefreshCode(uint32_t code);

} // namespace boxview
