// reporter.cpp - message boxes for result codes, the unattended error box and the error log.
#include "reporter.h"

#include "binding.h"
#include "settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace boxview
{
namespace
{

constexpr size_t kMessageCapacity = 511;
constexpr size_t kCaptionCapacity = 255;
constexpr size_t kProductCapacity = 254;
constexpr int kLogMessageCapacity = 1024;

// Cuts text to at most `limit` octets without splitting a UTF-8 character.
std::string cut(std::string text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// Codes that interrupt an unattended refresh with a normal box that waits for the user: the
// user must act on them before polling can do anything useful.
bool needsTheUser(uint32_t code)
{
    return code == code::kNoMemory || code == code::kDiskFull || code == code::kInvalidPath;
}

} // namespace

void ErrorReporter::setUnattendedProductName(std::string_view name)
{
    product_ = cut(std::string(name), kProductCapacity);
}

int ErrorReporter::report(Owner owner, uint32_t code, ReporterKind kind)
{
    if (code == code::kSuccess || code == code::kQuiet)
        return 1;
    if (code == code::kSilent)
        return 0;
    MessageText text = messageFor(code, kind);
    text.message = cut(std::move(text.message), kMessageCapacity);
    text.caption = cut(std::move(text.caption), kCaptionCapacity);
    if (code == code::kWidthRange) {
        char filled[kMessageCapacity + 1];
        std::snprintf(filled, sizeof filled, text.message.c_str(), settings_.number(Key::DocNameDispWidthMin),
                      settings_.number(Key::DocNameDispWidthMax),
                      settings_.number(Key::OtherPartyDispWidthMin),
                      settings_.number(Key::OtherPartyDispWidthMax));
        text.message = filled;
    }
    if (unattended_ && !needsTheUser(code)) {
        lastMessage_ = text.message;
        lastCaption_ = text.caption;
        const std::string line = logLine(product_, box_, document_, code, text.message);
        sink_.showErrorBox(owner, lastMessage_, lastCaption_);
        append(line);
        return 0;
    }
    sink_.showMessage(owner, text.message, text.caption);
    return 0;
}

void ErrorReporter::logOnly(std::string_view productName, long box, long document, uint32_t code)
{
    const auto message = viewerString(0x100 + (code & 0xFF));
    append(logLine(cut(std::string(productName), kProductCapacity), box, document, code,
                   cut(std::string(message.value_or("")), kMessageCapacity)));
}

std::string ErrorReporter::logPath() const
{
    if (common_.TevComGetApplicationDataPath == nullptr)
        return {}; // the common library is not bound (early start-up)
    char folder[TEVCOM_MAX_PATH + 1] = "";
    const std::string dir = common_.TevComGetApplicationDataPath(folder, sizeof folder);
    if (dir.empty())
        return {};
    return dir + "/" + kErrorLogName;
}

std::string ErrorReporter::logLine(std::string_view product, long box, long document, uint32_t code,
                                   const std::string& message) const
{
    // Line feeds of the message become the two characters backslash and n: one entry, one line.
    char flat[kLogMessageCapacity] = "";
    if (common_.TevComReplaceLFOfString != nullptr)
        common_.TevComReplaceLFOfString(message.c_str(), "\\n", flat, sizeof flat);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string productText(product);
    const int size =
        std::snprintf(nullptr, 0, "%d-%d-%d-%d-%d-%d,%s,%ld,%ld,%lx,%s\r\n", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      productText.c_str(), box, document, static_cast<unsigned long>(code), flat);
    std::string line(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(line.data(), line.size(), "%d-%d-%d-%d-%d-%d,%s,%ld,%ld,%lx,%s\r\n", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  productText.c_str(), box, document, static_cast<unsigned long>(code), flat);
    line.resize(static_cast<size_t>(size));
    return line;
}

void ErrorReporter::append(const std::string& line) const
{
    const std::string path = logPath();
    if (path.empty())
        return;
    // O_APPEND: lines of several viewers land whole at the end, never over each other.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // the line is lost; the reporter never reports its own log
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

} // namespace boxview
