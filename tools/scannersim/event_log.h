// The simulator's log: one JSON object per line for every message and call it receives or sends,
// so that tests can assert what the PC sent.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace scannersim
{

// Builds one JSON object.  Keys are written as given (callers use plain identifiers); text values
// are escaped: valid UTF-8 passes unchanged, every other octet below 0x20 or not part of a valid
// UTF-8 sequence is written as \u00XX, so a line never breaks and never holds invalid JSON.
class JsonObject
{
  public:
    JsonObject& text(std::string_view key, std::string_view value);
    JsonObject& octets(std::string_view key, std::span<const uint8_t> value); // as text, escaped
    JsonObject& hex(std::string_view key, std::span<const uint8_t> value, std::size_t limit = 64);
    JsonObject& number(std::string_view key, int64_t value);
    JsonObject& boolean(std::string_view key, bool value);
    JsonObject& object(std::string_view key, const JsonObject& value);
    JsonObject& raw(std::string_view key, std::string_view json); // already valid JSON

    // The object's text, "{...}".
    std::string str() const { return "{" + body_ + "}"; }
    bool empty() const { return body_.empty(); }

  private:
    void key(std::string_view k);
    std::string body_;
};

// Appends a JSON string literal for value (quotes included) to out.
void appendJsonString(std::string& out, std::span<const uint8_t> value);

// Writes JSON lines to a file (or standard error), flushed after every line so that a reader sees
// each event as soon as the simulator has acted on it.  Safe to use from several threads.
class EventLog
{
  public:
    EventLog() = default; // standard error
    // Opens path for appending; throws std::runtime_error when it cannot.
    explicit EventLog(const std::string& path);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Writes the event with "time" (UTC, milliseconds) and "event" first.
    void write(std::string_view event, const JsonObject& fields);

  private:
    std::FILE* file_ = nullptr; // null: standard error
    std::mutex mutex_;
};

} // namespace scannersim
