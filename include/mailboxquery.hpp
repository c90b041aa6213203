// The capability query with which the driver, the tools and the tests look for scanners: a service
// description record (type 21) holding one functional unit of the mailbox type, id 0, without
// attributes.  A scanner answers it when it offers a mailbox unit.
#pragma once

#include <msgcodec.h>
#include <msgtypes.h>

#include <cstdint>
#include <vector>

namespace slmwire
{

inline constexpr int32_t kMailboxUnitType = 11000;
inline constexpr int32_t kServiceDescriptionType = 21; // message number of the record for encode()

// Owns the query record and the arena its list lives in.
class MailboxQuery
{
  public:
    MailboxQuery()
    {
        arena_.size = 1024;
        if (asn_alloc(&arena_) == nullptr)
            return; // valid() tells
        unit_.fuType = kMailboxUnitType;
        unit_.attributes = &noAttributes_;
        if (addl_buf(&units_, &unit_, &arena_) != 0)
            description_.fuDescriptions = &units_;
    }
    ~MailboxQuery() { asn_free(&arena_); }
    MailboxQuery(const MailboxQuery&) = delete;
    MailboxQuery& operator=(const MailboxQuery&) = delete;

    // False when the record could not be built (no memory).
    bool valid() const { return description_.fuDescriptions != nullptr; }
    // The in-memory record, as slmSearchCapability and slmQueryCapability take it.
    MsgServiceDescription* record() { return &description_; }

    // The record's BER encoding; empty when it cannot be encoded.
    std::vector<uint8_t> encoded()
    {
        AsnOutput out{};
        if (!valid() || encode(&description_, &out, kServiceDescriptionType) != 1 || out.data == nullptr)
            return {};
        std::vector<uint8_t> bytes(out.data, out.data + out.written);
        slmFreeBuffer(out.data);
        return bytes;
    }

  private:
    AsnArena arena_{};
    AsnList units_{}, noAttributes_{};
    MsgFuDescription unit_{};
    MsgServiceDescription description_{};
};

} // namespace slmwire
