// The PC's mailbox messages, encoded with the codec, as the suite's PC peer sends them to a
// scanner: list requests, the retrieval request with its session parameters, delete, and the
// short messages of an exchange (continue, finish, abort).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pctest
{

using Bytes = std::vector<uint8_t>;

// The encoding of a codec value as message `number`; empty when it does not encode.
Bytes encodeAs(int number, void* value);

// Requests: list mailboxes (99), list documents (86 with operation 20, or another operation), set
// the block size of 600 as the PC does before a retrieval (63), retrieve the whole document from
// page 1 (91; another page, or none), delete (93).
Bytes listMailboxes(int32_t id);
Bytes listDocuments(int32_t id, int32_t mailbox, int32_t operation = 20);
Bytes setBlockSize(int32_t id);
Bytes retrieve(int32_t id, int32_t mailbox, int32_t document, std::optional<int32_t> page = 1);
Bytes deleteDocument(int32_t id, int32_t mailbox, int32_t document);

// The short messages of an exchange: continue (58), finish (52), abort (53, by default with the
// code of a cancel).
Bytes continueMsg(int32_t id);
Bytes finish(int32_t id);
Bytes abortMsg(int32_t id, int32_t code = 1);

// The message number of a scanner's reply by its application tag (52, 53, 55 or 57), with its
// request id; -1 when the tag names none of them.
int replyNumber(const Bytes& reply, int32_t* requestId);

} // namespace pctest
