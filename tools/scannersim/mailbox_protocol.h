// The scanner's side of the mailbox protocol: service sessions, the exchanges of listing,
// retrieval and deletion, validation of every message from the PC, and the configured faults.
// It does no input or output itself: the peer server feeds it what arrives and sends what it
// returns, and tests drive it directly.
#pragma once

#include "ber_message.h"
#include "config.h"
#include "event_log.h"

#include <lookupwire.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace scannersim
{

// Error codes that a scanner sends in message 53.
enum class ScannerCode : int32_t {
    Defective = 1,
    // Our own choice for a message the scanner cannot read or place (it does not decode, its
    // request id does not fit, it comes out of sequence, or no scanner serves it): a code outside
    // the ones with a meaning of their own, so that the PC reports a general error.
    ProtocolError = 2,
    Busy = 4,
    NoMailbox = 128,
    NoDocument = 129,
    WrongPassword = 130,
};

// Result codes of an open-service call.
enum class OpenCode : int32_t {
    Opened = 0,
    CannotReach = 1,   // the PC's identity names no address to send replies to
    NoSuchUnit = 2,    // the functional unit handle is not the mailbox unit's
    Busy = 3,          // too many sessions
    WrongPassword = 6, // the password opens no mailbox
};

struct OpenRequest {
    uint32_t pcHandle = 0;   // the PC's handle for the session (requester_service_handle)
    uint32_t unitHandle = 0; // target_fu_handle
    uint32_t personality = 0;
    slmwire::SlmId pc;                   // requester_slm_id
    uint32_t pcUnit = 0;                 // requester_fu_handle
    std::optional<std::string> password; // first optional string
    std::optional<std::string> second;   // second optional string
};

struct OpenResult {
    OpenCode code = OpenCode::Opened;
    uint32_t handle = 0; // the scanner's handle; 0 when not opened
};

// Something the peer server must do for a session, in order.
struct Outgoing {
    enum class Kind {
        Transfer, // a transfer-data call with bytes to the PC
        Close,    // a close-service call to the PC with reason; the session is gone
        Drop,     // forget the session without a word; the connection to the PC closes
    };
    Kind kind = Kind::Transfer;
    uint32_t session = 0;  // the scanner's handle
    uint32_t pcHandle = 0; // the PC's handle, which every call to the PC carries
    slmwire::SlmId pc;     // where the PC listens
    Bytes bytes;
    std::chrono::milliseconds delay{0}; // wait this long after the previous item before acting
    int32_t reason = 0;
};

class MailboxProtocol
{
  public:
    MailboxProtocol(ScannerConfig config, EventLog& log);
    ~MailboxProtocol();

    // Opens a service session for the PC (logged).
    OpenResult open(const OpenRequest& request);

    // Ends a session at the PC's request; false when the handle names none (logged either way).
    bool close(uint32_t handle, int32_t reason);

    // Handles application data for a session and returns what to send back.  Never throws for
    // any input: whatever cannot be read or placed is logged and answered with an error message
    // where the PC waits for an answer.
    std::vector<Outgoing> receive(uint32_t handle, std::span<const uint8_t> data);

    const ScannerConfig& config() const { return config_; }
    std::size_t sessionCount() const;

  private:
    struct Exchange;
    struct Session;
    struct Incoming;

    void onListMailboxes(Session& s, Incoming& in);
    void onInvoke(Session& s, Incoming& in, const MsgInvoke& m);
    void onParameters(Session& s, Incoming& in, const MsgSetParameters& m);
    void onRetrieve(Session& s, Incoming& in, const MsgRetrievePage& m);
    void onDelete(Session& s, Incoming& in, const MsgDeleteDocument& m);
    void onContinue(Session& s, Incoming& in);
    void onFinish(Session& s, Incoming& in);
    void onAbort(Session& s, Incoming& in, const MsgError& m);

    void accept(Incoming& in); // logs the message as accepted
    bool startRequest(Session& s, Incoming& in, Operation op);
    MailboxConfig* findMailbox(int32_t number);
    bool checkMailbox(Session& s, Incoming& in, Operation op, int32_t number, MailboxConfig*& mailbox);

    void sendListChunk(Session& s);
    void advanceRetrieve(Session& s);
    void sendError(Session& s, std::optional<Operation> op, int32_t requestId, ScannerCode code);
    void sendAck(Session& s, Operation op, int32_t requestId);
    void emit(Session& s, std::optional<Operation> op, int number, int32_t requestId, Bytes bytes,
              JsonObject details, bool isChunk);
    int32_t replyId(std::optional<Operation> op, int32_t requestId) const;
    static bool applies(std::optional<Operation> fault, std::optional<Operation> op);

    ScannerConfig config_;
    EventLog& log_;
    std::map<uint32_t, std::unique_ptr<Session>> sessions_;
    uint32_t nextHandle_ = 1;
    std::vector<Outgoing>* out_ = nullptr; // the list receive() fills
};

} // namespace scannersim
