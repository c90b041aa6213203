// The driver's exchange with its session's transport scripted, for the frame tests and the reply
// fuzz target: the real codec and tag reader are bound, what the driver sends goes to a function
// of the caller, and one request record of a stored-document shape is current on session 1.
#pragma once

#include <lookupclient.h>
#include <msgcodec.h>

#include <cstring>

#include "driver.h"
#include "store.h"

namespace drivertest
{

// Binds the codec and the tag reader and hands every message the driver sends to `transfer`.
inline void scriptTransport(decltype(&::TransferDataRemote) transfer)
{
    using scandrv::gBound;
    gBound.getTag = slmGetTag;
    gBound.encode = encode;
    gBound.decode = decode;
    gBound.allocBuffer = slmAllocBuffer;
    gBound.freeBuffer = slmFreeBuffer;
    gBound.transferDataRemote = transfer;
}

// A request for document `docId` of `pages` pages in mailbox 1 of the scanner 10.77.0.11, at page
// `page`, with its base name built.
inline ScnRequest scriptedRequest(int32_t docId, int32_t pages, int32_t page)
{
    ScnRequest req{};
    req.slmId[1] = 10, req.slmId[2] = 77, req.slmId[4] = 11;
    req.boxNumber = 1;
    req.doc.DocId = docId;
    req.doc.TotalBlock = pages;
    req.doc.CurrentPage = page;
    std::strcpy(req.doc.szDocDate, "'26/12/13 10:11");
    scandrv::store::buildFileNameBase(req);
    return req;
}

// Session 1 open with a fresh result, nothing pending and no request; `req` current (may be null).
inline void beginScriptedExchange(ScnRequest* req)
{
    scandrv::Driver& d = scandrv::driver();
    d.sessionId = 1;
    d.current = req;
    d.lastResult = 0;
    d.pendingError = 0;
    d.stopPump = d.replyHandled = false;
    scandrv::clearRequests();
}

} // namespace drivertest
