// local.cpp - questions about the local document store, answered from the mailbox files without
// the scanner, and the removal of a document's local copy.
#include <fcntl.h>
#include <unistd.h>

#include <platform/error.h>
#include <platform/handle.hpp>

#include <cerrno>
#include <cstring>

#include "state.h"

namespace boxclient
{

int32_t scanMailboxFileImpl(const char* fileName, bool (*match)(const ScnDocInfo&, void*), void* context)
{
    platform::UniqueFd fd(::open(fileName, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        const uint32_t error = pfErrorFromErrno(errno);
        return error == PF_ERROR_FILE_NOT_FOUND ? MBX_OK : mbxOfSystemError(error, true);
    }
    for (;;) {
        ScnDocInfo record{};
        size_t have = 0;
        // A record may arrive in pieces; only the end of the file makes a read short.
        while (have < sizeof record) {
            const ssize_t n = ::read(fd.get(), reinterpret_cast<char*>(&record) + have, sizeof record - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return mbxOfSystemError(pfErrorFromErrno(errno), false);
            if (n == 0)
                break;
            have += static_cast<size_t>(n);
        }
        if (have == 0)
            return MBX_OK;
        if (have < sizeof record)
            return MBX_E_OTHER; // a partial record: the file is damaged
        if (match(record, context))
            return MBX_OK;
    }
}

} // namespace boxclient

using namespace boxclient;

namespace
{

// The request's mailbox file for the prepared device and mailbox.
void boxFileName(char (&fileName)[SCN_MAX_PATH + 1])
{
    std::memset(fileName, 0, sizeof fileName);
    gBound.getBoxFileName(&state().request, fileName);
}

// Sets the device, the integer mailbox number (the driver's file name needs no text) and DocId.
void prepareInquiry(const MbxDeviceId& device, int32_t box, int32_t docId)
{
    ScnRequest& req = state().request;
    std::memcpy(req.slmId, device.bytes, sizeof req.slmId);
    req.boxNumber = box;
    req.doc.DocId = docId;
}

} // namespace

extern "C" {

// Out flag 1 when the store holds the document (page 0) or that page, not marked deleted.
BOXCLIENT_API int32_t MbxInqLocal(int32_t* flag, const MbxDeviceId* device, int32_t box, int32_t docId,
                                  int32_t page)
{
    BusyMarker marker;
    if (const int32_t r = enterCall(marker); r != MBX_OK)
        return r;
    if (flag == nullptr || device == nullptr)
        return MBX_E_ARGUMENT;
    prepareInquiry(*device, box, docId);
    state().request.resolveNames = option(MBX_OPT_TABLE_TYPE);
    if (const int32_t r = resolveDevice(); r != MBX_OK)
        return r;
    char fileName[SCN_MAX_PATH + 1];
    boxFileName(fileName);
    *flag = 0;
    return scanMailboxFile(fileName, [&](const ScnDocInfo& d) {
        if (d.DocId != docId)
            return false;
        if (page == 0) {
            if (d.bDeleted != 0)
                return false;
            *flag = 1;
            return true;
        }
        if (d.FixedPage != page)
            return false;
        *flag = d.bDeleted == 0 ? 1 : 0;
        return true;
    });
}

// Out flag 1 when the mailbox file holds a record of that document and page, deleted or not.  The
// device is not resolved, so this works for a scanner that cannot be reached.
BOXCLIENT_API int32_t MbxIsExistLocalPage(int32_t* flag, const MbxDeviceId* device, int32_t box,
                                          int32_t docId, int32_t page)
{
    if (flag != nullptr)
        *flag = 0;
    BusyMarker marker;
    if (const int32_t r = enterCall(marker); r != MBX_OK)
        return r;
    if (flag == nullptr || device == nullptr)
        return MBX_E_ARGUMENT;
    prepareInquiry(*device, box, docId);
    char fileName[SCN_MAX_PATH + 1];
    boxFileName(fileName);
    return scanMailboxFile(fileName, [&](const ScnDocInfo& d) {
        if (d.DocId != docId || d.FixedPage != page)
            return false;
        *flag = 1;
        return true;
    });
}

// Removes the document's local copy (every page of it).
BOXCLIENT_API int32_t MbxDelLocal(const MbxDeviceId* device, int32_t box, int32_t docId)
{
    BusyMarker marker;
    if (const int32_t r = enterCall(marker); r != MBX_OK)
        return r;
    if (const int32_t r = resolveAddressedDocument(device, box, docId, PageMode::option); r != MBX_OK)
        return r;
    return mbxOfDriver(gBound.diskDeleteDoc(&state().request, 1));
}

} // extern "C"
