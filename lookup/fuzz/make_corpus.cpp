// Writes the checked-in seed inputs of rpc_fuzz into the folder named on the command line: valid calls
// made with the service's own XDR encoders, and broken ones.  Run it again when an argument type changes.
#include <arpa/inet.h>
#include <rpc/rpc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "rpc/local.h"
#include "rpc/peer.h"

namespace
{

using Bytes = std::vector<uint8_t>;
std::string gDir;

template <typename T> Bytes encode(T proc, void* value)
{
    auto p = reinterpret_cast<xdrproc_t>(proc);
    Bytes out(xdr_sizeof(p, value));
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(out.data()), static_cast<u_int>(out.size()), XDR_ENCODE);
    if (!p(&x, value))
        std::perror("encode");
    xdr_destroy(&x);
    return out;
}

Bytes callHeader(uint32_t program, uint32_t proc, uint32_t rpcvers = 2)
{
    rpc_msg msg{};
    msg.rm_xid = 7;
    msg.rm_direction = CALL;
    msg.rm_call.cb_rpcvers = rpcvers;
    msg.rm_call.cb_prog = program;
    msg.rm_call.cb_vers = 2;
    msg.rm_call.cb_proc = proc;
    msg.rm_call.cb_cred = _null_auth;
    msg.rm_call.cb_verf = _null_auth;
    Bytes out(64);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(out.data()), 64, XDR_ENCODE);
    xdr_callmsg(&x, &msg);
    out.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return out;
}

Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes word(uint32_t v)
{
    v = htonl(v);
    Bytes out(4);
    std::memcpy(out.data(), &v, 4);
    return out;
}

void write(const std::string& name, uint8_t pick, const Bytes& body)
{
    std::ofstream f(gDir + "/" + name, std::ios::binary);
    f.put(static_cast<char>(pick));
    f.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    gDir = argv[1];
    char password[] = "secret";
    uint8_t data[] = {1, 2, 3, 4, 5};
    slm_id id{5, 127, 0, 0, 1};

    // Arguments of single procedures (first octet: program and procedure).
    write("peer-null", 0x00, {});
    write("peer-exchange-id", 0x02, encode(xdr_slm_id, id));
    slm_bytes query{sizeof data, reinterpret_cast<char*>(data)};
    write("peer-query", 0x03, encode(xdr_slm_bytes, &query));
    slp_open_args open{};
    open.requester_service_handle = 9;
    std::memcpy(open.requester_slm_id, id, sizeof id);
    open.first.present = 1;
    open.first.slm_opt_string_u.value = password;
    write("peer-open", 0x04, encode(xdr_slp_open_args, &open));
    slp_close_args close{9, 0};
    write("peer-close", 0x05, encode(xdr_slp_close_args, &close));
    slp_transfer_args transfer{9, {sizeof data, reinterpret_cast<char*>(data)}};
    write("peer-transfer", 0x06, encode(xdr_slp_transfer_args, &transfer));
    u_int handles[] = {1, 2, 3};
    slp_check_args check{};
    std::memcpy(check.id, id, sizeof id);
    check.handles = {3, handles};
    write("peer-check", 0x07, encode(xdr_slp_check_args, &check));
    slm_noop2_args noop2{{sizeof data, reinterpret_cast<char*>(data)}, 1, 2};
    write("local-noop2", 0x42, encode(xdr_slm_noop2_args, &noop2));
    slm_search_args search{};
    search.query = query;
    write("local-search", 0x44, encode(xdr_slm_search_args, &search));
    slm_open_args lopen{};
    std::memcpy(lopen.target_slm_id, id, sizeof id);
    lopen.first.present = 1;
    lopen.first.slm_opt_string_u.value = password;
    lopen.client_pid = 1234;
    write("local-open", 0x46, encode(xdr_slm_open_args, &lopen));
    slm_transfer_args ltransfer{9, {sizeof data, reinterpret_cast<char*>(data)}};
    write("local-transfer", 0x48, encode(xdr_slm_transfer_args, &ltransfer));
    slm_noop9_args noop9{1, {}, 2, 3, TRUE, 4};
    write("local-noop9", 0x49, encode(xdr_slm_noop9_args, &noop9));
    slm_noop12_args noop12{-1, query};
    write("local-noop12", 0x4C, encode(xdr_slm_noop12_args, &noop12));

    // Whole datagrams and streams.
    const Bytes exchange = cat(callHeader(SLP_PROG, 2), encode(xdr_slm_id, id));
    write("datagram-exchange-id", 0x80, exchange);
    const Bytes version = callHeader(SLM_LOCAL_PROG, 1);
    const Bytes lsearch = cat(callHeader(SLM_LOCAL_PROG, 4), encode(xdr_slm_search_args, &search));
    Bytes stream = cat(word(0x80000000u | static_cast<uint32_t>(version.size())), version);
    const size_t half = lsearch.size() / 2;
    stream = cat(stream, word(static_cast<uint32_t>(half)));
    stream = cat(stream, Bytes(lsearch.begin(), lsearch.begin() + static_cast<std::ptrdiff_t>(half)));
    stream = cat(stream, word(0x80000000u | static_cast<uint32_t>(lsearch.size() - half)));
    stream = cat(stream, Bytes(lsearch.begin() + static_cast<std::ptrdiff_t>(half), lsearch.end()));
    write("stream-two-records", 0xE6, stream);

    // Broken inputs.
    Bytes badOpen = encode(xdr_slp_open_args, &open);
    badOpen[32 + 3] = 2; // the first optional string's discriminant
    write("broken-open-discriminant", 0x04, badOpen);
    write("broken-query-length", 0x03, cat(word(0xFFFFFFFFu), Bytes(data, data + sizeof data)));
    write("broken-check-count", 0x07, cat(Bytes(16, 0), word(0x7FFFFFFFu)));
    Bytes truncated = encode(xdr_slm_search_args, &search);
    truncated.resize(truncated.size() - 5);
    write("broken-search-truncated", 0x44, truncated);
    write("broken-rpc-version", 0xA0, callHeader(SLM_LOCAL_PROG, 1, 3));
    Bytes reply = exchange;
    reply[7] = 1; // direction REPLY
    write("broken-reply-direction", 0x80, reply);
    Bytes auth = callHeader(SLP_PROG, 0);
    Bytes longAuth(auth.begin(), auth.begin() + 24);
    longAuth = cat(longAuth, word(1));
    longAuth = cat(longAuth, word(MAX_AUTH_BYTES + 1));
    write("broken-auth-length", 0x80, cat(longAuth, Bytes(MAX_AUTH_BYTES + 4, 0)));
    write("broken-stream-oversized", 0xFF, cat(word(0x80000000u | (17u << 20)), version));
    write("unknown-procedure", 0x08, {});
    return 0;
}
