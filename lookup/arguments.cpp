// Bounded decoders of received arguments: every length is checked against the record before memory is taken.
#include "arguments.h"

#include <cstdlib>

namespace slm
{
namespace
{

constexpr u_int kWord = 4;

} // namespace

void openDecodeStream(DecodeStream& stream, const uint8_t* data, size_t size, bool borrow)
{
    stream.size = static_cast<u_int>(size);
    stream.borrow = borrow;
    stream.borrowedCount = 0;
    xdrmem_create(&stream.xdr, reinterpret_cast<char*>(const_cast<uint8_t*>(data)), stream.size, XDR_DECODE);
}

u_int remaining(XDR* x)
{
    // Every decoder here is handed the XDR at the head of a DecodeStream.
    const auto* stream = reinterpret_cast<const DecodeStream*>(x);
    const u_int at = xdr_getpos(x);
    return at <= stream->size ? stream->size - at : 0;
}

bool_t decodeOctets(XDR* x, char** value, u_int* length, u_int max)
{
    u_int n = 0;
    if (!xdr_u_int(x, &n) || n > max || n > remaining(x))
        return FALSE;
    *length = 0;
    *value = nullptr;
    if (n == 0)
        return TRUE;
    auto* stream = reinterpret_cast<DecodeStream*>(x);
    if (stream->borrow && stream->borrowedCount < stream->borrowed.size()) {
        // The octets stay where they are, in the record: a page chunk is not copied once more.
        // (The runtime gives no pointer into a record that is not aligned to 4 octets: it is
        // copied then.)
        const u_int padded = n + (4 - n % 4) % 4;
        if (char* inside = reinterpret_cast<char*>(xdr_inline(x, static_cast<int>(padded)))) {
            *value = inside;
            *length = n;
            stream->borrowed[stream->borrowedCount++] = {value, n};
            return TRUE;
        }
    }
    *value = static_cast<char*>(std::malloc(n));
    if (*value == nullptr)
        return FALSE;
    *length = n; // from here on the caller's release frees it, whatever follows
    return xdr_opaque(x, *value, n);
}

bool_t decodeString(XDR* x, char** value, u_int max)
{
    u_int n = 0;
    if (!xdr_u_int(x, &n) || n > max || n > remaining(x))
        return FALSE;
    *value = static_cast<char*>(std::malloc(size_t{n} + 1));
    if (*value == nullptr)
        return FALSE;
    (*value)[n] = '\0';
    return n == 0 || xdr_opaque(x, *value, n);
}

bool_t decodeOptString(XDR* x, slm_opt_string* s)
{
    if (!xdr_int(x, &s->present))
        return FALSE;
    if (s->present == 0)
        return TRUE;
    return s->present == 1 && decodeString(x, &s->slm_opt_string_u.value, SLM_MAX_TEXT);
}

bool_t xdrIdValue(XDR* x, IdValue* v)
{
    return xdr_slm_id(x, v->octets);
}

bool_t decodeBytes(XDR* x, slm_bytes* b)
{
    return decodeOctets(x, &b->slm_bytes_val, &b->slm_bytes_len, SLM_MAX_OCTETS);
}

bool_t decodeSlpOpenArgs(XDR* x, slp_open_args* a)
{
    return xdr_u_int(x, &a->requester_service_handle) && xdr_u_int(x, &a->target_fu_handle) &&
           xdr_u_int(x, &a->personality_id) && xdr_slm_id(x, a->requester_slm_id) &&
           xdr_u_int(x, &a->requester_fu_handle) && decodeOptString(x, &a->first) &&
           decodeOptString(x, &a->second);
}

bool_t decodeSlpTransferArgs(XDR* x, slp_transfer_args* a)
{
    return xdr_u_int(x, &a->service_handle) &&
           decodeOctets(x, &a->appl_data.appl_data_val, &a->appl_data.appl_data_len, SLM_MAX_OCTETS);
}

bool_t decodeSlpCheckArgs(XDR* x, slp_check_args* a)
{
    u_int n = 0;
    if (!xdr_slm_id(x, a->id) || !xdr_u_int(x, &n) || n > SLM_MAX_HANDLES || n > remaining(x) / kWord)
        return FALSE;
    if (n == 0)
        return TRUE;
    a->handles.slm_handle_list_val = static_cast<u_int*>(std::malloc(size_t{n} * sizeof(u_int)));
    if (a->handles.slm_handle_list_val == nullptr)
        return FALSE;
    a->handles.slm_handle_list_len = n;
    for (u_int i = 0; i < n; ++i)
        if (!xdr_u_int(x, &a->handles.slm_handle_list_val[i]))
            return FALSE;
    return TRUE;
}

bool_t decodeSearchArgs(XDR* x, slm_search_args* a)
{
    return xdr_slm_id(x, a->target) && decodeBytes(x, &a->query);
}

bool_t decodeOpenArgs(XDR* x, slm_open_args* a)
{
    return xdr_slm_id(x, a->target_slm_id) && xdr_u_int(x, &a->target_fu_handle) &&
           xdr_u_int(x, &a->personality_id) && xdr_u_int(x, &a->requester_fu_handle) &&
           decodeOptString(x, &a->first) && decodeOptString(x, &a->second) && xdr_u_int(x, &a->client_pid);
}

bool_t decodeTransferArgs(XDR* x, slm_transfer_args* a)
{
    return xdr_u_int(x, &a->service_handle) &&
           decodeOctets(x, &a->appl_data.appl_data_val, &a->appl_data.appl_data_len, SLM_MAX_OCTETS);
}

bool_t decodeNoop2Args(XDR* x, slm_noop2_args* a)
{
    return decodeBytes(x, &a->data) && xdr_u_int(x, &a->a) && xdr_u_int(x, &a->b);
}

bool_t decodeNoop12Args(XDR* x, slm_noop12_args* a)
{
    return xdr_int(x, &a->a) && decodeBytes(x, &a->data);
}

} // namespace slm
