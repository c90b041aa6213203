// A PC for the unit tests of the protocol engine: builds the PC's messages with the codec, feeds
// them to a MailboxProtocol and decodes what the scanner sends back.  Page files are small
// fixtures of known content, so chunk boundaries are exact.
#pragma once

#include "ber_message.h"
#include "mailbox_protocol.h"
#include "net/pc_messages.h" // the PC's messages (pctest::)

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace scannersim::test
{

// A scratch folder removed at the end of the test.
class TempDir
{
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Writes a page file of n octets whose content depends on seed.
std::filesystem::path writePage(const std::filesystem::path& dir, const std::string& name, std::size_t n,
                                int seed);
Bytes readFile(const std::filesystem::path& file);

// A document with the given pages (files written into dir).
DocumentConfig makeDocument(const std::filesystem::path& dir, int32_t id, std::vector<std::size_t> pageSizes);

// What the scanner sent, decoded.
struct Reply {
    Outgoing out;
    Decoded message; // empty for a close or drop
    std::optional<int> number;
    int32_t requestId = 0;
};

class EnginePc
{
  public:
    EnginePc(ScannerConfig config, const std::filesystem::path& logFile);

    // Opens a session with the password; EXPECTs it to open unless told otherwise.
    OpenResult open(std::optional<std::string> password, uint32_t unit = 0);

    // Sends raw bytes on the session and returns the decoded replies.
    std::vector<Reply> send(const Bytes& bytes, uint32_t session = 0);

    // Lines of the log so far.
    std::vector<std::string> logLines() const;
    std::string lastLog() const;

    MailboxProtocol& protocol() { return *protocol_; }
    uint32_t session() const { return session_; }

  private:
    std::filesystem::path logFile_;
    std::unique_ptr<EventLog> log_;
    std::unique_ptr<MailboxProtocol> protocol_;
    uint32_t session_ = 0;
};

// The single reply of a step; fails the test when there is not exactly one.  The second form
// takes the reply out of a temporary list, so that a reference to it stays valid.
const Reply& only(const std::vector<Reply>& replies);
Reply only(std::vector<Reply>&& replies);

// Decodes the entries of a list chunk (type 122 or 150) from a data reply.
Decoded listOf(const Reply& r, int listNumber);

} // namespace scannersim::test
