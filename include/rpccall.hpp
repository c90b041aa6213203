// Typed use of the ONC RPC runtime's XDR filters and calls: the argument and result of a call are
// checked against their filters at compile time, and the one cast the runtime's variadic filter
// type needs is made here and nowhere else.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>

namespace onc
{

// A filter of the runtime or of rpcgen: encodes, decodes or frees one value.
template <typename T> using Filter = bool_t (*)(XDR*, T*);

// Stands for the argument or result of a procedure that has none.
struct None {
};
inline bool_t xdrNone(XDR*, None*)
{
    return TRUE;
}

// The runtime declares its filter type variadic; every filter really takes (XDR*, T*).  Casting
// through void (*)() says that the cast is meant.
template <typename T> xdrproc_t filter(Filter<T> f)
{
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f));
}

// The type of value a filter works on.
template <typename F> struct FilterValue;
template <typename T> struct FilterValue<bool_t (*)(XDR*, T*)> {
    using type = T;
};

// One pointer type for every filter, for tables of filters of different types that our own code
// calls: anyFilter<f> calls f with the type f was declared with.  Calling f through the variadic
// type instead would call it through a type it does not have (the sanitizers refuse it); the
// runtime, which calls its xdrproc_t itself, gets filter(f).
using AnyFilter = bool_t (*)(XDR*, void*);
template <auto F> bool_t anyFilter(XDR* x, void* value)
{
    return F(x, static_cast<typename FilterValue<decltype(F)>::type*>(value));
}

// One call over client with a total time-out.
template <typename In, typename Out>
clnt_stat call(CLIENT* client, uint32_t procedure, Filter<In> inFilter, In* in, Filter<Out> outFilter,
               Out* out, int seconds)
{
    timeval timeout{seconds, 0};
    return clnt_call(client, procedure, filter(inFilter), reinterpret_cast<char*>(in), filter(outFilter),
                     reinterpret_cast<char*>(out), timeout);
}

// Releases what a decoding filter allocated inside value (not value itself).
template <typename T> void release(Filter<T> f, T* value)
{
    xdr_free(filter(f), reinterpret_cast<char*>(value));
}

} // namespace onc
