// standin_driver.cpp - the scripted stand-in driver (libscandrv.so of the tests' own folder): the Scn
// functions the client library binds, answering from standinScript().
#include <platform/memory.h>

#include <cstring>

#include "standin.h"

using standin::Script;

namespace
{

Script gScript;

// Counts one call under name and, when a request is given, keeps a copy of it as that function's
// last request. It returns the script so that each caller can read its own result field in the
// same expression.
Script& note(const char* name, const ScnRequest* request = nullptr)
{
    ++gScript.calls[name];
    if (request != nullptr)
        gScript.lastRequest[name] = *request;
    return gScript;
}

// Copies the first itemSize octets of each item, back to back, into a zeroed moveable global
// block. For scanner entries itemSize is SCN_SCANNER_ENTRY_SIZE, so only the leading part of each
// request is copied. An empty list gives handle 0 and allocates nothing.
template <typename T> PfMemory blockOf(const std::vector<T>& items, size_t itemSize)
{
    if (items.empty())
        return 0;
    const PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, items.size() * itemSize);
    auto* out = static_cast<uint8_t*>(pfGlobalLock(block));
    for (size_t i = 0; i < items.size(); ++i)
        std::memcpy(out + i * itemSize, &items[i], itemSize);
    pfGlobalUnlock(block);
    return block;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) Script* standinScript()
{
    return &gScript;
}

#define STANDIN __attribute__((visibility("default")))

STANDIN int32_t ScnInitialize(const char*)
{
    return note("ScnInitialize").initialize;
}
STANDIN int32_t ScnSetDiskPath(const char*)
{
    return note("ScnSetDiskPath").setDiskPath;
}
STANDIN int32_t ScnOpen(void)
{
    return note("ScnOpen").open;
}
STANDIN int32_t ScnClose(void)
{
    note("ScnClose");
    return SCN_E_OTHER; // the client library reports 0 whatever this says
}
STANDIN int32_t ScnCancel(void)
{
    return note("ScnCancel").cancel;
}

// The out-parameters are cleared before the scripted result is checked, so a failing result still
// leaves block 0 and count 0.
STANDIN int32_t ScnVantList(ScnRequest* request, PfMemory* block, int32_t* count)
{
    Script& s = note("ScnVantList", request);
    *block = 0;
    *count = 0;
    if (s.vantList != SCN_OK)
        return s.vantList;
    *block = blockOf(s.devices, SCN_SCANNER_ENTRY_SIZE);
    *count = static_cast<int32_t>(s.devices.size());
    return SCN_OK;
}

STANDIN int32_t ScnOverRouter(ScnRequest* request)
{
    Script& s = note("ScnOverRouter", request);
    // Compares the whole slmId array of each scripted device with the request's. The first match
    // copies that device's naming and device fields into the request. With no match the request is
    // left untouched and SCN_E_NO_SCANNER is returned.
    for (const ScnRequest& d : s.devices)
        if (std::memcmp(d.slmId, request->slmId, sizeof d.slmId) == 0) {
            std::memcpy(request->displayName, d.displayName, sizeof d.displayName);
            std::memcpy(request->productName, d.productName, sizeof d.productName);
            std::memcpy(request->alias, d.alias, sizeof d.alias);
            request->serviceHandle = d.serviceHandle;
            request->deviceType = d.deviceType;
            request->clientLibSupported = d.clientLibSupported;
            request->feederCorrection = d.feederCorrection;
            return SCN_OK;
        }
    return SCN_E_NO_SCANNER;
}

STANDIN int32_t ScnTerminateGetHostNameThread(void)
{
    note("ScnTerminateGetHostNameThread");
    return SCN_OK;
}

STANDIN int32_t ScnBoxList(ScnRequest* request, PfMemory* block, int32_t* count)
{
    Script& s = note("ScnBoxList", request);
    *block = 0;
    *count = 0;
    if (s.boxList != SCN_OK)
        return s.boxList;
    *block = blockOf(s.boxes, sizeof(ScnBoxEntry));
    *count = static_cast<int32_t>(s.boxes.size());
    return SCN_OK;
}

STANDIN int32_t ScnDocList(ScnRequest* request, PfMemory* block, int32_t* count)
{
    Script& s = note("ScnDocList", request);
    // The hook runs before the out-parameters are set and before docList is read, so any change it
    // makes to docList or docs shows in this same call's answer.
    if (s.duringDocList)
        s.duringDocList();
    *block = 0;
    *count = 0;
    if (s.docList != SCN_OK)
        return s.docList;
    *block = blockOf(s.docs, sizeof(ScnDocInfo));
    *count = static_cast<int32_t>(s.docs.size());
    return SCN_OK;
}

STANDIN int32_t ScnDocDelete(ScnRequest* request)
{
    return note("ScnDocDelete", request).docDelete;
}

STANDIN int32_t ScnRB(ScnRequest* request, ScnPageInfo* page)
{
    Script& s = note("ScnRB", request);
    // note has already counted this call, so n is its ordinal. The first call reads pages[0]. With
    // two pages scripted, the third call returns rb and leaves *page unwritten.
    const size_t n = static_cast<size_t>(s.calls["ScnRB"]);
    if (n > s.pages.size())
        return s.rb;
    *page = s.pages[n - 1].page;
    return s.pages[n - 1].result;
}

STANDIN int32_t ScnDiskDeleteDoc(ScnRequest* request, int32_t wholeDocument)
{
    // The count for the flag comes before note, so each call raises both the "(0)" or "(1)" entry
    // and the plain "ScnDiskDeleteDoc" entry.
    ++gScript.calls[wholeDocument != 0 ? "ScnDiskDeleteDoc(1)" : "ScnDiskDeleteDoc(0)"];
    return note("ScnDiskDeleteDoc", request).diskDeleteDoc;
}

STANDIN int32_t ScnDiskBackupDoc(ScnRequest* request)
{
    return note("ScnDiskBackupDoc", request).diskBackupDoc;
}

STANDIN int32_t ScnGetBoxFileName(ScnRequest* request, char* out)
{
    Script& s = note("ScnGetBoxFileName", request);
    // out must hold SCN_MAX_PATH octets. A longer boxFile is cut to SCN_MAX_PATH - 1 characters,
    // and the explicit terminator covers the case where strncpy writes none.
    std::strncpy(out, s.boxFile.c_str(), SCN_MAX_PATH - 1);
    out[SCN_MAX_PATH - 1] = '\0';
    return SCN_OK;
}

STANDIN int32_t ScnSetNoticeDefectiveDocError(int32_t value)
{
    // Keeps the value so that a later ScnGetNoticeDefectiveDocError returns it.
    note("ScnSetNoticeDefectiveDocError").notice = value;
    return SCN_OK;
}
STANDIN int32_t ScnGetNoticeDefectiveDocError(void)
{
    return note("ScnGetNoticeDefectiveDocError").notice;
}
STANDIN int32_t ScnCheckSlmdHasStarted(void)
{
    note("ScnCheckSlmdHasStarted");
    return SCN_OK;
}
// This function and the three after it neither count calls nor keep what they are given. The
// getters answer fixed values.
STANDIN int32_t ScnSetDoDelInterruptedDoc(int32_t)
{
    return SCN_OK;
}
STANDIN int32_t ScnGetDoDelInterruptedDoc(void)
{
    return 0;
}
STANDIN const char* ScnSetErrorFolderPath(const char*)
{
    return "";
}
STANDIN const char* ScnGetErrorFolderPath(void)
{
    return "";
}

} // extern "C"
