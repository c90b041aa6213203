// Discovery: own SLM-ID, the known list of lookup managers, identity exchange and the capability search.
#include "discovery.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

#include "broadcast.h"
#include "errorclass.h"
#include "peer_server.h"
#include "rpc/peer.h"
#include "transport.h"

namespace slm
{
namespace
{

using Id = std::array<unsigned char, 16>;

Id gOwn{}, gLocalhost{};
std::mutex gSearchLock; // serialises searches; guards the known list
std::list<Id> gKnown;   // newest first, no duplicates
std::mutex gStateLock;
unsigned gSearchesActive = 0; // searches that arrived and have not ended

Id idOf(in_addr_t address)
{
    Id id{};
    id[0] = kKindIpv4;
    std::memcpy(id.data() + 1, &address, 4);
    return id;
}

void exchangeIdentities()
{
    slm_id own;
    std::memcpy(own, gOwn.data(), 16);
    int status = broadcastCall(kPeerProgram, kVersion, 2, reinterpret_cast<xdrproc_t>(xdr_slm_id), own,
                               [](const unsigned char* id) {
                                   if (slmIdEqual(id, gOwn.data()) || slmIdEqual(id, gLocalhost.data()))
                                       return false;
                                   for (const Id& known : gKnown)
                                       if (slmIdEqual(id, known.data()))
                                           return false;
                                   Id entry;
                                   std::memcpy(entry.data(), id, 16);
                                   gKnown.push_front(entry);
                                   return false; // the exchange lasts until the replies stop
                               });
    reportBroadcastStatus(status);
}

// Asks one lookup manager for its capability description.
bool query(const unsigned char* target, const slm_bytes& queryBytes, slm_bytes* reply)
{
    auto client =
        clntCreateByPort(slmIdAddressText(target).c_str(), kPeerProgram, kVersion, "tcp", kPeerPort);
    if (!client)
        return false;
    slm_bytes in = queryBytes;
    return callPeer(client.get(), 3, reinterpret_cast<xdrproc_t>(xdr_slm_bytes), &in,
                    reinterpret_cast<xdrproc_t>(xdr_slm_bytes), reply);
}

} // namespace

bool slmIdEqual(const unsigned char* a, const unsigned char* b)
{
    if (a[0] != b[0])
        return false;
    if (a[0] == kKindNone)
        return true;
    return a[0] == kKindIpv4 && std::memcmp(a + 1, b + 1, 4) == 0;
}

void initDiscovery()
{
    gOwn = idOf(hostAddress());
    gLocalhost = idOf(htonl(INADDR_LOOPBACK));
    clearKnownList();
}

void clearKnownList()
{
    std::lock_guard l(gSearchLock);
    gKnown.clear();
}

const unsigned char* ownSlmId()
{
    return gOwn.data();
}

void searchCapability(const slm_search_args& args, slm_id_list& result)
{
    unsigned char kind = static_cast<unsigned char>(args.target[0]);
    {
        // A search that finds another one running does not search again: at
        // most one broadcast at a time, and later requests reuse its list.
        std::lock_guard l(gStateLock);
        if (gSearchesActive++ > 0)
            kind = kKindNone;
    }
    std::vector<Id> candidates;
    {
        std::lock_guard l(gSearchLock);
        if (kind == kKindResearch) {
            gKnown.clear();
            exchangeIdentities();
            kind = kKindNone;
        }
        const auto* target = reinterpret_cast<const unsigned char*>(args.target);
        bool everyone =
            kind == kKindNone || slmIdEqual(target, gOwn.data()) || slmIdEqual(target, gLocalhost.data());
        if (everyone) {
            candidates.assign(gKnown.begin(), gKnown.end());
            std::vector<Id> kept;
            for (const Id& id : candidates) {
                slm_bytes reply{};
                if (query(id.data(), args.query, &reply) && reply.slm_bytes_len > 0)
                    kept.push_back(id);
                xdr_free(reinterpret_cast<xdrproc_t>(xdr_slm_bytes), reinterpret_cast<char*>(&reply));
            }
            candidates.swap(kept);
        }
    }
    {
        std::lock_guard l(gStateLock);
        --gSearchesActive;
    }
    if (candidates.empty())
        return;
    result.slm_id_list_val = static_cast<slm_id*>(std::malloc(candidates.size() * sizeof(slm_id)));
    if (result.slm_id_list_val == nullptr) {
        reportClass(ErrorClass::Memory);
        return;
    }
    for (size_t i = 0; i < candidates.size(); ++i)
        std::memcpy(result.slm_id_list_val[i], candidates[i].data(), 16);
    result.slm_id_list_len = static_cast<u_int>(candidates.size());
}

void queryCapability(const slm_search_args& args, slm_bytes& result)
{
    slm_bytes reply{};
    if (query(reinterpret_cast<const unsigned char*>(args.target), args.query, &reply))
        result = reply; // handed over: released with the result after the reply
    else
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_slm_bytes), reinterpret_cast<char*>(&reply));
}

std::vector<std::vector<unsigned char>> knownList()
{
    std::lock_guard l(gSearchLock);
    std::vector<std::vector<unsigned char>> out;
    for (const Id& id : gKnown)
        out.emplace_back(id.begin(), id.end());
    return out;
}

} // namespace slm
