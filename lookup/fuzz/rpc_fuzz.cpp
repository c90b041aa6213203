// Fuzz target: the service's decoding of received calls.  The first octet picks what the rest is:
//   0x00-0x7F  the arguments of one procedure (bit 0x40: local program, else peer program; the low
//              six bits pick the procedure, one past the last is an unknown one), behind a valid
//              call header;
//   0x80-0xBF  a whole datagram, decoded as a call (bit 0x20: local program);
//   0xC0-0xFF  octets of a stream connection, read in pieces of (low five bits + 1) octets,
//              split into records and each decoded as a call (bit 0x20: local program).
// Whatever decodes is encoded again with the same filter; that encoding must decode and encode
// to the same octets.  Everything is released with xdr_free.
#include <rpc/rpc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arguments.h"
#include "local_api.h"
#include "peer_protocol.h"
#include "rpcserver.h"

namespace
{

using slm::DecodedCall;
using slm::ProcEntry;
using slm::ProgramTable;

// Encodes decoded arguments; they never take more octets than the record they came from.
std::vector<uint8_t> encodeArgs(const ProcEntry& e, void* args, size_t recordSize)
{
    std::vector<uint8_t> out(recordSize + 4);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(out.data()), static_cast<u_int>(out.size()), XDR_ENCODE);
    if (!e.wireArgs(&x, args))
        std::abort(); // what decoded must encode
    out.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return out;
}

// Re-encodes decoded arguments and checks that the encoding is stable.
void checkRoundTrip(const ProcEntry& e, void* args, size_t recordSize)
{
    std::vector<uint8_t> first = encodeArgs(e, args, recordSize);
    void* again = std::calloc(1, e.argSize ? e.argSize : 1);
    slm::DecodeStream stream;
    slm::openDecodeStream(stream, first.data(), first.size());
    XDR* x = &stream.xdr;
    if (!e.decodeArgs(x, again))
        std::abort(); // an encoding the service made must decode
    if (xdr_getpos(x) != first.size())
        std::abort(); // and be consumed whole
    xdr_destroy(x);
    if (encodeArgs(e, again, recordSize) != first)
        std::abort();
    slm::releaseArgs(e, again);
}

// false when the record is no call at all (a stream connection is then closed).
bool decodeOne(const ProgramTable& table, const uint8_t* data, size_t size)
{
    DecodedCall call = slm::decodeCall(table, data, size);
    if (call.kind == DecodedCall::Ok) {
        if (call.entry == nullptr || call.args == nullptr)
            std::abort();
        checkRoundTrip(*call.entry, call.args, size);
        slm::releaseArgs(*call.entry, call.args);
    } else if (call.args != nullptr) {
        std::abort(); // a refused call keeps nothing allocated
    }
    return call.kind != DecodedCall::NotACall;
}

// A call header for procedure proc of the table's program, followed by body.
std::vector<uint8_t> withCallHeader(const ProgramTable& table, uint32_t proc, const uint8_t* body,
                                    size_t size)
{
    rpc_msg msg{};
    msg.rm_xid = 0x12345678;
    msg.rm_direction = CALL;
    msg.rm_call.cb_rpcvers = 2;
    msg.rm_call.cb_prog = table.program;
    msg.rm_call.cb_vers = table.version;
    msg.rm_call.cb_proc = proc;
    msg.rm_call.cb_cred = _null_auth;
    msg.rm_call.cb_verf = _null_auth;
    std::vector<uint8_t> out(64 + size);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(out.data()), 64, XDR_ENCODE);
    if (!xdr_callmsg(&x, &msg))
        std::abort();
    const u_int header = xdr_getpos(&x);
    xdr_destroy(&x);
    if (size > 0)
        std::memcpy(out.data() + header, body, size);
    out.resize(header + size);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    // A copy of exactly the remaining octets, so that a read past the end is caught.
    const std::vector<uint8_t> rest(data + 1, data + size);

    if (pick < 0x80) {
        const ProgramTable& table = (pick & 0x40) ? slm::localProgramTable() : slm::peerProgramTable();
        const uint32_t proc = (pick & 0x3F) % (table.procs.size() + 1);
        std::vector<uint8_t> call = withCallHeader(table, proc, rest.data(), rest.size());
        decodeOne(table, call.data(), call.size());
        return 0;
    }
    const ProgramTable& table = (pick & 0x20) ? slm::localProgramTable() : slm::peerProgramTable();
    if (pick < 0xC0) {
        decodeOne(table, rest.data(), rest.size());
        return 0;
    }
    const size_t piece = (pick & 0x1F) + 1u;
    slm::RecordReader reader;
    for (size_t pos = 0; pos < rest.size(); pos += piece) {
        const size_t n = rest.size() - pos < piece ? rest.size() - pos : piece;
        bool open = slm::feedRecords(reader, rest.data() + pos, n, [&](std::vector<uint8_t>& record) {
            return decodeOne(table, record.data(), record.size());
        });
        if (!open)
            break;
    }
    return 0;
}
