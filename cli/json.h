// A small writer of one JSON document: objects, arrays, strings, numbers and booleans, with the
// commas placed by the writer and every string escaped as valid UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace boxtool
{

// Escapes a text as a JSON string literal, quotes included.  Valid UTF-8 passes unchanged; control
// characters become escapes; a byte that is not part of a valid UTF-8 sequence becomes U+FFFD, so
// that the output stays valid whatever a scanner sends.
std::string jsonString(std::string_view text);

class JsonWriter
{
  public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The key of the next member of the current object.
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(int64_t number);
    JsonWriter& value(int32_t number) { return value(static_cast<int64_t>(number)); }
    JsonWriter& value(bool flag);
    // The document so far (complete once every object and array is ended).
    const std::string& text() const { return out_; }

  private:
    void beforeValue();
    std::string out_;
    std::vector<bool> first_; // per open container: no member written yet
    bool afterKey_ = false;
};

} // namespace boxtool
