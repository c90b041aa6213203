// Writes the simulator's JSON-lines log.
#include "event_log.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace scannersim
{

namespace
{

// Length of the valid UTF-8 sequence at s[i], or 0 when the octet there does not start one.
std::size_t utf8Length(std::span<const uint8_t> s, std::size_t i)
{
    const uint8_t c = s[i];
    std::size_t n = 0;
    uint32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, min = 0x10000;
    else
        return 0;
    if (i + n > s.size())
        return 0;
    uint32_t cp = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

std::span<const uint8_t> bytesOf(std::string_view s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

} // namespace

void appendJsonString(std::string& out, std::span<const uint8_t> value)
{
    static const char digits[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < value.size();) {
        const uint8_t c = value[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (std::size_t n = c >= 0x80 ? utf8Length(value, i) : 0; n != 0) {
            out.append(reinterpret_cast<const char*>(value.data() + i), n);
            i += n;
        } else {
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 15];
            ++i;
        }
    }
    out += '"';
}

void JsonObject::key(std::string_view k)
{
    if (!body_.empty())
        body_ += ',';
    appendJsonString(body_, bytesOf(k));
    body_ += ':';
}

JsonObject& JsonObject::text(std::string_view k, std::string_view value)
{
    return octets(k, bytesOf(value));
}

JsonObject& JsonObject::octets(std::string_view k, std::span<const uint8_t> value)
{
    key(k);
    appendJsonString(body_, value);
    return *this;
}

JsonObject& JsonObject::hex(std::string_view k, std::span<const uint8_t> value, std::size_t limit)
{
    static const char digits[] = "0123456789abcdef";
    key(k);
    body_ += '"';
    for (std::size_t i = 0; i < value.size() && i < limit; ++i) {
        body_ += digits[value[i] >> 4];
        body_ += digits[value[i] & 15];
    }
    if (value.size() > limit)
        body_ += "...";
    body_ += '"';
    return *this;
}

JsonObject& JsonObject::number(std::string_view k, int64_t value)
{
    key(k);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::boolean(std::string_view k, bool value)
{
    key(k);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::object(std::string_view k, const JsonObject& value)
{
    return raw(k, value.str());
}

JsonObject& JsonObject::raw(std::string_view k, std::string_view json)
{
    key(k);
    body_ += json;
    return *this;
}

EventLog::EventLog(const std::string& path) : file_(std::fopen(path.c_str(), "a"))
{
    if (file_ == nullptr)
        throw std::runtime_error("cannot open the log file " + path);
}

EventLog::~EventLog()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

void EventLog::write(std::string_view event, const JsonObject& fields)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));

    JsonObject head;
    head.text("time", stamp).text("event", event);
    std::string line = head.str();
    if (!fields.empty()) {
        line.pop_back(); // the closing brace
        line += ',';
        const std::string rest = fields.str();
        line.append(rest, 1, std::string::npos);
    }
    line += '\n';
    std::lock_guard lock(mutex_);
    std::FILE* out = file_ != nullptr ? file_ : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

} // namespace scannersim
