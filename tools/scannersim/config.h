// The configuration of one simulated scanner: its identity, mailboxes, documents with their page
// files, chunk sizes and the faults it is told to show.
#pragma once

#include "ini_file.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scannersim
{

// The kinds of request the PC makes; faults name the one they apply to.
enum class Operation {
    ListMailboxes, // message 99
    ListDocuments, // message 86, operation 20
    Parameters,    // message 63
    Retrieve,      // message 91
    Delete,        // message 93
    Any,           // every operation (faults only)
};

std::string_view operationName(Operation op);
std::optional<Operation> operationFromName(std::string_view name);

// One page as the scanner sends it: the page header values and the file with its data.
struct PageConfig {
    std::filesystem::path file;
    int32_t format = 0;      // page kind of the header
    int32_t width = 0;       // pixels
    int32_t height = 0;      // lines
    int32_t compression = 0; // image format field 2
    int32_t order = 0;       // image format field 3
    int32_t resolution = 0;  // resolution code
    std::uint64_t bytes = 0; // size of the file
};

struct DocumentConfig {
    int32_t id = 0;
    std::string sample; // sample name the pages come from
    std::string date;   // date and time text as sent in the list
    int32_t kind = 0;
    int32_t paperSize = 0;
    int32_t compression = 0;
    std::string comment; // information text; may carry the defective-document marker
    std::string remark;  // the other party
    std::vector<PageConfig> pages;

    // Faults of this document.
    std::optional<int> defectiveAfterPages; // send error code 1 after that many complete pages
    int breakPage = 0;                      // 1-based page whose data breaks off (0: none)
    std::uint64_t breakAfter = 0;           // octets of that page that are sent
};

struct MailboxConfig {
    int32_t number = 0;
    std::string name;
    std::string password; // empty: the mailbox is not protected
    std::vector<DocumentConfig> documents;
};

// Faults of the whole scanner.  A zero count or an absent operation switches a fault off.
struct FaultConfig {
    std::chrono::milliseconds delay{0}; // before each reply to delayOperation ...
    Operation delayOperation = Operation::Any;
    int delayFromChunk = 0;                    // ... once that many data chunks of the exchange went out
    int dropAfterChunks = 0;                   // forget the session silently after n data chunks
    int closeAfterChunks = 0;                  // close the session towards the PC after n data chunks
    int32_t closeReason = 1;                   // reason code of that close
    std::optional<Operation> wrongRequestId;   // replies carry another request id
    std::optional<Operation> undecodableReply; // replies are cut so that they do not decode
    std::optional<Operation> errorOperation;   // requests answered at once with errorCode
    int32_t errorCode = 0;
};

struct ScannerConfig {
    std::string product;         // product name (attribute 41)
    std::string unitText;        // attribute 40
    std::string address;         // dotted IPv4 address to serve on; may be empty
    uint32_t functionalUnit = 1; // id of the mailbox functional unit
    std::size_t chunkSize = 16384;
    std::size_t listEntriesPerChunk = 8;
    int maxSessions = 8;
    std::vector<MailboxConfig> mailboxes;
    FaultConfig faults;
};

// Builds a configuration from parsed INI sections; origin names the file in messages, baseDir is
// its folder.  samplesDir is the folder of the sample
// documents' manifest to use when the file names none ("samples" in [scanner] wins, relative to
// the file's folder).  Throws ConfigError for a missing or malformed value, an unknown section or
// key, a duplicate mailbox or document number, an unknown sample or a missing page file.
ScannerConfig buildConfig(const std::vector<IniSection>& sections, std::string_view origin,
                          const std::filesystem::path& baseDir, const std::filesystem::path& samplesDir);

// Reads a configuration file (see README.md).
ScannerConfig loadConfig(const std::filesystem::path& file, const std::filesystem::path& samplesDir);

} // namespace scannersim
