// Password sources of boxtool.
#include "password.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace boxtool
{
namespace
{

// This points at the saved state, a local of promptPassword, only while echo is off. It is atomic
// so that another thread can read it.
std::atomic<const termios*> gPromptTerminal{nullptr};

} // namespace

const termios* promptTerminal()
{
    return gPromptTerminal.load();
}

// When there is no newline, find gives npos and the whole text is kept; "pw\r\nx" gives "pw".
std::string firstLine(std::string_view text)
{
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return std::string(line);
}

PasswordSource readPasswordSource(const std::optional<std::string>& envName,
                                  const std::optional<std::string>& file)
{
    PasswordSource source;
    // The environment variable wins when both sources are named.
    if (envName) {
        source.given = true;
        const char* value = std::getenv(envName->c_str());
        // A variable that is set but empty gives an empty password and no error.
        if (value == nullptr)
            source.error = "the environment variable " + *envName + " is not set";
        else
            source.password = value;
    } else if (file) {
        source.given = true;
        std::ifstream in(*file, std::ios::binary);
        if (!in) {
            source.error = "cannot read the password file " + *file + ": " + std::strerror(errno);
            return source;
        }
        // The whole file is read, but only its first line is used.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        source.password = firstLine(text);
    }
    return source;
}

std::optional<std::string> promptPassword(const std::string& prompt)
{
    if (!::isatty(STDIN_FILENO))
        return std::nullopt;
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0)
        return std::nullopt;
    // ECHONL still echoes the newline, so output after the prompt starts on a fresh line.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    // A signal during the prompt must give the terminal its echo back before the process ends.
    gPromptTerminal.store(&saved);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::string line;
    bool got = false;
    char c = 0;
    // Reading one byte at a time stops right at the newline, so no input past the password is
    // consumed.
    while (::read(STDIN_FILENO, &c, 1) == 1) {
        got = true;
        if (c == '\n')
            break;
        line += c;
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // This is cleared after the restore, because saved goes out of scope when the function
    // returns.
    gPromptTerminal.store(nullptr);
    // Only input that ends before any byte gives nothing; a bare Enter gives an empty password.
    if (!got)
        return std::nullopt;
    // firstLine removes a trailing "\r".
    return firstLine(line);
}

} // namespace boxtool
