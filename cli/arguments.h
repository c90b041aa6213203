// The command line of boxtool: the table of commands and options, and the parser that turns argv
// into a checked Invocation or a usage error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace boxtool
{

enum class Command { devices, boxes, docs, fetch, remove, local, watch, help, version };

// What a fetch writes.
enum class Format { tiff, jpeg, bmp, keep, pdf };
enum class Compression { keep, mmr, mr, mh, none, jpeg };

struct Invocation {
    Command command = Command::help;
    std::string name;             // the command as written ("fetch")
    std::string device;           // address or name as listed
    int32_t box = 0;              // mailbox number
    std::vector<int32_t> docs;    // document numbers (fetch, delete, local)
    bool all = false;             // fetch every document of the mailbox
    std::string outDir = ".";     // fetch: target folder
    Format format = Format::tiff; // fetch: file format
    bool perPage = false;         // fetch: one file per page (implied by jpeg, bmp and keep)
    Compression compression = Compression::keep;
    std::optional<int32_t> quality;  // fetch: JPEG quality level
    bool force = false;              // fetch: replace existing files
    bool keepLocal = false;          // fetch: keep the local copy in the document store
    std::optional<int32_t> drop;     // local: remove this document's local copy
    int32_t interval = 60;           // watch: seconds between two looks into the mailbox
    bool deleteAfter = false;        // watch: delete on the scanner once the files are safely on disk
    std::optional<std::string> exec; // watch: command run with each new file's path
    // Options of every command.
    std::optional<std::string> passwordEnv;
    std::optional<std::string> passwordFile;
    std::optional<std::string> hostsFile;
    bool resolve = false;
    std::vector<std::pair<std::string, std::string>> registrations; // ADDRESS, NAME
    std::optional<std::string> store;
    std::optional<std::string> trace; // the protocol trace's file
    bool json = false;
};

// Parses argv (without the program name).  A std::string result is the usage error's text.
std::variant<Invocation, std::string> parseArguments(const std::vector<std::string>& args);

// The text of --help.
std::string helpText();

// Parses a dotted IPv4 address ("10.77.0.11") into its four octets; false when it is none.
bool parseAddress(const std::string& text, uint8_t out[4]);

} // namespace boxtool

namespace boxtool
{

// The library options that a fetch sets (option number, value), from --format, --compression,
// --quality and --keep-local.
std::vector<std::pair<int32_t, int32_t>> libraryOptions(const Invocation& inv);

} // namespace boxtool
