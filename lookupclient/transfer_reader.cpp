// The transfer record: data, close notice, or a request to let the area go.
#include "transfer_reader.h"

#include <lookupwire.hpp>

namespace slmc
{

namespace transfer = slmwire::transfer;

TransferRecord readTransferRecord(std::span<const uint8_t> area)
{
    TransferRecord r;
    if (area.size() < transfer::kHeaderSize)
        return r;
    const uint32_t length = transfer::getLe32(area.data());
    r.session = transfer::getLe32(area.data() + 4);
    if (length == transfer::kCloseMarker) {
        if (area.size() < transfer::kCloseNoticeSize)
            return r;
        r.kind = TransferRecord::Close;
        r.reason = static_cast<int32_t>(transfer::getLe32(area.data() + 8));
        return r;
    }
    if (length > area.size() - transfer::kHeaderSize) {
        r.kind = TransferRecord::Regrow;
        return r;
    }
    r.kind = TransferRecord::Data;
    r.data = area.subspan(transfer::kHeaderSize, length);
    return r;
}

} // namespace slmc
