// Writes the checked-in seed inputs of the lookup fuzz targets: valid calls, replies and records made
// with the XDR encoders of the service and its clients, and broken ones.  Run it again when an
// argument type changes:
//   lookup_fuzz_corpus rpc FOLDER      seeds of lookup_rpc_fuzz (call decoding)
//   lookup_fuzz_corpus server FOLDER   seeds of lookup_server_fuzz (the server end to end)
//   lookup_fuzz_corpus reader FOLDER   seeds of lookupclient_reader_fuzz (what the client reads)
#include <arpa/inet.h>
#include <rpc/rpc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <lookupwire.hpp>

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

// One record of a stream: the last-fragment mark and the record.
Bytes record(const Bytes& body)
{
    return cat(word(0x80000000u | static_cast<uint32_t>(body.size())), body);
}

// An accepted reply of xid with results encoded by proc.
template <typename T> Bytes reply(T proc, void* results)
{
    rpc_msg msg{};
    msg.rm_xid = 7;
    msg.rm_direction = REPLY;
    msg.rm_reply.rp_stat = MSG_ACCEPTED;
    msg.rm_reply.rp_acpt.ar_verf = _null_auth;
    msg.rm_reply.rp_acpt.ar_stat = SUCCESS;
    msg.rm_reply.rp_acpt.ar_results.where = static_cast<caddr_t>(results);
    msg.rm_reply.rp_acpt.ar_results.proc = reinterpret_cast<xdrproc_t>(proc);
    return encode(xdr_replymsg, &msg);
}

int serverSeeds()
{
    uint8_t data[] = {1, 2, 3, 4, 5};
    slm_id id{5, 127, 0, 0, 1};
    slm_bytes query{sizeof data, reinterpret_cast<char*>(data)};
    slp_transfer_args transfer{9, {sizeof data, reinterpret_cast<char*>(data)}};
    slp_close_args close{9, 0};
    write("peer-null-and-transfer", 0x00,
          cat(record(callHeader(SLP_PROG, 0)),
              record(cat(callHeader(SLP_PROG, 6), encode(xdr_slp_transfer_args, &transfer)))));
    write("peer-exchange-query-close", 0x00,
          cat(cat(record(cat(callHeader(SLP_PROG, 2), encode(xdr_slm_id, id))),
                  record(cat(callHeader(SLP_PROG, 3), encode(xdr_slm_bytes, &query)))),
              record(cat(callHeader(SLP_PROG, 5), encode(xdr_slp_close_args, &close)))));
    slm_search_args search{};
    std::memcpy(search.target, id, sizeof id);
    uint8_t twoIds[32] = {5, 10, 77, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 10, 77, 0, 12};
    search.query = {sizeof twoIds, reinterpret_cast<char*>(twoIds)};
    u_int pid = 4711;
    write("local-register-version-search", 0x40,
          cat(cat(record(cat(callHeader(SLM_LOCAL_PROG, 13), encode(xdr_u_int, &pid))),
                  record(callHeader(SLM_LOCAL_PROG, 1))),
              record(cat(callHeader(SLM_LOCAL_PROG, 4), encode(xdr_slm_search_args, &search)))));
    slm_open_args open{};
    std::memcpy(open.target_slm_id, id, sizeof id);
    open.client_pid = pid;
    slm_transfer_args ltransfer{9, {sizeof data, reinterpret_cast<char*>(data)}};
    write("local-query-open-transfer-close", 0x40,
          cat(cat(cat(record(cat(callHeader(SLM_LOCAL_PROG, 5), encode(xdr_slm_search_args, &search))),
                      record(cat(callHeader(SLM_LOCAL_PROG, 6), encode(xdr_slm_open_args, &open)))),
                  record(cat(callHeader(SLM_LOCAL_PROG, 8), encode(xdr_slm_transfer_args, &ltransfer)))),
              record(cat(callHeader(SLM_LOCAL_PROG, 7), encode(xdr_u_int, &pid)))));
    write("local-own-id-noop12", 0x40,
          cat(record(callHeader(SLM_LOCAL_PROG, 11)),
              record(cat(callHeader(SLM_LOCAL_PROG, 12), cat(word(1), encode(xdr_slm_bytes, &query))))));
    write("datagram-exchange-id", 0x80, cat(callHeader(SLP_PROG, 2), encode(xdr_slm_id, id)));
    write("datagram-check", 0x80, cat(callHeader(SLP_PROG, 7), cat(Bytes(id, id + 16), word(0))));
    write("broken-rpc-version", 0x00, record(callHeader(SLP_PROG, 0, 3)));
    write("broken-datagram-rpc-version", 0x80, callHeader(SLP_PROG, 0, 3));
    write("broken-oversized-mark", 0x40, word(0x80000000u | (17u << 20)));
    write("broken-not-a-call", 0x00, record(word(1)));
    return 0;
}

int readerSeeds()
{
    uint8_t area[24] = {};
    const uint8_t data[] = {0x7F, 0x66, 0x05, 0x30, 0x03, 0x02, 0x01, 0x01};
    slmwire::transfer::putLe32(area, sizeof data);
    slmwire::transfer::putLe32(area + 4, 3);
    std::memcpy(area + 8, data, sizeof data);
    write("area-data", 0, Bytes(area, area + 8 + sizeof data));
    slmwire::transfer::putLe32(area, slmwire::transfer::kCloseMarker);
    slmwire::transfer::putLe32(area + 8, 7);
    write("area-close", 0, Bytes(area, area + 12));
    slmwire::transfer::putLe32(area, 100);
    write("area-regrow", 0, Bytes(area, area + 16));
    write("head-data", 1, Bytes(data, data + sizeof data));
    write("head-acknowledge", 1, Bytes{0x60, 0x05, 0x30, 0x03, 0x02, 0x01, 0x07});
    slm_id ids[2] = {{5, 10, 77, 0, 11}, {5, 10, 77, 0, 12}};
    slm_id_list list{2, ids};
    write("reply-search", 2, reply(xdr_slm_id_list, &list));
    uint8_t description[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    slm_bytes bytes{sizeof description, reinterpret_cast<char*>(description)};
    write("reply-query", 3, reply(xdr_slm_bytes, &bytes));
    slm_open_result opened{0, 12};
    write("reply-open", 4, reply(xdr_slm_open_result, &opened));
    return 0;
}

int rpcSeeds()
{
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

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "rpc" && mode != "server" && mode != "reader") {
        std::fprintf(stderr, "usage: %s rpc|server|reader FOLDER\n", argv[0]);
        return 2;
    }
    gDir = argv[2];
    if (mode == "server")
        return serverSeeds();
    if (mode == "reader")
        return readerSeeds();
    return rpcSeeds();
}
