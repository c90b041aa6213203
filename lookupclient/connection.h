// The client library's connection to the lookup service's local API.
#pragma once

#include <rpc/rpc.h>

#include <lookupwire.hpp>
#include <rpccall.hpp>

#include <cstdint>
#include <mutex>

namespace slmc
{

// Total time-outs of local calls: a search queries every known scanner one after the other, each
// within the service's ten-second call time-out.
constexpr int kCallSeconds = 30;
constexpr int kSearchSeconds = 300;

// One TCP client to the local API, used by one call at a time.
class LocalConnection
{
  public:
    // Calls procedure; connects first (to the port the service published) when needed, and once
    // asks the service for a new listener when the published port does not answer.  RPC_SUCCESS or
    // the failure.
    template <typename In, typename Out>
    clnt_stat call(slmwire::LocalProc procedure, onc::Filter<In> inFilter, In* in, onc::Filter<Out> outFilter,
                   Out* out, int seconds)
    {
        return callRaw(slmwire::number(procedure), onc::filter(inFilter), in, onc::filter(outFilter), out,
                       seconds);
    }
    void disconnect();

  private:
    clnt_stat callRaw(uint32_t procedure, xdrproc_t inproc, void* in, xdrproc_t outproc, void* out,
                      int seconds);
    bool connectLocked();
    std::mutex lock_;
    CLIENT* client_ = nullptr;
};

LocalConnection& localConnection();

} // namespace slmc
