// Where the mailbox password comes from: an environment variable, the first line of a file, or a
// prompt on the terminal with echo off.  The password is never printed or logged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct termios;

namespace boxtool
{

// The password given by --password-env or --password-file.
struct PasswordSource {
    bool given = false;   // a source was named
    std::string password; // its password
    std::string error;    // non-empty: the source could not be read
};

PasswordSource readPasswordSource(const std::optional<std::string>& envName,
                                  const std::optional<std::string>& file);

// The first line of a text, without its line end ("\n" or "\r\n").
std::string firstLine(std::string_view text);

// Asks on the terminal (prompt on standard error, echo off) when standard input is a terminal;
// nothing when it is not or the input ends.
std::optional<std::string> promptPassword(const std::string& prompt);

// While a prompt runs: the terminal state to restore if a signal ends the process (else null).
const termios* promptTerminal();

} // namespace boxtool
