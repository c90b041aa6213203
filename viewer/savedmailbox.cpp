// savedmailbox.cpp - reading and writing the saved mailbox, and its password's scrambled form.
#include "savedmailbox.h"

#include "access.h"
#include "settings.h"

#include <chrono>
#include <random>

namespace boxview
{
namespace
{

constexpr int kLow = 34, kHigh = 126;

bool inForm(int c)
{
    return c >= kLow && c <= kHigh;
}

// The process's generator, seeded from the time once.
std::minstd_rand& generator()
{
    static std::minstd_rand engine(
        static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    return engine;
}

// A value from 34 to 125 (a draw modulo 126, drawn again below 34) that satisfies `ok`.
template <typename Ok> int draw(Ok ok)
{
    for (;;) {
        const int v = static_cast<int>(generator()() % 126);
        if (v >= kLow && ok(v))
            return v;
    }
}

} // namespace

std::string scramblePassword(std::string_view password, size_t capacity)
{
    if (password.empty() || capacity == 0 || 1 + 3 * password.size() >= capacity)
        return {};
    std::string out = "!";
    for (const char ch : password) {
        const int v = static_cast<unsigned char>(ch);
        // Only characters the reader restores: anything else would come back as another password.
        if (!inForm(v) && v != ' ' && v != '!')
            return {};
        // x is drawn again while it would put z out of the form, so that a blank never fails
        // by chance.
        const int x = draw([v](int c) { return inForm((c > v ? c - v : v - c) + kLow); });
        // The parity of y tells the reader on which side of x the character lies.
        const int y = draw([&](int c) { return v >= x ? c % 2 == 1 : c % 2 == 0; });
        const int z = (v >= x ? v - x : x - v) + kLow;
        if (!inForm(x) || !inForm(y) || !inForm(z))
            return {};
        out += static_cast<char>(x);
        out += static_cast<char>(y);
        out += static_cast<char>(z);
    }
    return out;
}

std::optional<std::string> unscramblePassword(std::string_view text, size_t capacity)
{
    if (text.empty() || capacity == 0)
        return std::nullopt;
    const bool scrambled = text[0] == '!' && text.find('!', 1) == std::string_view::npos;
    if (!scrambled) {
        if (text.size() >= capacity)
            return std::nullopt;
        return std::string(text);
    }
    const size_t n = text.size();
    if ((n - 1) % 3 != 0 || (n - 1) / 3 >= capacity)
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i < n; i += 3) {
        const int x = static_cast<unsigned char>(text[i]);
        const int y = static_cast<unsigned char>(text[i + 1]);
        const int z = static_cast<unsigned char>(text[i + 2]);
        if (!inForm(x) || !inForm(y) || !inForm(z))
            return std::nullopt;
        const int c = y % 2 == 1 ? x + (z - kLow) : x - (z - kLow);
        if (!inForm(c) && c != ' ' && c != '!')
            return std::nullopt;
        out += static_cast<char>(c);
    }
    return out;
}

std::optional<SavedMailbox> readSavedMailbox(Settings& settings)
{
    if (settings.text(Key::SaveCheckSum) == "0")
        return std::nullopt;
    const std::string address = settings.text(Key::SaveAddress);
    if (address.empty())
        return std::nullopt;
    const std::optional<MbxDeviceId> device = parseDeviceId(address);
    if (!device)
        return std::nullopt; // a damaged address opens nothing: the scanner selection shows
    SavedMailbox saved;
    saved.device = *device;
    saved.box = settings.number(Key::SaveBoxNo);
    const std::string stored = settings.text(Key::SavePassword);
    const std::optional<std::string> plain = unscramblePassword(stored, kSavedPasswordCapacity);
    if (!plain) {
        saved.password = stored;
        return saved;
    }
    saved.password = *plain;
    if (*plain == stored) {
        const std::string scrambled = scramblePassword(stored, kSavedPasswordCapacity);
        if (!scrambled.empty())
            settings.setText(Key::SavePassword, scrambled);
    }
    return saved;
}

bool saveMailbox(Settings& settings, const MbxDeviceId& device, std::string_view boxText,
                 std::string_view password, std::string_view scannerName)
{
    std::string stored = scramblePassword(password, kSavedPasswordCapacity);
    if (stored.empty())
        stored = password;
    return settings.setText(Key::SavePassword, stored) && settings.setText(Key::SaveBoxNo, boxText) &&
           settings.setText(Key::SaveAddress, formatDeviceId(device)) &&
           settings.setText(Key::SaveScannerName, scannerName) && settings.setText(Key::SaveCheckSum, "1");
}

bool forgetMailbox(Settings& settings)
{
    return settings.setText(Key::SaveCheckSum, "0");
}

} // namespace boxview
