// Mailbox sessions and listing: the checks before a session, the mailbox and document lists over
// several chunks, date normalisation, the merge with the mailbox file, delete; and the reply
// handling that every exchange shares.
#include <msgtypes.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "driver.h"
#include "records.h"
#include "store.h"

namespace scandrv
{

namespace
{

constexpr int32_t kMsgAcknowledge = 52;
constexpr int32_t kMsgError = 53;
constexpr int32_t kMsgData = 57;
constexpr int32_t kMsgContinue = 58;
constexpr int32_t kMsgInvoke = 86;
constexpr int32_t kMsgDelete = 93;
constexpr int32_t kMsgListMailboxes = 99;
constexpr int32_t kMsgOperation = 102;
constexpr int32_t kMsgListDocumentsArg = 105;
constexpr int32_t kMsgMailboxList = 122;
constexpr int32_t kMsgDocumentList = 150;
constexpr int32_t kListDocumentsOperation = 20;

// The lists under construction; handed out as one movable block at the end of a call.
std::vector<ScnBoxEntry> gBoxes;
std::vector<ScnDocInfo> gDocs;
// The document kind replacement switch, read once per document list rather than per chunk.
bool gReplaceKinds = false;

// The start of ScnBoxList, ScnDocList and ScnDocDelete: the service check and the flags.
int32_t beginCall(bool clearResult)
{
    Driver& d = driver();
    if (!isBound())
        return SCN_E_LOAD;
    int32_t r = checkStarted();
    if (r != 0)
        return r;
    d.stopPump = false;
    d.cancel = false;
    d.replyHandled = false;
    if (clearResult)
        d.lastResult = 0;
    return 0;
}

// Merges the scanner's list with the mailbox file: stored documents are marked and appended.
int32_t mergeWithMailboxFile(const ScnRequest& request)
{
    std::vector<ScnDocInfo> stored;
    int32_t r = store::readMailboxFile(store::boxFileName(driver().diskPath, request), stored);
    if (r == store::kAbsent)
        return 0;
    if (r != 0)
        return r;
    mergeStored(gDocs, stored, request.pageByPage != 0);
    return 0;
}

// The frame of ScnBoxList and ScnDocList: the outputs cleared, the service check, for a document
// list the checks before a session, the session around the exchange, for a document list the merge
// with the store, and the list handed out as one block (none after a failure).
template <typename T, typename Exchange>
int32_t listCall(ScnRequest* request, PfMemory* block, int32_t* count, std::vector<T>& items, bool documents,
                 Exchange exchange)
{
    if (block != nullptr)
        *block = 0;
    if (count != nullptr)
        *count = 0;
    if (request == nullptr || block == nullptr || count == nullptr)
        return SCN_E_OTHER;
    int32_t r = beginCall(true);
    if (r != 0)
        return r;
    Driver& d = driver();
    if (documents && ((r = checkMailboxNumber(*request)) != 0 || (r = checkPassword(*request)) != 0))
        return d.lastResult = r;
    items.clear();
    r = openSession(*request);
    if (r != 0)
        return d.lastResult = r;
    exchange(*request);
    if (int32_t closed = closeSession(); closed != 0)
        d.lastResult = closed;
    if (documents && d.lastResult == 0)
        d.lastResult = mergeWithMailboxFile(*request);
    d.current = nullptr;
    if (d.lastResult == 0 && !items.empty()) {
        *block = toBlock(items);
        if (*block == 0)
            d.lastResult = SCN_E_MEMORY;
        else
            *count = static_cast<int32_t>(items.size());
    }
    items = {};
    return d.lastResult;
}

} // namespace

// ----- short messages ------------------------------------------------------------------------

int32_t sendContinue(int32_t requestId)
{
    MsgContinue m{requestId, 0};
    return sendMessage(&m, kMsgContinue);
}

int32_t sendFinish(int32_t requestId)
{
    MsgAcknowledge m{};
    m.requestId = requestId;
    return sendMessage(&m, kMsgAcknowledge);
}

int32_t sendAbort(int32_t requestId, int32_t code)
{
    MsgError m{};
    m.requestId = requestId;
    m.errorCode = code;
    return sendMessage(&m, kMsgError);
}

// ----- reply handlers ------------------------------------------------------------------------

void handleAcknowledge(int32_t requestId)
{
    Driver& d = driver();
    if (expectedReplyType(requestId) != 0)
        freeRequest(requestId);
    else
        d.lastResult = SCN_E_DATA;
    d.replyHandled = true;
}

void handleErrorReply(const uint8_t* data, uint32_t length, int32_t requestId)
{
    Driver& d = driver();
    d.replyHandled = true;
    void* value = nullptr;
    int32_t r = decodeReply(data, length, kMsgError, &value);
    if (r != 0) {
        d.lastResult = r;
        return;
    }
    const int32_t replyType = expectedReplyType(requestId);
    if (replyType == 0) {
        d.lastResult = SCN_E_DATA;
        return;
    }
    const int32_t code = static_cast<MsgError*>(value)->errorCode;
    freeRequest(requestId);
    if (replyType == 11000 && code == 1) {
        onDefectiveReply();
        return;
    }
    d.lastResult = mapScannerError(code, replyType);
}

void handleData(const uint8_t* data, uint32_t length, int32_t requestId)
{
    Driver& d = driver();
    const int32_t replyType = expectedReplyType(requestId);
    if (replyType == 0) {
        // Not a reply to anything we asked: the exchange cannot go on with it.
        if (d.lastResult == 0)
            d.lastResult = SCN_E_DATA;
        d.replyHandled = true;
        return;
    }
    void* value = nullptr;
    int32_t r = decodeReply(data, length, kMsgData, &value);
    // The list chunks are decoded into the same arena: keep what the message says first.
    MsgData message = r == 0 ? *static_cast<MsgData*>(value) : MsgData{};
    AsnOctetString chunkValue = r == 0 && message.chunk != nullptr ? *message.chunk : AsnOctetString{};
    message.chunk = &chunkValue;
    MsgData* m = &message;
    if (r != 0) {
        if (d.lastResult == 0)
            d.lastResult = r;
        sendAbort(requestId, d.lastResult);
        freeRequest(requestId);
        d.replyHandled = true;
        return;
    }
    // What a chunk brings is taken in by the kind of reply it belongs to.
    auto takeIn = [&]() -> int32_t {
        const AsnOctetString* chunk = m->chunk;
        switch (replyType) {
        case 11003:
            return appendBoxEntries(chunk->octets, chunk->count);
        case 11002:
            return appendDocRecords(chunk->octets, chunk->count);
        case 11000:
            return storePageChunk(*m);
        default:
            return SCN_E_DATA;
        }
    };
    const bool known = replyType == 11000 || replyType == 11002 || replyType == 11003;
    if (d.lastResult == 0 && !known)
        d.lastResult = SCN_E_DATA;
    if (d.lastResult == 0 && m->lastOfReply == 0) {
        // The next chunk is asked for first and this one taken in while it comes: decoding and
        // storing are off the exchange's path.  A chunk that cannot be taken in ends the exchange
        // with an abort all the same (the chunk under way then finds no request and is dropped).
        // The last chunk is taken in before the finish, which tells the scanner that all arrived.
        if (d.current != nullptr)
            ++d.current->doc.StartBlock;
        if (const int32_t s = sendContinue(requestId); s != 0) {
            d.lastResult = s;
            freeRequest(requestId);
            d.replyHandled = true;
            return;
        }
        // A lookup error that the send brought has ended the exchange already.
        if (d.lastResult != 0)
            return;
        d.lastResult = takeIn();
        if (d.lastResult != 0) {
            sendAbort(requestId, d.lastResult);
            freeRequest(requestId);
            d.replyHandled = true;
        }
        return;
    }
    if (d.lastResult == 0) {
        d.lastResult = takeIn();
    } else if (d.lastResult == SCN_CANCELLED && replyType == 11000 && m->lastOfReply != 0) {
        // A cancel that meets the last chunk of the reply does not lose it.
        d.lastResult = 0;
        ScnRequest& req = *d.current;
        const int32_t page = req.doc.CurrentPage;
        req.doc.CurrentPage = req.doc.TotalBlock;
        d.lastResult = storePageChunk(*m);
        if (d.lastResult == 0) {
            sendFinish(requestId);
            freeRequest(requestId);
            d.documentComplete = true;
            d.replyHandled = true;
            d.lastResult = SCN_CANCELLED;
            req.doc.CurrentPage = page;
            return;
        }
        req.doc.CurrentPage = page;
    }
    if (d.lastResult != 0) {
        sendAbort(requestId, d.lastResult);
        freeRequest(requestId);
        d.replyHandled = true;
        return;
    }
    sendFinish(requestId);
    freeRequest(requestId);
    if (replyType == 11000)
        d.documentComplete = true;
    d.replyHandled = true;
}

// ----- list chunks ---------------------------------------------------------------------------

int32_t appendBoxEntries(const uint8_t* chunk, uint32_t length)
{
    void* value = nullptr;
    int32_t r = decodeReply(chunk, length, kMsgMailboxList, &value);
    if (r != 0)
        return r;
    const AsnList* list = static_cast<const AsnList*>(value);
    try {
        for (const AsnListNode* n = list->head; n != nullptr; n = n->next) {
            const auto* e = static_cast<const MsgMailboxEntry*>(n->element);
            ScnBoxEntry box{};
            copyText(box.numberText, std::to_string(e->mailboxNumber));
            box.number = e->mailboxNumber;
            if (e->namePresent != 0)
                copyText(box.name, octetsOf(e->name).value_or(""), 63);
            gBoxes.push_back(box);
        }
    } catch (const std::bad_alloc&) {
        return SCN_E_MEMORY;
    }
    return 0;
}

int32_t appendDocRecords(const uint8_t* chunk, uint32_t length)
{
    void* value = nullptr;
    int32_t r = decodeReply(chunk, length, kMsgDocumentList, &value);
    if (r != 0)
        return r;
    const ScnRequest& req = *driver().current;
    const AsnList* list = static_cast<const AsnList*>(value);
    try {
        for (const AsnListNode* n = list->head; n != nullptr; n = n->next) {
            const auto* e = static_cast<const MsgDocumentEntry*>(n->element);
            int32_t kind = e->documentKindPresent ? e->documentKind : 0;
            if (gReplaceKinds)
                kind = settingInt(SettingsFile::Dialog, "DocTypeReplacement",
                                  std::to_string(e->documentNumber).c_str(), kind);
            const int32_t pages = e->pageCountPresent ? e->pageCount : 0;
            NormalisedDate date =
                normaliseDate(e->dateTimePresent ? octetsOf(e->dateTime).value_or("") : std::string());
            ScnDocInfo doc{};
            doc.DocId = e->documentNumber;
            doc.TotalPage = pages;
            doc.CurrentPage = 0;
            doc.TotalBlock = pages;
            doc.StartBlock = 0;
            doc.DocType = (kind == 4 && req.hostStoreAsEmail != 0) ? 6 : kind;
            copyText(doc.szDocDate, date.text);
            doc.PaperSize = e->attribute11Present ? e->attribute11 : 0;
            doc.ImageType = e->attribute10Present ? e->attribute10 : 0;
            doc.ImageOrder = 1;
            doc.ImageDirect = 1;
            copyText(doc.dateSuffix, date.suffix);
            if (e->informationPresent)
                copyText(doc.szComment, octetsOf(e->information).value_or(""));
            if (e->remarkPresent)
                copyText(doc.szTargetName, octetsOf(e->remark).value_or(""));
            if (req.pageByPage == 0) {
                gDocs.push_back(doc);
                continue;
            }
            doc.TotalPage = 1;
            for (int32_t p = 1; p <= pages; ++p) {
                doc.FixedPage = p;
                gDocs.push_back(doc);
            }
        }
    } catch (const std::bad_alloc&) {
        return SCN_E_MEMORY;
    }
    return 0;
}

} // namespace scandrv

using namespace scandrv;

extern "C" {

int32_t ScnBoxList(ScnRequest* request, PfMemory* block, int32_t* count)
{
    return listCall(request, block, count, gBoxes, false, [](ScnRequest&) {
        MsgListMailboxes m{nextRequestId(), 0};
        sendRequest(&m, kMsgListMailboxes, m.requestId, 11003);
    });
}

int32_t ScnDocList(ScnRequest* request, PfMemory* block, int32_t* count)
{
    return listCall(request, block, count, gDocs, true, [](ScnRequest& req) {
        gReplaceKinds = settingInt(SettingsFile::Dialog, "DocTypeReplacement", "DoReplacement", 0) != 0;
        // The argument travels as the encoding of the operation, which carries the encoding of its
        // own argument.
        MsgListDocumentsArg arg{req.boxNumber, 0};
        std::string argBytes = encodeValue(&arg, kMsgListDocumentsArg);
        AsnAny argAny{};
        argAny.data = reinterpret_cast<const uint8_t*>(argBytes.data());
        argAny.length = static_cast<uint32_t>(argBytes.size());
        MsgOperation op{kListDocumentsOperation, &argAny, 0};
        std::string opBytes = argBytes.empty() ? std::string() : encodeValue(&op, kMsgOperation);
        if (opBytes.empty()) {
            driver().lastResult = SCN_E_MEMORY;
            return;
        }
        AsnAny opAny{};
        opAny.data = reinterpret_cast<const uint8_t*>(opBytes.data());
        opAny.length = static_cast<uint32_t>(opBytes.size());
        MsgInvoke m{nextRequestId(), &opAny, 0};
        sendRequest(&m, kMsgInvoke, m.requestId, 11002);
    });
}

int32_t ScnDocDelete(ScnRequest* request)
{
    if (request == nullptr)
        return SCN_E_OTHER;
    int32_t r = beginCall(false);
    if (r != 0)
        return r;
    Driver& d = driver();
    if (request->doc.bUnRead == 1) {
        d.lastResult = 0;
        return ScnDiskDeleteDoc(request, 1);
    }
    if ((r = checkMailboxNumber(*request)) != 0 || (r = checkPassword(*request)) != 0)
        return d.lastResult = r;
    d.lastResult = 0;
    r = openSession(*request);
    if (r != 0)
        return d.lastResult = r;
    MsgDeleteDocument m{nextRequestId(), request->boxNumber, request->doc.DocId, 0};
    sendRequest(&m, kMsgDelete, m.requestId, 11004);
    if (int32_t closed = closeSession(); closed != 0)
        d.lastResult = closed;
    d.current = nullptr;
    if (d.lastResult == 0) {
        int32_t del = ScnDiskDeleteDoc(request, 1);
        return d.lastResult = (del == SCN_E_MEMORY || del == SCN_E_DISK) ? del : 0;
    }
    if (d.lastResult == SCN_E_NOT_FOUND) {
        d.lastResult = 0;
        return d.lastResult = ScnDiskDeleteDoc(request, 1);
    }
    return d.lastResult;
}

} // extern "C"
