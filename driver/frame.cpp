// The driver frame: the hidden window with its time-out timer, the receive ring fed by the lookup
// client library's callbacks, the request table, the message loop, decoding of replies, sessions,
// and the exported option and state functions.
#include <commonlib.h>
#include <objectnames.h>
#include <platform/error.h>
#include <platform/objects.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "driver.h"
#include "trace.h"

#include "store.h"
#include <cstdio>

namespace scandrv
{

namespace
{

// The full time-out of 120 s, and the ceiling that configuredTimeout accepts from the environment.
constexpr uint32_t kTimeoutMs = 120000;
constexpr uint32_t kTimerId = 1;
// The decode arena starts at 5120 octets and grows by 2560 each time the decoder reports that it
// ran out of room.
constexpr uint32_t kArenaStart = 5120;
constexpr uint32_t kArenaGrowth = 2560;
constexpr size_t kRingSlots = 64;
// At most 20 requests can be pending at once; addRequest answers false when every slot is taken.
constexpr size_t kRequestSlots = 20;

// The one Driver of the process, handed out by driver().
Driver gDriver;

// The time-out: armed after each request, disarmed by data or a close notice (which arrive on the
// lookup client library's thread), checked by the one-second timer.
std::atomic<uint32_t> gTimeout{0};
// Tick count at arming; onTimer subtracts it as unsigned, so a tick counter that wraps still
// yields the true elapsed time.
std::atomic<uint32_t> gTimeoutStart{0};
// Set by ScnInitialize from configuredTimeout, and armed by every sendMessage.
uint32_t gTimeoutLength = kTimeoutMs;

// The receive ring: the callbacks fill the slot at the write position and post its number.
struct ReceiveSlot {
    uint32_t sessionOrClosed = 0; // session id of data; the session of a close notice
    uint16_t reason = 0;
    bool used = false;
    bool lost = false; // the data could not be copied
    std::vector<uint8_t> data;
};
std::mutex gRingLock;
std::array<ReceiveSlot, kRingSlots> gRing;
// The next slot claimSlot fills, wrapping modulo 64; only touched under gRingLock, because the
// callbacks claim slots on the lookup client library's thread while the window's thread takes
// them.
size_t gWrite = 0;

struct RequestSlot {
    int32_t requestId = 0; // 0: free
    int32_t replyType = 0;
    uint32_t sessionId = 0;
};
// Each pending request with the reply type it expects; a request id of 0 marks a free slot.
std::array<RequestSlot, kRequestSlots> gRequests;

// The last request id handed out; 0 before the first.
int32_t gRequestCounter = 0;

// The open session and the window, as the callbacks on the lookup client library's thread see them.
std::atomic<uint32_t> gCallbackSession{0};
std::atomic<PfWindow> gCallbackWindow{0};

// Every decode restarts at the arena's base, so a decoded value lasts only until the next
// decodeReply.
AsnArena gArena{};

// Empties every slot, so notices already posted for them find an unused slot and are ignored by
// MainWndProc and onClose.
void rebuildRing()
{
    std::lock_guard l(gRingLock);
    for (ReceiveSlot& s : gRing)
        s = ReceiveSlot{};
    gWrite = 0;
}

// Takes the slot's contents and frees it.
ReceiveSlot takeSlot(uintptr_t number)
{
    std::lock_guard l(gRingLock);
    // An out-of-range number yields an empty slot whose used flag is false, which callers treat as
    // nothing received.
    if (number >= kRingSlots)
        return {};
    ReceiveSlot s = std::move(gRing[number]);
    gRing[number] = ReceiveSlot{};
    return s;
}

// A slot for the callbacks; an unread slot that the ring comes round to again is overwritten, as
// the ring allows at most 64 outstanding notices.
size_t claimSlot(ReceiveSlot&& content)
{
    std::lock_guard l(gRingLock);
    size_t n = gWrite;
    gRing[n] = std::move(content);
    gRing[n].used = true;
    gWrite = (gWrite + 1) % kRingSlots;
    return n;
}

// A stored length of 0 makes onTimer return at once.
void disarm()
{
    gTimeout.store(0);
}

// Drops every queued data message of the hidden window (after a session closed).
void drainData()
{
    if (gDriver.window == 0)
        return;
    PfMessage m;
    // Each peeked data message is taken off the queue and its slot freed without dispatch, so
    // stale replies of a closed session never reach the handlers.
    while (pfPeekMessage(&m, gDriver.window, SCN_MSG_DATA, SCN_MSG_DATA, 1) == 1)
        takeSlot(m.wParam);
}

void dispatchData(const ReceiveSlot& slot)
{
    dispatchReply(slot.data.data(), static_cast<uint32_t>(slot.data.size()));
}

// Called through MainWndProc for each lookup error message; types above 9 are ignored.
void onLookupError(uintptr_t type, intptr_t immediate)
{
    Driver& d = gDriver;
    if (type > 9)
        return;
    switch (type) {
    case 0:
    // Types 0 and 5 never replace an error that is already pending.
    case 5:
        if (d.pendingError == 0)
            d.pendingError = static_cast<uint32_t>(type);
        break;
    case 1:
    case 6:
        d.pendingError = static_cast<uint32_t>(type);
        // With immediate set to 1 the call in progress ends at once with the mapped result instead
        // of waiting for a reply.
        if (immediate == 1) {
            d.lastResult = mapLookupError(static_cast<uint32_t>(type));
            d.pendingError = 0;
            d.stopPump = true;
        }
        break;
    case 8:
        // A type 8 error always drops the initialised flag, but becomes the pending error only in
        // service install mode and never over a pending type 1.
        d.initialised = false;
        if (TevComGetInstallModeOfSlmd() == 1 && d.pendingError != 1)
            d.pendingError = 8;
        break;
    default:
        // Every other type replaces the pending error unless that is type 1; e.g. pending 5 then
        // type 3 leaves 3, pending 1 then type 3 leaves 1.
        if (d.pendingError != 1)
            d.pendingError = static_cast<uint32_t>(type);
        break;
    }
}

void onClose(uintptr_t slotNumber)
{
    Driver& d = gDriver;
    ReceiveSlot slot = takeSlot(slotNumber);
    // A slot already taken, or wiped by rebuildRing after a time-out, carries no close to act on.
    if (!slot.used)
        return;
    const uint32_t session = slot.sessionOrClosed;
    bool exchangePending = false;
    // Must be read before freeSessionRequests below, which erases the evidence of an exchange in
    // progress.
    for (const RequestSlot& r : gRequests)
        exchangePending |= r.requestId != 0 && r.sessionId == session;
    freeSessionRequests(session);
    // A session that the scanner ended while we wait for its reply will never answer: a clean
    // close during an exchange fails the exchange as a broken one does, instead of waiting for the
    // time-out.
    if (slot.reason != 0 || (exchangePending && session == d.sessionId)) {
        d.replyHandled = true;
        d.lastResult = SCN_E_CONNECTION;
        d.stopPump = true;
    }
}

// Runs each second from the window's timer; e.g. start 4294967000 and now 119704 give elapsed
// 120000, which is not above 120000, so the time-out fires on the next tick.
void onTimer()
{
    const uint32_t length = gTimeout.load();
    if (length == 0)
        return;
    const uint32_t elapsed = pfGetTickCount() - gTimeoutStart.load();
    if (elapsed <= length)
        return;
    gDriver.lastResult = SCN_E_TIMEOUT;
    disarm();
    // Discards received data and close notices still queued, so nothing of the timed-out exchange
    // is handled afterwards.
    rebuildRing();
    gDriver.stopPump = true;
}

// The time-out of a test run may be shortened through PW_SCANDRV_TIMEOUT_MS (milliseconds).
uint32_t configuredTimeout()
{
    const char* text = std::getenv("PW_SCANDRV_TIMEOUT_MS");
    if (text == nullptr || *text == '\0')
        return kTimeoutMs;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    // E.g. "500" gives 500 ms, while "500ms", "0" or "200000" all give the full 120000.
    return (*end == '\0' && v > 0 && v <= kTimeoutMs) ? static_cast<uint32_t>(v) : kTimeoutMs;
}

// Does nothing when the window exists; the window is published to the callbacks before the
// one-second timer is set, and destroyed again when the timer cannot be set.
int32_t createWindow()
{
    if (gDriver.window != 0)
        return 0;
    gDriver.window = pfCreateWindow("TEVCNDRV", "VantScan", MainWndProc, nullptr, 0);
    if (gDriver.window == 0)
        return SCN_E_SYSTEM;
    gCallbackWindow.store(gDriver.window);
    if (pfSetTimer(gDriver.window, kTimerId, 1000) == 0) {
        pfDestroyWindow(gDriver.window);
        gDriver.window = 0;
        return SCN_E_SYSTEM;
    }
    return 0;
}

} // namespace

// Error messages that the lookup client library posted while a call into it ran are taken at once,
// so that "a lookup error pending afterwards" sees them.
void absorbLookupErrors()
{
    if (gDriver.window == 0)
        return;
    PfMessage m;
    while (pfPeekMessage(&m, gDriver.window, SCN_MSG_LOOKUP_ERROR, SCN_MSG_LOOKUP_ERROR, 1) == 1)
        pfDispatchMessage(&m);
}

void dispatchReply(const uint8_t* data, uint32_t size)
{
    Driver& d = gDriver;
    if (size < 3)
        return;
    int32_t error = 0, requestId = 0;
    const int32_t kind = gBound.getTag(&error, &requestId, data, size);
    // A pending lookup error ends the exchange with its mapped result, whatever the reply holds.
    if (d.pendingError != 0) {
        d.lastResult = mapLookupError(d.pendingError);
        d.pendingError = 0;
        d.replyHandled = true;
        return;
    }
    if (kind < 0) {
        // Not even the head of a message: the exchange in progress cannot go on, and the scanner
        // is told so, as for a reply whose content does not decode.
        if (d.lastResult == 0)
            d.lastResult = SCN_E_DECODE;
        // Only the first pending request of the current session is aborted and freed.
        for (const RequestSlot& r : gRequests)
            if (r.requestId != 0 && r.sessionId == d.sessionId) {
                const int32_t pending = r.requestId;
                sendAbort(pending, d.lastResult);
                freeRequest(pending);
                break;
            }
        d.replyHandled = true;
        return;
    }
    const uint32_t length = size;
    // Kind 0 is an acknowledge, 1 an error reply, 101 a page header and 102 data; any other kind
    // ends the exchange without changing the result.
    switch (kind) {
    case 0:
        handleAcknowledge(requestId);
        break;
    case 1:
        handleErrorReply(data, length, requestId);
        break;
    case 101:
        handlePageHeader(data, length, requestId);
        break;
    case 102:
        handleData(data, length, requestId);
        break;
    default:
        d.replyHandled = true;
        break;
    }
}

Driver& driver()
{
    return gDriver;
}

int32_t mapLookupError(uint32_t type)
{
    // Indexed by lookup error type; e.g. type 4 maps to SCN_E_CONNECTION, type 0 or 10 to 0.
    static constexpr int32_t kMap[] = {
        0,                  // 0
        SCN_E_MEMORY,       // 1
        SCN_E_NET_SETTINGS, // 2
        SCN_E_NETWORK,      // 3
        SCN_E_CONNECTION,   // 4
        SCN_E_TRANSMISSION, // 5
        SCN_E_LOAD,         // 6
        SCN_E_PORT_IN_USE,  // 7
        SCN_E_NOT_STARTED,  // 8
        SCN_E_NO_SCANNER,   // 9
    };
    return type < std::size(kMap) ? kMap[type] : 0;
}

int32_t checkStarted()
{
    int32_t r = ScnCheckSlmdHasStarted();
    // Clearing the flag makes the next ScnOpen call the library's init again instead of only
    // checking the started event.
    if (r != 0)
        gDriver.initialised = false;
    return r;
}

// ----- request table -------------------------------------------------------------------------

bool addRequest(int32_t requestId, int32_t replyType, uint32_t sessionId)
{
    // Takes the first free slot; a request id already in the table is not looked for, so it can
    // occupy two slots.
    for (RequestSlot& r : gRequests)
        if (r.requestId == 0) {
            r = {requestId, replyType, sessionId};
            return true;
        }
    return false;
}

int32_t expectedReplyType(int32_t requestId)
{
    // 0 is the free-slot marker, so it would otherwise match a free slot.
    if (requestId == 0)
        return 0;
    for (const RequestSlot& r : gRequests)
        if (r.requestId == requestId)
            return r.replyType;
    return 0;
}

void freeRequest(int32_t requestId)
{
    // Clears every slot holding that id, duplicates included.
    for (RequestSlot& r : gRequests)
        if (r.requestId == requestId && requestId != 0)
            r = RequestSlot{};
}

void freeSessionRequests(uint32_t sessionId)
{
    for (RequestSlot& r : gRequests)
        if (r.requestId != 0 && r.sessionId == sessionId)
            r = RequestSlot{};
}

void clearRequests()
{
    gRequests.fill(RequestSlot{});
}

int32_t nextRequestId()
{
    // Never yields 0, the free-slot marker; after INT32_MAX the next id is 1.
    gRequestCounter = gRequestCounter >= INT32_MAX ? 1 : gRequestCounter + 1;
    return gRequestCounter;
}

// ----- decoding and sending ------------------------------------------------------------------

void freeArena()
{
    std::free(gArena.base);
    gArena = AsnArena{};
}

int32_t decodeReply(const uint8_t* data, uint32_t length, int32_t type, void** value)
{
    if (gArena.base == nullptr) {
        // Allocated zeroed on the first decode and kept across calls until freeArena.
        gArena.base = static_cast<uint8_t*>(std::calloc(1, kArenaStart));
        if (gArena.base == nullptr)
            return SCN_E_MEMORY;
        gArena.size = kArenaStart;
    }
    AsnInput input{0, 0, data, length};
    for (;;) {
        gArena.next = gArena.base;
        AsnStatus status{};
        *value = nullptr;
        gBound.decode(value, &input, &gArena, type, &status);
        if (status.severity == ASN_SEVERITY_SUCCESS)
            return 0;
        // Only the arena-full error is retried; every other failure is a decoding error.
        if (status.severity != ASN_SEVERITY_ERROR || status.code != ASN_ERR_ARENA)
            return SCN_E_DECODE;
        // Bounded by what the input can justify: a value never needs more than a few arena octets
        // per input octet, so an arena far beyond that means the decoder is going round.
        if (gArena.size > 64u * 1024 + 64u * length)
            return SCN_E_DECODE;
        // The whole decode is retried in the larger arena; e.g. a 100-octet input allows growth
        // until the size passes 65536 + 6400 = 71936, that is at most 27 growths, ending at 74240
        // octets.
        auto* grown = static_cast<uint8_t*>(std::realloc(gArena.base, gArena.size + kArenaGrowth));
        if (grown == nullptr)
            return SCN_E_MEMORY;
        std::memset(grown + gArena.size, 0, kArenaGrowth);
        gArena.base = grown;
        gArena.size += kArenaGrowth;
    }
}

std::string encodeValue(void* value, int32_t type)
{
    AsnOutput out{};
    // The codec's encode returns 1 on success; the octets are copied before its buffer goes back
    // through freeBuffer.
    if (gBound.encode(value, &out, type) != 1 || out.data == nullptr)
        return {};
    std::string bytes(reinterpret_cast<const char*>(out.data), out.written);
    gBound.freeBuffer(out.data);
    return bytes;
}

int32_t sendMessage(void* message, int32_t type)
{
    Driver& d = gDriver;
    AsnOutput out{};
    if (gBound.encode(message, &out, type) != 1 || out.data == nullptr)
        return SCN_E_MEMORY;
    // Armed before the transfer, so a reply arriving on the library's thread at once disarms it
    // afterwards rather than being overridden.
    gTimeoutStart.store(pfGetTickCount());
    gTimeout.store(gTimeoutLength);
    trace::message("send", out.data, out.written);
    int32_t rc = gBound.transferDataRemote(d.sessionId, out.data, out.written);
    gBound.freeBuffer(out.data);
    absorbLookupErrors();
    // A non-zero transfer code is treated as a lookup error type when none is pending; a type with
    // no mapping, such as 12, gives SCN_E_TRANSMISSION.
    if (rc != 0 && d.pendingError == 0)
        d.pendingError = static_cast<uint32_t>(rc);
    if (d.pendingError != 0) {
        int32_t mapped = mapLookupError(d.pendingError);
        d.pendingError = 0;
        disarm();
        return mapped != 0 ? mapped : SCN_E_TRANSMISSION;
    }
    return 0;
}

int32_t sendRequest(void* message, int32_t type, int32_t requestId, int32_t replyType)
{
    Driver& d = gDriver;
    // Both flags are reset before sending, since a reply may be dispatched as soon as the loop
    // runs.
    d.replyHandled = false;
    d.stopPump = false;
    int32_t r = sendMessage(message, type);
    if (r != 0) {
        d.lastResult = r;
        return r;
    }
    // The request is registered only after a successful send, tagged with the current session so a
    // close can free it.
    addRequest(requestId, replyType, d.sessionId);
    runLoop();
    disarm();
    return d.lastResult;
}

void runLoop()
{
    Driver& d = gDriver;
    while (!d.stopPump) {
        PfMessage m;
        // pfGetMessage answers 0 for a quit message and below 0 on failure; both end the wait.
        int got = pfGetMessage(&m, 0, 0, 0);
        if (got <= 0) {
            // The application is quitting: give the quit back to its own loop and end the call.
            if (got == 0)
                pfPostQuitMessage(static_cast<int>(m.wParam));
            if (d.lastResult == 0)
                d.lastResult = SCN_CANCELLED;
            break;
        }
        // With a UI window registered, messages that pfFilterMessage consumes are not dispatched
        // here.
        if (d.uiWindow != 0 && pfFilterMessage(&m))
            continue;
        pfDispatchMessage(&m);
    }
}

// ----- sessions ------------------------------------------------------------------------------

int32_t openSession(ScnRequest& request)
{
    Driver& d = gDriver;
    SlmOpenParam param{1, request.password, 0, 0};
    SlmOpenResult* result = gBound.openService(request.slmId, request.serviceHandle, 1, 0, nullptr, &param,
                                               myCBCloseSvc, myCBRecvData);
    absorbLookupErrors();
    if (trace::on()) {
        char device[24];
        std::snprintf(device, sizeof device, "%u.%u.%u.%u", request.slmId[1], request.slmId[2],
                      request.slmId[3], request.slmId[4]);
        trace::sessionOpened(device, request.serviceHandle, request.password,
                             result != nullptr ? result->status : -1,
                             result != nullptr ? result->sessionId : 0);
    }
    // An out-of-memory or not-started error pending after the open wins over any status the open
    // reported.
    if (d.pendingError == 1 || d.pendingError == 8) {
        int32_t r = mapLookupError(d.pendingError);
        d.pendingError = 0;
        return r;
    }
    const int32_t status = result != nullptr ? result->status : SLM_OPEN_FAILED;
    // Status 6 means a wrong password, 2 a mailbox problem, 1, 5 and 7 a connection failure (7
    // with a pending type 9 error means no scanner); any other status reads as busy.
    switch (status) {
    case 0:
        d.sessionId = result->sessionId;
        gCallbackSession.store(d.sessionId);
        d.current = &request;
        return 0;
    case 6:
        return SCN_E_PASSWORD;
    case 7:
        if (d.pendingError == 9) {
            d.pendingError = 0;
            return SCN_E_NO_SCANNER;
        }
        return SCN_E_CONNECTION;
    case 1:
    case 5:
        return SCN_E_CONNECTION;
    case 2:
        return SCN_E_MAILBOX;
    default:
        return SCN_E_BUSY;
    }
}

int32_t closeSession(bool keepPending)
{
    Driver& d = gDriver;
    // Disarmed first, then errors posted by the close are absorbed, queued data is dropped and
    // requests freed, so nothing of this session is handled under the next one.
    disarm();
    gBound.closeService(d.sessionId);
    absorbLookupErrors();
    drainData();
    freeSessionRequests(d.sessionId);
    d.sessionId = 0;
    // From here on the data callback rejects anything still arriving for the old session.
    gCallbackSession.store(0);
    if (d.pendingError != 0 && !keepPending) {
        d.pendingError = 0;
        return SCN_E_TRANSMISSION;
    }
    return 0;
}

void destroyWindow()
{
    if (gDriver.window == 0)
        return;
    // Cleared before the window goes, so the callbacks stop posting to it.
    gCallbackWindow.store(0);
    pfKillTimer(gDriver.window, kTimerId);
    pfDestroyWindow(gDriver.window);
    gDriver.window = 0;
}

} // namespace scandrv

using namespace scandrv;

extern "C" {

intptr_t MainWndProc(PfWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case PF_WM_CREATE:
        rebuildRing();
        return 0;
    case PF_WM_TIMER:
        onTimer();
        return 0;
    case SCN_MSG_CLOSE:
        onClose(wParam);
        return 0;
    // A slot whose copy failed ends the call with SCN_E_MEMORY; data of another session is
    // dropped, but a finished exchange still stops the loop.
    case SCN_MSG_DATA: {
        ReceiveSlot slot = takeSlot(wParam);
        if (slot.used && slot.lost) {
            gDriver.lastResult = SCN_E_MEMORY;
            gDriver.stopPump = true;
        } else if (slot.used && slot.sessionOrClosed == gDriver.sessionId) {
            dispatchData(slot);
        }
        if (gDriver.replyHandled)
            gDriver.stopPump = true;
        return 0;
    }
    case SCN_MSG_LOOKUP_ERROR:
        onLookupError(wParam, lParam);
        return 0;
    default:
        (void)window;
        return 0;
    }
}

int32_t myCBRecvData(uint32_t sessionId, const uint8_t* data, uint32_t length)
{
    const PfWindow window = gCallbackWindow.load();
    // Data of a session other than the open one, or arriving without a window, is refused; the
    // answer is 1 in every case.
    if (sessionId != gCallbackSession.load() || window == 0)
        return 1;
    trace::message("receive", data, length);
    disarm();
    ReceiveSlot slot;
    slot.sessionOrClosed = sessionId;
    try {
        // The octets are copied into the slot before the message is posted, so the window's thread
        // reads only the slot.
        slot.data.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        // The window's thread learns it from the slot: the flags are its own.
        slot.data = {};
        slot.lost = true;
    }
    size_t n = claimSlot(std::move(slot));
    pfPostMessage(window, SCN_MSG_DATA, n, 0);
    return 1;
}

void myCBCloseSvc(uint32_t sessionId, uint16_t reason)
{
    // Posts the close notice for any session; onClose decides whether it concerns the exchange in
    // progress.
    const PfWindow window = gCallbackWindow.load();
    trace::sessionClosed(sessionId, reason);
    if (window == 0)
        return;
    disarm();
    ReceiveSlot slot;
    slot.sessionOrClosed = sessionId;
    slot.reason = reason;
    size_t n = claimSlot(std::move(slot));
    pfPostMessage(window, SCN_MSG_CLOSE, n, 0);
}

int32_t ScnInitialize(const char* diskPath)
{
    if (!isBound())
        return SCN_E_LOAD;
    Driver& d = gDriver;
    int32_t result = ScnSetDiskPath(diskPath);
    if (result == 0)
        result = createWindow();
    // The time-out and both switches are read even when the disk path or the window failed.
    gTimeoutLength = configuredTimeout();
    d.deleteInterrupted = settingInt(SettingsFile::Dialog, "DoDelInterruptedDoc", "Switch", 0);
    d.noticeDefective = settingInt(SettingsFile::Dialog, "NoticeDefectiveDocError", "Switch", 1);
    std::string error = applicationDataPath() + "/Error";
    // Cut to SCN_MAX_PATH - 1 octets so the terminator copied below still fits.
    if (error.size() > SCN_MAX_PATH - 1)
        error.resize(SCN_MAX_PATH - 1);
    std::memcpy(d.errorFolder, error.c_str(), error.size() + 1);
    return result;
}

int32_t ScnOpen(void)
{
    if (!isBound())
        return SCN_E_LOAD;
    Driver& d = gDriver;
    disarm();
    d.lastResult = 0;
    d.pendingError = 0;
    // A second open while opened succeeds without touching the library; the flags reset below
    // apply only to a fresh open.
    if (d.opened)
        return 0;
    d.cancel = false;
    d.stopPump = false;
    clearRequests();
    d.opened = true;
    if (d.initialised) {
        int32_t r = ScnCheckSlmdHasStarted();
        if (r != 0) {
            d.opened = false;
            d.initialised = false;
            return r;
        }
        return 0;
    }
    int32_t rc = gBound.init();
    absorbLookupErrors();
    if (rc != 0 && d.pendingError == 0)
        d.pendingError = static_cast<uint32_t>(rc);
    if (d.pendingError != 0) {
        d.opened = false;
        int32_t r = mapLookupError(d.pendingError);
        d.pendingError = 0;
        // A pending type with no mapping still fails the open, as SCN_E_CONNECTION.
        return r != 0 ? r : SCN_E_CONNECTION;
    }
    d.initialised = true;
    return d.lastResult;
}

int32_t ScnClose(void)
{
    Driver& d = gDriver;
    // Closing only clears the opened flag; the library is terminated at unload, by driverDetach.
    if (!d.opened) {
        d.lastResult = SCN_E_BUSY;
        return SCN_E_BUSY;
    }
    d.opened = false;
    return 0;
}

int32_t ScnSetCallBack(void* callback)
{
    gDriver.callback = callback;
    gDriver.cancel = false;
    return 0;
}

// Only sets flags: the running loop is not stopped here, and the result reads as cancelled until
// an operation resets it.
int32_t ScnCancel(void)
{
    gDriver.cancel = true;
    gDriver.lastResult = SCN_CANCELLED;
    return 0;
}

PfWindow ScnSetUiHwnd(PfWindow window)
{
    gDriver.uiWindow = window;
    return window;
}

int32_t ScnGetWarningError(ScnWarning* warning)
{
    const ScnWarning& w = gDriver.warning;
    // A warning exists when any of the first three values is non-zero; it is then copied out and 1
    // returned.
    if (w.value[0] == 0 && w.value[1] == 0 && w.value[2] == 0)
        return 0;
    if (warning != nullptr)
        *warning = w;
    return 1;
}

int32_t ScnSetDoDelInterruptedDoc(int32_t value)
{
    return gDriver.deleteInterrupted = value;
}

int32_t ScnGetDoDelInterruptedDoc(void)
{
    return gDriver.deleteInterrupted;
}

int32_t ScnSetNoticeDefectiveDocError(int32_t value)
{
    return gDriver.noticeDefective = value;
}

int32_t ScnGetNoticeDefectiveDocError(void)
{
    return gDriver.noticeDefective;
}

int32_t ScnCheckSlmdHasStarted(void)
{
    const bool serviceMode = TevComGetInstallModeOfSlmd() == 1;
    char name[PF_MAX_OBJECT_NAME + 1];
    // The library's started event is looked up under the name of the current install mode.
    slmObjectName(name, sizeof name, SLM_STARTED_EVENT, serviceMode, 0);
    PfHandle event = pfOpenEvent(name);
    if (event == nullptr) {
        uint32_t error = pfGetLastError();
        if (error == PF_ERROR_NOT_ENOUGH_MEMORY || error == PF_ERROR_NO_SYSTEM_RESOURCES)
            return SCN_E_MEMORY;
        return serviceMode ? SCN_E_NOT_STARTED : SCN_E_CONNECTION;
    }
    // A zero wait only tests whether the event is signalled; it never blocks.
    const uint32_t state = pfWaitForObject(event, 0);
    pfCloseHandle(event);
    return state == PF_WAIT_OBJECT_0 ? 0 : SCN_E_NOT_STARTED;
}

// Answers the last result; its three arguments are not used.
int32_t ScnRBTIFF(void*, void*, void*)
{
    return gDriver.lastResult;
}

} // extern "C"
