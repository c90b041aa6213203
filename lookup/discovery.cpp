// Discovery: own identity, the known list of lookup managers, identity exchange and the capability search.
#include "discovery.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

#include "arguments.h"
#include "broadcast.h"
#include "errorclass.h"
#include "peer_protocol.h"
#include "rpc/peer.h"
#include "stop_signal.h"
#include "transport.h"

namespace slm
{
namespace
{

using slmwire::PeerProc;
using slmwire::SlmId;

SlmId gOwn, gLocalhost;
std::mutex gSearchLock;  // serialises searches; guards the known list
std::list<SlmId> gKnown; // newest first, no duplicates
std::mutex gStateLock;
unsigned gSearchesActive = 0; // searches that arrived and have not ended

void exchangeIdentities()
{
    // An identity is fixed-length opaque: on the wire its 16 octets as they are.
    BroadcastStatus status =
        broadcastCall(slmwire::kPeerProgram, slmwire::kVersion, slmwire::number(PeerProc::ExchangeSlmId),
                      {gOwn.data(), SlmId::kSize}, [](const SlmId& id) {
                          if (id.sameManager(gOwn) || id.sameManager(gLocalhost))
                              return false;
                          for (const SlmId& known : gKnown)
                              if (id.sameManager(known))
                                  return false;
                          gKnown.push_front(id);
                          return false; // the exchange lasts until the replies stop
                      });
    reportBroadcastStatus(status);
}

// Asks one lookup manager for its capability description.
bool query(const SlmId& target, const slm_bytes& queryBytes, slm_bytes* reply)
{
    RpcClient client = connectPeer(target);
    if (!client)
        return false;
    slm_bytes in = queryBytes;
    return callPeer(client.get(), PeerProc::QueryCapability, xdr_slm_bytes, &in, xdr_slm_bytes, reply) ==
           RPC_SUCCESS;
}

} // namespace

void initDiscovery()
{
    gOwn = SlmId::ofAddress(hostAddress());
    gLocalhost = SlmId::ofAddress(in_addr{htonl(INADDR_LOOPBACK)});
    clearKnownList();
}

void clearKnownList()
{
    std::lock_guard l(gSearchLock);
    gKnown.clear();
}

const SlmId& ownSlmId()
{
    return gOwn;
}

bool searchCapability(const slm_search_args& args, slm_id_list& result)
{
    const SlmId target = SlmId::fromOctets(args.target);
    uint8_t kind = target.kind();
    {
        // A search that finds another one running does not search again: at most one broadcast
        // at a time, and later requests reuse its list.
        std::lock_guard l(gStateLock);
        if (gSearchesActive++ > 0)
            kind = SlmId::None;
    }
    std::vector<SlmId> kept;
    {
        std::lock_guard l(gSearchLock);
        if (kind == SlmId::Research) {
            gKnown.clear();
            exchangeIdentities();
            kind = SlmId::None;
        }
        if (kind == SlmId::None || target.sameManager(gOwn) || target.sameManager(gLocalhost)) {
            const std::vector<SlmId> candidates(gKnown.begin(), gKnown.end());
            for (const SlmId& id : candidates) {
                if (stopping())
                    break;
                slm_bytes reply{};
                if (query(id, args.query, &reply) && reply.slm_bytes_len > 0)
                    kept.push_back(id);
                onc::release(xdr_slm_bytes, &reply);
            }
        }
    }
    {
        std::lock_guard l(gStateLock);
        --gSearchesActive;
    }
    if (kept.empty())
        return true;
    result.slm_id_list_val = static_cast<slm_id*>(std::malloc(kept.size() * sizeof(slm_id)));
    if (result.slm_id_list_val == nullptr) {
        reportClass(ErrorClass::Memory);
        return false;
    }
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i].copyTo(result.slm_id_list_val[i]);
    result.slm_id_list_len = static_cast<u_int>(kept.size());
    return true;
}

void queryCapability(const slm_search_args& args, slm_bytes& result)
{
    slm_bytes reply{};
    if (query(SlmId::fromOctets(args.target), args.query, &reply))
        result = reply; // handed over: released with the result after the reply
    else
        onc::release(xdr_slm_bytes, &reply);
}

} // namespace slm
