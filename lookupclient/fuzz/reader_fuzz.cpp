// Fuzz target: what the client library takes from the lookup service.  The first octet picks what
// the rest is:
//   0  the content of the transfer area (data, close notice, a request to let the area go);
//   1  a mailbox message whose head (tag and request id) is read;
//   2  a reply of the local API's search (array of identities);
//   3  a reply of its query (octets);
//   4  a reply of its open (result code and handle).
// The readers must stay inside the octets, and replies decode with the filters and bounds the
// library's calls use, releasing whatever they allocated.
#include <rpc/rpc.h>

#include <rpccall.hpp>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rpc/local.h"
#include "tag.h"
#include "transfer_reader.h"

namespace
{

template <typename T> void decodeReply(onc::Filter<T> filter, const std::vector<uint8_t>& bytes)
{
    T result{};
    char verf[MAX_AUTH_BYTES];
    rpc_msg reply{};
    reply.rm_reply.rp_acpt.ar_verf.oa_base = verf;
    reply.rm_reply.rp_acpt.ar_results.where = reinterpret_cast<caddr_t>(&result);
    reply.rm_reply.rp_acpt.ar_results.proc = onc::filter(filter);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data())),
                  static_cast<u_int>(bytes.size()), XDR_DECODE);
    (void)xdr_replymsg(&x, &reply);
    xdr_destroy(&x);
    onc::release(filter, &result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // A copy of exactly the remaining octets, so that a read past the end is caught.
    const std::vector<uint8_t> rest(data + 1, data + size);
    switch (data[0]) {
    case 0: {
        const slmc::TransferRecord r = slmc::readTransferRecord(rest);
        if (r.kind == slmc::TransferRecord::Data &&
            (r.data.data() < rest.data() || r.data.data() + r.data.size() > rest.data() + rest.size()))
            std::abort();
        break;
    }
    case 1:
        (void)slmc::readMessageHead(rest);
        break;
    case 2:
        decodeReply(xdr_slm_id_list, rest);
        break;
    case 3:
        decodeReply(xdr_slm_bytes, rest);
        break;
    case 4:
        decodeReply(xdr_slm_open_result, rest);
        break;
    default:
        break;
    }
    return 0;
}
