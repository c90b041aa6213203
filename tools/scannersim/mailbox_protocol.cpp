// The scanner's side of the mailbox protocol: what it answers to each message of the PC, in which
// order, and how the configured faults bend that.
#include "mailbox_protocol.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <netinet/in.h>

namespace scannersim
{

namespace
{

constexpr int32_t kListDocumentsOperation = 20; // operation code of message 86 that lists documents

std::string_view errorText(ScannerCode code)
{
    switch (code) {
    case ScannerCode::Defective:
        return "document has defects";
    case ScannerCode::ProtocolError:
        return "request not understood";
    case ScannerCode::Busy:
        return "busy";
    case ScannerCode::NoMailbox:
        return "no such mailbox";
    case ScannerCode::NoDocument:
        return "no such document";
    case ScannerCode::WrongPassword:
        return "wrong password";
    }
    return "error";
}

std::string_view openCodeName(OpenCode code)
{
    switch (code) {
    case OpenCode::Opened:
        return "opened";
    case OpenCode::CannotReach:
        return "the PC's identity names no IPv4 address";
    case OpenCode::NoSuchUnit:
        return "no such functional unit";
    case OpenCode::Busy:
        return "too many sessions";
    case OpenCode::WrongPassword:
        return "the password opens no mailbox";
    }
    return "?";
}

std::span<const uint8_t> anyBytes(const AsnAny* any)
{
    if (any == nullptr || any->data == nullptr)
        return {};
    return {any->data, any->length};
}

// Reads a whole page file; nothing when it cannot be read completely.
std::optional<Bytes> readPage(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return data;
}

} // namespace

// One exchange of the PC with the scanner: a request and everything up to its finish.
struct MailboxProtocol::Exchange {
    enum class Await { Continue, Finish };
    enum class Next { PageHeader, PageChunk };

    Operation op = Operation::ListMailboxes;
    int32_t requestId = 0;
    Await await = Await::Continue;
    int chunksSent = 0;

    // Lists: the encoded chunk payloads and the next one to send.
    std::vector<Bytes> listChunks;
    std::size_t nextChunk = 0;

    // Retrieval: a copy of the document (another session may delete it meanwhile), the page being
    // sent (0-based), its data and how much of it went out.
    DocumentConfig document;
    Next next = Next::PageHeader;
    std::size_t page = 0;
    int pagesDone = 0;
    Bytes pageData;
    std::size_t offset = 0;
};

struct MailboxProtocol::Session {
    uint32_t handle = 0;
    uint32_t pcHandle = 0;
    slmwire::SlmId pc;
    std::string password;
    int chunksSent = 0;
    std::optional<Exchange> exchange;
    std::optional<Outgoing::Kind> ending; // the session ends after this message (fault)
};

// A message from the PC being handled: its header, and the log line that grows with it.
struct MailboxProtocol::Incoming {
    int number = -1;
    int32_t requestId = 0;
    JsonObject fields;
};

MailboxProtocol::MailboxProtocol(ScannerConfig config, EventLog& log) : config_(std::move(config)), log_(log)
{
}

MailboxProtocol::~MailboxProtocol() = default;

std::size_t MailboxProtocol::sessionCount() const
{
    return sessions_.size();
}

// ---- sessions -----------------------------------------------------------------------------

OpenResult MailboxProtocol::open(const OpenRequest& r)
{
    JsonObject f;
    f.number("pc_handle", r.pcHandle)
        .number("unit", r.unitHandle)
        .number("personality", r.personality)
        .number("pc_kind", r.pc.kind())
        .text("pc", r.pc.addressText())
        .number("pc_unit", r.pcUnit);
    // Only the password's length is logged, never its text; no field when the PC sent none.
    if (r.password)
        f.number("password_length", static_cast<int64_t>(r.password->size()));
    if (r.second)
        f.text("second", *r.second);

    OpenResult result;
    const std::string password = r.password.value_or("");
    if (r.unitHandle != config_.functionalUnit)
        result.code = OpenCode::NoSuchUnit;
    else if (r.pc.kind() != slmwire::SlmId::Ipv4 || r.pc.address().s_addr == htonl(INADDR_ANY))
        result.code = OpenCode::CannotReach;
    else if (sessions_.size() >= static_cast<std::size_t>(config_.maxSessions))
        result.code = OpenCode::Busy;
    else if (!password.empty() &&
             std::none_of(config_.mailboxes.begin(), config_.mailboxes.end(),
                          [&](const MailboxConfig& m) { return m.password == password; }))
        result.code = OpenCode::WrongPassword;

    if (result.code == OpenCode::Opened) {
        while (nextHandle_ == 0 || sessions_.count(nextHandle_))
            ++nextHandle_;
        result.handle = nextHandle_++;
        auto s = std::make_unique<Session>();
        s->handle = result.handle;
        s->pcHandle = r.pcHandle;
        s->pc = r.pc;
        s->password = password;
        sessions_[result.handle] = std::move(s);
    }
    f.number("result_code", static_cast<int32_t>(result.code))
        .number("session", result.handle)
        .text("verdict", result.code == OpenCode::Opened ? "accepted" : "rejected")
        .text("reason", openCodeName(result.code));
    log_.write("open-service", f);
    return result;
}

bool MailboxProtocol::close(uint32_t handle, int32_t reason)
{
    const bool found = sessions_.erase(handle) != 0;
    JsonObject f;
    f.number("session", handle)
        .number("reason_code", reason)
        .text("verdict", found ? "accepted" : "rejected");
    if (!found)
        f.text("reason", "no such session");
    log_.write("close-service", f);
    return found;
}

// ---- receiving ----------------------------------------------------------------------------

std::vector<Outgoing> MailboxProtocol::receive(uint32_t handle, std::span<const uint8_t> data)
{
    std::vector<Outgoing> out;
    auto it = sessions_.find(handle);
    if (it == sessions_.end()) {
        JsonObject f;
        f.text("dir", "in").number("session", handle).number("octets", static_cast<int64_t>(data.size()));
        f.text("verdict", "rejected").text("reason", "no such session").hex("bytes", data);
        log_.write("message", f);
        return out;
    }
    Session& s = *it->second;
    out_ = &out;

    Incoming in;
    const MessageHeader h = readHeader(data);
    in.requestId = h.requestId;
    in.fields.text("dir", "in").number("session", handle);
    auto reject = [&](const std::string& reason) {
        in.fields.text("verdict", "rejected").text("reason", reason).hex("bytes", data);
        in.fields.number("error_code", static_cast<int32_t>(ScannerCode::ProtocolError));
        log_.write("message", in.fields);
        sendError(s, std::nullopt, h.requestId, ScannerCode::ProtocolError);
    };
    if (!h.number) {
        in.fields.text("message", "unknown").number("request_id", h.requestId);
        reject(h.readable ? "application tag " + std::to_string(h.tag) + " is no mailbox message"
                          : "no message header");
    } else {
        in.number = *h.number;
        in.fields.text("message", messageName(in.number))
            .number("number", in.number)
            .number("request_id", h.requestId);
        const Decoded d = decodeAs(in.number, data);
        if (!d.ok()) {
            reject("does not decode (severity " + std::to_string(d.status.severity) + ", code " +
                   std::to_string(d.status.code) + ", octet " + std::to_string(d.status.position) + ")");
        } else {
            switch (in.number) {
            case MSG_LIST_MAILBOXES:
                onListMailboxes(s, in);
                break;
            case MSG_INVOKE:
                onInvoke(s, in, *d.as<MsgInvoke>());
                break;
            case MSG_SET_PARAMETERS:
                onParameters(s, in, *d.as<MsgSetParameters>());
                break;
            case MSG_RETRIEVE_PAGE:
                onRetrieve(s, in, *d.as<MsgRetrievePage>());
                break;
            case MSG_DELETE_DOCUMENT:
                onDelete(s, in, *d.as<MsgDeleteDocument>());
                break;
            case MSG_CONTINUE:
                onContinue(s, in);
                break;
            case MSG_ACKNOWLEDGE:
                onFinish(s, in);
                break;
            case MSG_ERROR:
                onAbort(s, in, *d.as<MsgError>());
                break;
            default:
                reject("not a request that a scanner serves");
                break;
            }
        }
    }
    if (s.ending) {
        JsonObject f;
        f.number("session", handle).text("fault", *s.ending == Outgoing::Kind::Drop ? "drop" : "close");
        log_.write(*s.ending == Outgoing::Kind::Drop ? "session-dropped" : "session-closed", f);
        sessions_.erase(it);
    }
    out_ = nullptr;
    return out;
}

namespace
{

// Logs the incoming message as rejected with the error code it is answered with (or none).
void rejectIn(EventLog& log, JsonObject& fields, const std::string& reason, std::optional<ScannerCode> code)
{
    fields.text("verdict", "rejected").text("reason", reason);
    if (code)
        fields.number("error_code", static_cast<int32_t>(*code));
    log.write("message", fields);
}

} // namespace

void MailboxProtocol::accept(Incoming& in)
{
    in.fields.text("verdict", "accepted");
    log_.write("message", in.fields);
}

bool MailboxProtocol::startRequest(Session& s, Incoming& in, Operation op)
{
    in.fields.text("operation", operationName(op));
    if (in.requestId <= 0) {
        rejectIn(log_, in.fields, "a request id must be positive", ScannerCode::ProtocolError);
        sendError(s, op, in.requestId, ScannerCode::ProtocolError);
        return false;
    }
    if (s.exchange) {
        rejectIn(log_, in.fields,
                 "exchange " + std::to_string(s.exchange->requestId) + " (" +
                     std::string(operationName(s.exchange->op)) + ") is still in progress",
                 ScannerCode::Busy);
        sendError(s, op, in.requestId, ScannerCode::Busy);
        return false;
    }
    const FaultConfig& f = config_.faults;
    if (f.errorOperation && applies(f.errorOperation, op)) {
        in.fields.text("fault", "error-reply");
        rejectIn(log_, in.fields, "error reply by configuration", static_cast<ScannerCode>(f.errorCode));
        sendError(s, op, in.requestId, static_cast<ScannerCode>(f.errorCode));
        return false;
    }
    return true;
}

MailboxConfig* MailboxProtocol::findMailbox(int32_t number)
{
    for (MailboxConfig& m : config_.mailboxes)
        if (m.number == number)
            return &m;
    return nullptr;
}

// Finds the mailbox and checks the session's password against it; answers the error and returns
// false when either fails.
bool MailboxProtocol::checkMailbox(Session& s, Incoming& in, Operation op, int32_t number,
                                   MailboxConfig*& mailbox)
{
    mailbox = findMailbox(number);
    if (mailbox == nullptr) {
        rejectIn(log_, in.fields, "no mailbox " + std::to_string(number), ScannerCode::NoMailbox);
        sendError(s, op, in.requestId, ScannerCode::NoMailbox);
        return false;
    }
    if (!mailbox->password.empty() && mailbox->password != s.password) {
        rejectIn(log_, in.fields, "the session's password does not open mailbox " + std::to_string(number),
                 ScannerCode::WrongPassword);
        sendError(s, op, in.requestId, ScannerCode::WrongPassword);
        return false;
    }
    return true;
}

void MailboxProtocol::onListMailboxes(Session& s, Incoming& in)
{
    if (!startRequest(s, in, Operation::ListMailboxes))
        return;
    Exchange x;
    x.op = Operation::ListMailboxes;
    x.requestId = in.requestId;
    const auto& boxes = config_.mailboxes;
    const std::size_t per = config_.listEntriesPerChunk;
    for (std::size_t first = 0; first < boxes.size() || first == 0; first += per) {
        const std::size_t end = std::min(boxes.size(), first + per);
        std::vector<MsgMailboxEntry> entries(end - first);
        std::vector<AsnOctetString> names(end - first);
        Arena arena(64 + 32 * entries.size());
        AsnList list{};
        for (std::size_t i = first; i < end; ++i) {
            MsgMailboxEntry& e = entries[i - first];
            names[i - first] = octetsOf(boxes[i].name);
            e.mailboxNumber = boxes[i].number;
            e.name = &names[i - first];
            e.namePresent = 1;
            addh_buf(&list, &e, arena.get());
        }
        x.listChunks.push_back(encodeAs(MSG_MAILBOX_LIST, &list));
        if (end == boxes.size())
            break;
    }
    in.fields.number("mailboxes", static_cast<int64_t>(boxes.size()));
    accept(in);
    s.exchange = std::move(x);
    sendListChunk(s);
}

void MailboxProtocol::onInvoke(Session& s, Incoming& in, const MsgInvoke& m)
{
    const Decoded op = decodeAs(MSG_OPERATION, anyBytes(m.operation));
    if (!op.ok()) {
        rejectIn(log_, in.fields, "the operation does not decode", ScannerCode::ProtocolError);
        sendError(s, std::nullopt, in.requestId, ScannerCode::ProtocolError);
        return;
    }
    const auto* operation = op.as<MsgOperation>();
    in.fields.number("operation_code", operation->operationCode);
    if (operation->operationCode != kListDocumentsOperation) {
        rejectIn(log_, in.fields, "operation " + std::to_string(operation->operationCode) + " is not served",
                 ScannerCode::ProtocolError);
        sendError(s, std::nullopt, in.requestId, ScannerCode::ProtocolError);
        return;
    }
    const Decoded arg = decodeAs(MSG_LIST_DOCUMENTS_ARG, anyBytes(operation->argument));
    if (!arg.ok()) {
        rejectIn(log_, in.fields, "the argument of operation 20 does not decode", ScannerCode::ProtocolError);
        sendError(s, Operation::ListDocuments, in.requestId, ScannerCode::ProtocolError);
        return;
    }
    const int32_t number = arg.as<MsgListDocumentsArg>()->mailboxNumber;
    in.fields.number("mailbox", number);
    if (!startRequest(s, in, Operation::ListDocuments))
        return;
    MailboxConfig* mailbox = nullptr;
    if (!checkMailbox(s, in, Operation::ListDocuments, number, mailbox))
        return;

    Exchange x;
    x.op = Operation::ListDocuments;
    x.requestId = in.requestId;
    const auto& docs = mailbox->documents;
    const std::size_t per = config_.listEntriesPerChunk;
    for (std::size_t first = 0; first < docs.size() || first == 0; first += per) {
        const std::size_t end = std::min(docs.size(), first + per);
        const std::size_t n = end - first;
        std::vector<MsgDocumentEntry> entries(n);
        std::vector<AsnOctetString> texts(4 * n);
        Arena arena(64 + 32 * n);
        AsnList list{};
        for (std::size_t i = 0; i < n; ++i) {
            const DocumentConfig& d = docs[first + i];
            MsgDocumentEntry& e = entries[i];
            e.documentNumber = d.id;
            texts[4 * i] = octetsOf(d.comment);
            texts[4 * i + 1] = octetsOf(d.date);
            texts[4 * i + 2] = octetsOf(d.remark);
            e.information = &texts[4 * i], e.informationPresent = 1;
            e.dateTime = &texts[4 * i + 1], e.dateTimePresent = 1;
            e.pageCount = static_cast<int32_t>(d.pages.size()), e.pageCountPresent = 1;
            e.attribute10 = d.compression, e.attribute10Present = 1;
            e.attribute11 = d.paperSize, e.attribute11Present = 1;
            e.documentKind = d.kind, e.documentKindPresent = 1;
            e.remark = &texts[4 * i + 2], e.remarkPresent = 1;
            addh_buf(&list, &e, arena.get());
        }
        x.listChunks.push_back(encodeAs(MSG_DOCUMENT_LIST, &list));
        if (end == docs.size())
            break;
    }
    in.fields.number("documents", static_cast<int64_t>(docs.size()));
    accept(in);
    s.exchange = std::move(x);
    sendListChunk(s);
}

void MailboxProtocol::onParameters(Session& s, Incoming& in, const MsgSetParameters& m)
{
    JsonObject params;
    std::string list = "[";
    for (const AsnListNode* n = m.parameters != nullptr ? m.parameters->head : nullptr; n != nullptr;
         n = n->next) {
        const auto* p = static_cast<const MsgParameter*>(n->element);
        JsonObject one;
        one.number("id", p->parameterId);
        if (p->valuePresent && p->value != nullptr) {
            const Decoded v = decodeAs(ASN_T_INTEGER, anyBytes(p->value));
            if (v.ok())
                one.number("value", *v.as<int32_t>());
            else
                one.hex("value_bytes", anyBytes(p->value));
        }
        if (list.size() > 1)
            list += ',';
        list += one.str();
    }
    list += ']';
    in.fields.raw("parameters", list);
    if (!startRequest(s, in, Operation::Parameters))
        return;
    accept(in);
    sendAck(s, Operation::Parameters, in.requestId);
}

void MailboxProtocol::onRetrieve(Session& s, Incoming& in, const MsgRetrievePage& m)
{
    in.fields.number("mailbox", m.mailboxNumber).number("document", m.documentNumber);
    if (m.accessPresent && m.access != nullptr)
        in.fields.number("access", m.access->selector);
    if (m.pageNumberPresent)
        in.fields.number("page", m.pageNumber);
    if (m.tag4Present)
        in.fields.number("field6", m.tag4);
    if (!startRequest(s, in, Operation::Retrieve))
        return;
    MailboxConfig* mailbox = nullptr;
    if (!checkMailbox(s, in, Operation::Retrieve, m.mailboxNumber, mailbox))
        return;
    auto doc = std::find_if(mailbox->documents.begin(), mailbox->documents.end(),
                            [&](const DocumentConfig& d) { return d.id == m.documentNumber; });
    if (doc == mailbox->documents.end()) {
        rejectIn(log_, in.fields, "no document " + std::to_string(m.documentNumber), ScannerCode::NoDocument);
        sendError(s, Operation::Retrieve, in.requestId, ScannerCode::NoDocument);
        return;
    }
    const int32_t first = m.pageNumberPresent ? m.pageNumber : 1;
    if (first < 1 || static_cast<std::size_t>(first) > doc->pages.size()) {
        rejectIn(log_, in.fields, "no page " + std::to_string(first), ScannerCode::NoDocument);
        sendError(s, Operation::Retrieve, in.requestId, ScannerCode::NoDocument);
        return;
    }
    accept(in);
    Exchange x;
    x.op = Operation::Retrieve;
    x.requestId = in.requestId;
    x.document = *doc;
    x.page = static_cast<std::size_t>(first - 1);
    x.next = Exchange::Next::PageHeader;
    s.exchange = std::move(x);
    advanceRetrieve(s);
}

void MailboxProtocol::onDelete(Session& s, Incoming& in, const MsgDeleteDocument& m)
{
    in.fields.number("mailbox", m.mailboxNumber).number("document", m.documentNumber);
    if (!startRequest(s, in, Operation::Delete))
        return;
    MailboxConfig* mailbox = nullptr;
    if (!checkMailbox(s, in, Operation::Delete, m.mailboxNumber, mailbox))
        return;
    auto doc = std::find_if(mailbox->documents.begin(), mailbox->documents.end(),
                            [&](const DocumentConfig& d) { return d.id == m.documentNumber; });
    if (doc == mailbox->documents.end()) {
        rejectIn(log_, in.fields, "no document " + std::to_string(m.documentNumber), ScannerCode::NoDocument);
        sendError(s, Operation::Delete, in.requestId, ScannerCode::NoDocument);
        return;
    }
    mailbox->documents.erase(doc);
    accept(in);
    sendAck(s, Operation::Delete, in.requestId);
}

void MailboxProtocol::onContinue(Session& s, Incoming& in)
{
    if (!s.exchange || s.exchange->await != Exchange::Await::Continue) {
        rejectIn(log_, in.fields,
                 s.exchange ? "the last chunk was sent: a finish is due" : "no exchange waits for a continue",
                 ScannerCode::ProtocolError);
        sendError(s, std::nullopt, in.requestId, ScannerCode::ProtocolError);
        return;
    }
    Exchange& x = *s.exchange;
    if (in.requestId != x.requestId) {
        rejectIn(log_, in.fields,
                 "request id " + std::to_string(in.requestId) + " is not the exchange's " +
                     std::to_string(x.requestId),
                 ScannerCode::ProtocolError);
        sendError(s, std::nullopt, in.requestId, ScannerCode::ProtocolError);
        return;
    }
    in.fields.text("operation", operationName(x.op));
    accept(in);
    if (x.op == Operation::Retrieve)
        advanceRetrieve(s);
    else
        sendListChunk(s);
}

// A finish or an abort expects no answer: one that does not fit is only logged.
void MailboxProtocol::onFinish(Session& s, Incoming& in)
{
    if (!s.exchange || in.requestId != s.exchange->requestId) {
        rejectIn(log_, in.fields,
                 s.exchange ? "request id does not match the exchange" : "no exchange to finish",
                 std::nullopt);
        return;
    }
    in.fields.text("operation", operationName(s.exchange->op));
    if (s.exchange->await == Exchange::Await::Continue) {
        // The PC has given up on the rest; the exchange ends all the same.
        rejectIn(log_, in.fields, "finish before the last chunk; the exchange ends", std::nullopt);
        s.exchange.reset();
        return;
    }
    accept(in);
    s.exchange.reset();
}

void MailboxProtocol::onAbort(Session& s, Incoming& in, const MsgError& m)
{
    in.fields.number("pc_code", m.errorCode);
    if (m.errorTextPresent && m.errorText != nullptr && !m.errorText->constructed)
        in.fields.octets("text", {m.errorText->octets, m.errorText->count});
    if (!s.exchange || in.requestId != s.exchange->requestId) {
        rejectIn(log_, in.fields, s.exchange ? "request id does not match the exchange" : "nothing to abort",
                 std::nullopt);
        return;
    }
    in.fields.text("operation", operationName(s.exchange->op));
    accept(in);
    s.exchange.reset();
}

// ---- sending ------------------------------------------------------------------------------

bool MailboxProtocol::applies(std::optional<Operation> fault, std::optional<Operation> op)
{
    return fault && op && (*fault == Operation::Any || *fault == *op);
}

int32_t MailboxProtocol::replyId(std::optional<Operation> op, int32_t requestId) const
{
    if (!applies(config_.faults.wrongRequestId, op))
        return requestId;
    return requestId == INT32_MAX ? 1 : requestId + 1;
}

void MailboxProtocol::sendListChunk(Session& s)
{
    Exchange& x = *s.exchange;
    const std::size_t i = x.nextChunk++;
    const bool last = i + 1 == x.listChunks.size();
    AsnOctetString payload = octetsOf(x.listChunks[i]);
    MsgData m{};
    m.requestId = replyId(x.op, x.requestId);
    m.firstOfPage = i == 0;
    m.lastOfPage = last;
    m.lastOfReply = last;
    m.chunk = &payload;
    JsonObject details;
    details.number("chunk", static_cast<int64_t>(i + 1))
        .boolean("first_of_page", m.firstOfPage)
        .boolean("last_of_page", m.lastOfPage)
        .boolean("last_of_reply", m.lastOfReply)
        .number("octets", payload.count);
    x.await = last ? Exchange::Await::Finish : Exchange::Await::Continue;
    emit(s, x.op, MSG_DATA, m.requestId, encodeAs(MSG_DATA, &m), std::move(details), true);
}

void MailboxProtocol::advanceRetrieve(Session& s)
{
    Exchange& x = *s.exchange;
    const DocumentConfig& doc = x.document;
    if (x.next == Exchange::Next::PageHeader) {
        if (doc.defectiveAfterPages && *doc.defectiveAfterPages == x.pagesDone) {
            JsonObject f;
            f.number("session", s.handle).number("document", doc.id).number("pages_sent", x.pagesDone);
            f.text("fault", "defective");
            log_.write("fault", f);
            const int32_t id = x.requestId;
            s.exchange.reset();
            sendError(s, Operation::Retrieve, id, ScannerCode::Defective);
            return;
        }
        const PageConfig& page = doc.pages[x.page];
        auto data = readPage(page.file);
        if (!data) {
            JsonObject f;
            f.number("session", s.handle).text("file", page.file.string());
            log_.write("page-unreadable", f);
            const int32_t id = x.requestId;
            s.exchange.reset();
            sendError(s, Operation::Retrieve, id, ScannerCode::Defective);
            return;
        }
        x.pageData = std::move(*data);
        if (doc.breakPage == static_cast<int>(x.page) + 1 && doc.breakAfter < x.pageData.size())
            x.pageData.resize(doc.breakAfter);
        x.offset = 0;

        MsgImageSize size{};
        size.width = page.width, size.height = page.height;
        AsnChoice sizeChoice{};
        sizeChoice.selector = 1, sizeChoice.alternative = &size;
        MsgImageFormat format{};
        format.imageSize = &sizeChoice;
        format.imageType = page.compression;
        format.imageOrder = page.order;
        format.resolution = page.resolution;
        AsnChoice formatChoice{};
        formatChoice.selector = 1, formatChoice.alternative = &format;
        MsgPageAttributes attributes{};
        attributes.pageKind = page.format;
        attributes.imageFormat = &formatChoice, attributes.imageFormatPresent = 1;
        AsnChoice attributesChoice{};
        attributesChoice.selector = 1, attributesChoice.alternative = &attributes;
        MsgPageHeader m{};
        m.requestId = replyId(Operation::Retrieve, x.requestId);
        m.pageAttributes = &attributesChoice;
        JsonObject details;
        details.number("page", static_cast<int64_t>(x.page + 1))
            .number("format", page.format)
            .number("width", page.width)
            .number("height", page.height)
            .number("compression", page.compression)
            .number("order", page.order)
            .number("resolution", page.resolution);
        x.next = Exchange::Next::PageChunk;
        x.await = Exchange::Await::Continue;
        emit(s, Operation::Retrieve, MSG_PAGE_HEADER, m.requestId, encodeAs(MSG_PAGE_HEADER, &m),
             std::move(details), false);
        return;
    }

    const std::size_t n = std::min(config_.chunkSize, x.pageData.size() - x.offset);
    const bool lastOfPage = x.offset + n == x.pageData.size();
    const bool lastOfReply = lastOfPage && x.page + 1 == doc.pages.size();
    AsnOctetString payload = octetsOf(std::span<const uint8_t>(x.pageData.data() + x.offset, n));
    MsgData m{};
    m.requestId = replyId(Operation::Retrieve, x.requestId);
    m.firstOfPage = x.offset == 0;
    m.lastOfPage = lastOfPage;
    m.lastOfReply = lastOfReply;
    m.chunk = &payload;
    JsonObject details;
    details.number("page", static_cast<int64_t>(x.page + 1))
        .number("offset", static_cast<int64_t>(x.offset))
        .boolean("first_of_page", m.firstOfPage)
        .boolean("last_of_page", m.lastOfPage)
        .boolean("last_of_reply", m.lastOfReply)
        .number("octets", static_cast<int64_t>(n));
    if (lastOfPage && doc.breakPage == static_cast<int>(x.page) + 1)
        details.text("fault", "page-breaks-off");
    Bytes bytes = encodeAs(MSG_DATA, &m);
    x.offset += n;
    if (lastOfPage) {
        ++x.pagesDone;
        ++x.page;
        x.next = Exchange::Next::PageHeader;
    }
    x.await = lastOfReply ? Exchange::Await::Finish : Exchange::Await::Continue;
    emit(s, Operation::Retrieve, MSG_DATA, m.requestId, std::move(bytes), std::move(details), true);
}

void MailboxProtocol::sendError(Session& s, std::optional<Operation> op, int32_t requestId, ScannerCode code)
{
    const std::string_view text = errorText(code);
    AsnOctetString t = octetsOf(text);
    MsgError m{};
    m.requestId = replyId(op, requestId);
    m.errorCode = static_cast<int32_t>(code);
    m.errorText = &t, m.errorTextPresent = 1;
    JsonObject details;
    details.number("error_code", m.errorCode).text("text", text);
    emit(s, op, MSG_ERROR, m.requestId, encodeAs(MSG_ERROR, &m), std::move(details), false);
}

void MailboxProtocol::sendAck(Session& s, Operation op, int32_t requestId)
{
    MsgAcknowledge m{};
    m.requestId = replyId(op, requestId);
    emit(s, op, MSG_ACKNOWLEDGE, m.requestId, encodeAs(MSG_ACKNOWLEDGE, &m), {}, false);
}

// Queues one message for the PC after applying the faults, logs it, and ends the session when a
// drop or close fault is due.
void MailboxProtocol::emit(Session& s, std::optional<Operation> op, int number, int32_t requestId,
                           Bytes bytes, JsonObject details, bool isChunk)
{
    const FaultConfig& f = config_.faults;
    Outgoing o;
    o.kind = Outgoing::Kind::Transfer;
    o.session = s.handle;
    o.pcHandle = s.pcHandle;
    o.pc = s.pc;

    JsonObject line;
    line.text("dir", "out")
        .number("session", s.handle)
        .text("message", messageName(number))
        .number("number", number);
    line.number("request_id", requestId);
    if (op)
        line.text("operation", operationName(*op));
    if (!details.empty()) {
        std::string body = details.str();
        line.raw("details", body);
    }
    if (applies(f.wrongRequestId, op))
        line.text("fault", "wrong-request-id");
    if (applies(f.undecodableReply, op) && !bytes.empty()) {
        // Keep the identifier, cut the rest: the PC sees the kind of the reply but cannot decode it.
        bytes.resize(std::max<std::size_t>(2, bytes.size() * 2 / 3));
        bytes.back() ^= 0xFF;
        line.text("fault", "undecodable");
    }
    const int exchangeChunks = s.exchange ? s.exchange->chunksSent : 0;
    if (f.delay.count() > 0 && applies(f.delayOperation, op) && exchangeChunks >= f.delayFromChunk) {
        o.delay = f.delay;
        line.number("delay_ms", f.delay.count());
    }
    line.number("octets", static_cast<int64_t>(bytes.size()));
    o.bytes = std::move(bytes);
    log_.write("message", line);
    out_->push_back(std::move(o));

    if (!isChunk)
        return;
    ++s.chunksSent;
    if (s.exchange)
        ++s.exchange->chunksSent;
    if (f.dropAfterChunks > 0 && s.chunksSent >= f.dropAfterChunks) {
        s.ending = Outgoing::Kind::Drop;
    } else if (f.closeAfterChunks > 0 && s.chunksSent >= f.closeAfterChunks) {
        s.ending = Outgoing::Kind::Close;
    } else {
        return;
    }
    Outgoing end;
    end.kind = *s.ending;
    end.session = s.handle;
    end.pcHandle = s.pcHandle;
    end.pc = s.pc;
    end.reason = f.closeReason;
    out_->push_back(std::move(end));
}

} // namespace scannersim
