// savedmailbox.h - the mailbox saved for the next start ([SaveInfo] of the viewer's settings)
// and the scrambling that keeps its password out of plain sight in the file.
#pragma once

#include <boxclient.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boxview
{

class Settings;

// The scrambled form: "!" and three characters from 34 to 126 per password character.  No key:
// this keeps the password from a glance at the file, not from a reader who knows the rule.
// Empty when the password cannot be scrambled (empty, over capacity - 1 octets in scrambled form,
// or a character outside blank to "~", which the reader could not restore).
std::string scramblePassword(std::string_view password, size_t capacity);
// The password of a scrambled text; a text that is not in scrambled form is a plain password
// and comes back unchanged.  Empty optional when neither fits the capacity or the form is broken.
std::optional<std::string> unscramblePassword(std::string_view text, size_t capacity);

// The capacity of the password buffers of the saved mailbox.
inline constexpr size_t kSavedPasswordCapacity = 256;

struct SavedMailbox {
    MbxDeviceId device{};
    int32_t box = 0;
    std::string password;
};

// The saved mailbox when [SaveInfo] CheckSum is not "0" and an address is saved.  A password
// stored in plain text is used as it is and written back in scrambled form.
std::optional<SavedMailbox> readSavedMailbox(Settings& settings);

// Saves the mailbox opened with "Kennwort speichern" checked; false when a key cannot be written.
bool saveMailbox(Settings& settings, const MbxDeviceId& device, std::string_view boxText,
                 std::string_view password, std::string_view scannerName);
// Forgets it: only CheckSum changes, the other keys stay as they are.
bool forgetMailbox(Settings& settings);

} // namespace boxview
