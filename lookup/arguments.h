// Decoders of the arguments of received calls that never allocate more than the record holds.
// The runtime's (and rpcgen's) filters allocate the length a caller announces before they see
// whether the octets are there: one short datagram could ask for megabytes.  These decoders check
// every announced length against the octets left in the record first; they run only on a
// DecodeStream.  Encoding and freeing use rpcgen's filters of the same types.
#pragma once

#include <rpc/rpc.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "rpc/local.h"
#include "rpc/peer.h"

namespace slm
{

// A field of decoded arguments that points into the record: its octets are not the arguments' own.
struct BorrowedOctets {
    char** field;
    u_int length;
};

// A memory stream over one received record that knows the record's size.  With borrow set,
// variable-length octets are not copied: the decoded value points into the record, and the fields
// that do are listed, so that releasing the arguments leaves them alone.  The record must then
// outlive the arguments.
struct DecodeStream {
    XDR xdr;
    u_int size;
    bool borrow = false;
    std::array<BorrowedOctets, 4> borrowed{};
    size_t borrowedCount = 0;
};
void openDecodeStream(DecodeStream& stream, const uint8_t* data, size_t size, bool borrow = false);
// Octets of the record not yet decoded.
u_int remaining(XDR* x);

// Variable-length fields, bounded by their maximum and by the octets left.
bool_t decodeOctets(XDR* x, char** value, u_int* length, u_int max);
bool_t decodeString(XDR* x, char** value, u_int max);
bool_t decodeOptString(XDR* x, slm_opt_string* s);

// An identity as a value of its own: rpcgen's slm_id is an array, which a procedure table cannot
// size or allocate as a record.
struct IdValue {
    slm_id octets;
};
bool_t xdrIdValue(XDR* x, IdValue* v);

// The argument records with variable-length fields.
bool_t decodeBytes(XDR* x, slm_bytes* b);
bool_t decodeSlpOpenArgs(XDR* x, slp_open_args* a);
bool_t decodeSlpTransferArgs(XDR* x, slp_transfer_args* a);
bool_t decodeSlpCheckArgs(XDR* x, slp_check_args* a);
bool_t decodeSearchArgs(XDR* x, slm_search_args* a);
bool_t decodeOpenArgs(XDR* x, slm_open_args* a);
bool_t decodeTransferArgs(XDR* x, slm_transfer_args* a);
bool_t decodeNoop2Args(XDR* x, slm_noop2_args* a);
bool_t decodeNoop12Args(XDR* x, slm_noop12_args* a);

} // namespace slm
