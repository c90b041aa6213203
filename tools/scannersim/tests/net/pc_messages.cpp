// The PC's mailbox messages of the suite's PC peer.
#include "pc_messages.h"

#include "msgcodec.h"
#include "msgtypes.h"

#include <utility>

namespace pctest
{

namespace
{

template <typename T> Bytes simple(int number, int32_t id)
{
    T m{};
    m.requestId = id;
    return encodeAs(number, &m);
}

} // namespace

Bytes encodeAs(int number, void* value)
{
    AsnOutput out{};
    if (encode(value, &out, number) != 1)
        return {};
    Bytes b(out.data, out.data + out.written);
    slmFreeBuffer(out.data);
    return b;
}

Bytes listMailboxes(int32_t id)
{
    MsgListMailboxes m{};
    m.requestId = id;
    return encodeAs(MSG_LIST_MAILBOXES, &m);
}

Bytes listDocuments(int32_t id, int32_t mailbox, int32_t operation)
{
    MsgListDocumentsArg arg{};
    arg.mailboxNumber = mailbox;
    const Bytes a = encodeAs(MSG_LIST_DOCUMENTS_ARG, &arg);
    AsnAny argAny{};
    argAny.data = a.data(), argAny.length = static_cast<uint32_t>(a.size());
    MsgOperation op{};
    op.operationCode = operation, op.argument = &argAny;
    const Bytes o = encodeAs(MSG_OPERATION, &op);
    AsnAny opAny{};
    opAny.data = o.data(), opAny.length = static_cast<uint32_t>(o.size());
    MsgInvoke m{};
    m.requestId = id, m.operation = &opAny;
    return encodeAs(MSG_INVOKE, &m);
}

Bytes setBlockSize(int32_t id)
{
    static const uint8_t six00[] = {0x02, 0x02, 0x02, 0x58}; // INTEGER 600
    AsnAny value{};
    value.data = six00, value.length = sizeof six00;
    MsgParameter p{};
    p.parameterId = 11032, p.value = &value, p.valuePresent = 1;
    AsnListNode node{nullptr, &p};
    AsnList list{0, &node, &node, 1, 0};
    MsgSetParameters m{};
    m.requestId = id, m.parameters = &list;
    return encodeAs(MSG_SET_PARAMETERS, &m);
}

Bytes retrieve(int32_t id, int32_t mailbox, int32_t document, std::optional<int32_t> page)
{
    AsnNull null = 0;
    AsnChoice access{};
    access.selector = 1, access.alternative = &null;
    MsgRetrievePage m{};
    m.requestId = id, m.mailboxNumber = mailbox, m.documentNumber = document;
    m.access = &access, m.accessPresent = 1;
    if (page)
        m.pageNumber = *page, m.pageNumberPresent = 1;
    return encodeAs(MSG_RETRIEVE_PAGE, &m);
}

Bytes deleteDocument(int32_t id, int32_t mailbox, int32_t document)
{
    MsgDeleteDocument m{};
    m.requestId = id, m.mailboxNumber = mailbox, m.documentNumber = document;
    return encodeAs(MSG_DELETE_DOCUMENT, &m);
}

Bytes continueMsg(int32_t id)
{
    return simple<MsgContinue>(MSG_CONTINUE, id);
}

Bytes finish(int32_t id)
{
    return simple<MsgAcknowledge>(MSG_ACKNOWLEDGE, id);
}

Bytes abortMsg(int32_t id, int32_t code)
{
    MsgError m{};
    m.requestId = id, m.errorCode = code;
    return encodeAs(MSG_ERROR, &m);
}

int replyNumber(const Bytes& reply, int32_t* requestId)
{
    AsnTag id{};
    DecodeMsgHeader(&id, requestId, reply.data(), static_cast<uint32_t>(reply.size()));
    const std::pair<uint8_t, int> kinds[] = {{0x60, 52}, {0x61, 53}, {0x65, 55}, {0x66, 57}};
    if (id.length == 1)
        for (auto [octet, number] : kinds)
            if (id.octets[0] == octet)
                return number;
    if (id.length == 2 && id.octets[0] == 0x7F)
        for (auto [tag, number] : {std::pair<int, int>{101, 55}, {102, 57}})
            if (id.octets[1] == tag)
                return number;
    return -1;
}

} // namespace pctest
