// Document retrieval: a page from the local store, or the whole document fetched from the scanner
// into page files and mailbox records first; the page header, the retrieval log and its copy, the
// defective-document rules and the clean-up of an interrupted document.
#include <commonlib.h>
#include <fcntl.h>
#include <msgtypes.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "driver.h"
#include "store.h"

namespace scandrv
{

namespace
{

constexpr int32_t kMsgInteger = 1;
constexpr int32_t kMsgPageHeader = 55;
constexpr int32_t kMsgSetParameters = 63;
constexpr int32_t kMsgRetrievePage = 91;
constexpr int32_t kMsgDelete = 93;
constexpr int32_t kPageKindImage = 1001;
constexpr int32_t kParameterBlockSize = 11032;
constexpr int32_t kBlockSize = 600;
constexpr size_t kWritePiece = 2048;

// The page file being written (kept open from the first chunk of a page to its last).
int gPageFd = -1;
// The pages this fetch stored, made durable together when the document is complete.
std::vector<int32_t> gStoredPages;
// The log session: the sub-folder of the log folder that the store is copied into.
std::string gLogSubFolder;
bool gStartNewLogSession = false;

// Appends the chunk to the page file in pieces of at most 2048 octets, handed over in one call.
bool writeChunk(const uint8_t* data, size_t size)
{
    while (size > 0) {
        iovec pieces[64];
        int count = 0;
        size_t batch = 0;
        for (; count < 64 && batch < size; ++count) {
            const size_t piece = std::min(size - batch, kWritePiece);
            pieces[count] = {const_cast<uint8_t*>(data + batch), piece};
            batch += piece;
        }
        ssize_t n = ::writev(gPageFd, pieces, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void closePageFile()
{
    if (gPageFd >= 0)
        ::close(gPageFd);
    gPageFd = -1;
}

// The retrieval log line: to the abnormal log on a failure or for a defective document.
void writeLogLine(const ScnRequest& req, int32_t result)
{
    const bool marker = defectiveMarker(req.doc);
    char errorText[8] = "000-000";
    if (marker)
        std::memcpy(errorText, req.doc.szComment + 3, 7);
    const auto* a = req.slmId + 1;
    const char* format = ",R,%hu.%hu.%hu.%hu,%ld,%ld,%ld,%d,%s,%s,%lx";
    auto line = [&](auto put) {
        put(1, format, (unsigned short)a[0], (unsigned short)a[1], (unsigned short)a[2], (unsigned short)a[3],
            (long)req.boxNumber, (long)req.doc.DocId, (long)req.doc.TotalBlock, (int)req.doc.ImageType,
            req.doc.szTargetName, errorText, (unsigned long)(uint32_t)result);
    };
    if (result != 0 || marker)
        line([](auto... args) { TevComPutAbnormalLog(args...); });
    else
        line([](auto... args) { TevComPutNormalLog(args...); });
}

void copyStoreToLog(const ScnRequest& req)
{
    if (!gLogSubFolder.empty())
        store::copyStoreTo(driver().diskPath, gLogSubFolder, req.doc.DocId);
}

// Reads the log settings into the request and opens a log session when the switch is on.
void prepareLog(ScnRequest& req)
{
    ScnDocInfo& doc = req.doc;
    doc.logSwitch = settingInt(SettingsFile::Dialog, "LogSave", "Switch", 0);
    std::memset(doc.logFolder, 0, sizeof doc.logFolder);
    std::string folder = settingString(SettingsFile::Dialog, "LogSave", "Path", "", SCN_MAX_PATH - 1);
    if (folder.empty())
        folder = applicationDataPath();
    std::strncpy(doc.logFolder, folder.c_str(), sizeof doc.logFolder - 1);
    if (doc.logSwitch == 0)
        return;
    if (gStartNewLogSession) {
        gStartNewLogSession = false;
        gLogSubFolder.clear();
    }
    if ((req.logGrouping == 0 || req.logGrouping == 129) && doc.TotalPage == doc.CurrentPage)
        gStartNewLogSession = true;
    if (gLogSubFolder.empty()) {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        char name[32];
        std::snprintf(name, sizeof name, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        gLogSubFolder = std::string(doc.logFolder) + "/" + name;
        copyStoreToLog(req);
    }
}

void fillPageInfo(const ScnRequest& req, ScnPageInfo& page)
{
    const ScnDocInfo& doc = req.doc;
    page.deviceType = static_cast<uint16_t>(req.deviceType);
    const int32_t format = doc.DataFormat;
    page.dataFormat =
        static_cast<uint16_t>(format == 1001 || format == 1012 || format == 1018 ? format : 1011);
    page.docKind = static_cast<uint16_t>(doc.DocType);
    page.xResolution = page.yResolution = 0;
    page.width = page.height = 0;
    page.compression = 0;
    if (format == kPageKindImage) {
        resolutionOf(doc.PaperType, page.xResolution, page.yResolution);
        page.width = static_cast<uint32_t>(doc.ImageWidth);
        page.height = static_cast<uint32_t>(doc.ImageHeight);
        page.compression = static_cast<uint16_t>(doc.ImageType);
    }
    page.totalPages = static_cast<uint32_t>(doc.TotalPage);
    page.currentPage = static_cast<uint32_t>(doc.CurrentPage);
    page.feederCorrection = static_cast<uint32_t>(req.feederCorrection);
}

// Sends the session parameters and the retrieval request, and runs the exchange.
void fetchDocument(ScnRequest& req)
{
    Driver& d = driver();
    ScnDocInfo saved = req.doc;
    req.doc.CurrentPage = 1;

    int32_t blockSizeValue = kBlockSize;
    std::string valueBytes = encodeValue(&blockSizeValue, kMsgInteger);
    AsnAny value{};
    value.data = reinterpret_cast<const uint8_t*>(valueBytes.data());
    value.length = static_cast<uint32_t>(valueBytes.size());
    MsgParameter parameter{kParameterBlockSize, &value, 1, 0};
    AsnListNode node{nullptr, &parameter};
    AsnList parameters{0, &node, &node, 1, 0};
    MsgSetParameters params{nextRequestId(), &parameters, 0};
    if (valueBytes.empty())
        d.lastResult = SCN_E_MEMORY;
    else
        sendRequest(&params, kMsgSetParameters, params.requestId, 202);
    clearRequests();
    if (d.lastResult == 0) {
        ScnDocInfo& doc = req.doc;
        if (doc.pageListCount == 0) {
            doc.pageListCount = 1;
            doc.pageListPosition = 1;
            doc.pageList[1] = 1;
        } else {
            doc.pageListPosition = std::min(doc.CurrentPage, doc.pageListCount);
        }
        doc.StartBlock = 1;
        AsnNull wholeDocument = 0;
        AsnChoice access{};
        access.selector = 1;
        access.alternative = &wholeDocument;
        MsgRetrievePage m{};
        m.requestId = nextRequestId();
        m.mailboxNumber = req.boxNumber;
        m.documentNumber = doc.DocId;
        m.access = &access;
        m.accessPresent = 1;
        m.pageNumber = doc.CurrentPage;
        m.pageNumberPresent = 1;
        store::beginRetrieval(d.diskPath, req);
        sendRequest(&m, kMsgRetrievePage, m.requestId, 11000);
    }
    closePageFile();
    // The page attributes of the last page header stay with the record; the rest is the caller's.
    ScnDocInfo fetched = req.doc;
    req.doc = saved;
    req.doc.DataFormat = fetched.DataFormat;
}

// The defective-document rules after a retrieval; true when the defective result applies.
bool applyDefectiveRules(ScnRequest& req)
{
    Driver& d = driver();
    bool applies = false;
    if (ScnGetNoticeDefectiveDocError() == 0 || d.lastResult != 0) {
        applies = d.lastResult == SCN_E_DEFECTIVE;
    } else if (defectiveMarker(req.doc)) {
        d.lastResult = SCN_E_DEFECTIVE;
        applies = true;
    }
    if (applies && ScnGetDoDelInterruptedDoc() == 1) {
        const int32_t result = d.lastResult;
        d.lastResult = 0;
        MsgDeleteDocument m{nextRequestId(), req.boxNumber, req.doc.DocId, 0};
        sendRequest(&m, kMsgDelete, m.requestId, 11004);
        d.lastResult = result;
        d.documentComplete = true;
    }
    return applies;
}

} // namespace

void onDefectiveReply()
{
    Driver& d = driver();
    if (d.current != nullptr) {
        ScnRequest& req = *d.current;
        closePageFile();
        // The page that was arriving when the scanner gave up is kept as far as it came; a page of
        // which nothing came gets no record, which would name a page file that does not exist.
        struct stat st {
        };
        const std::string file = store::pageFileName(d.diskPath, req, store::pageNumberOf(req));
        if (::stat(file.c_str(), &st) == 0 && st.st_size > 0 &&
            store::appendRecord(d.diskPath, req, false) == 0)
            gStoredPages.push_back(store::pageNumberOf(req));
    }
    d.lastResult = SCN_E_DEFECTIVE;
    d.documentComplete = true;
}

void handlePageHeader(const uint8_t* data, uint32_t length, int32_t requestId)
{
    Driver& d = driver();
    auto fail = [&](int32_t result) {
        d.lastResult = result;
        sendAbort(requestId, result);
        freeRequest(requestId);
        d.replyHandled = true;
    };
    if (expectedReplyType(requestId) != 11000 || d.current == nullptr) {
        d.lastResult = SCN_E_DATA;
        d.replyHandled = true;
        return;
    }
    if (d.lastResult != 0)
        return fail(d.lastResult);
    void* value = nullptr;
    int32_t r = decodeReply(data, length, kMsgPageHeader, &value);
    if (r != 0)
        return fail(r);
    const auto* header = static_cast<const MsgPageHeader*>(value);
    if (header->pageAttributes == nullptr || header->pageAttributes->selector != 1)
        return fail(SCN_E_DATA);
    const auto* attributes = static_cast<const MsgPageAttributes*>(header->pageAttributes->alternative);
    const bool hasFormat = attributes->imageFormatPresent != 0 && attributes->imageFormat != nullptr &&
                           attributes->imageFormat->selector == 1;
    if (attributes->pageKind == kPageKindImage && !hasFormat)
        return fail(SCN_E_DATA);
    ScnDocInfo& doc = d.current->doc;
    if (hasFormat) {
        const auto* format = static_cast<const MsgImageFormat*>(attributes->imageFormat->alternative);
        int32_t width = 0, height = 0;
        // Only the width-and-height form of the size is known; the others leave the size unstated.
        if (format->imageSize != nullptr && format->imageSize->selector == 1) {
            const auto* size = static_cast<const MsgImageSize*>(format->imageSize->alternative);
            width = size->width;
            height = size->height;
        }
        if (width < 0 || height < 0)
            return fail(SCN_E_DATA);
        // A page whose bitmap could not be held is refused before any of it is stored.
        if (static_cast<uint64_t>(width) / 8 * static_cast<uint64_t>(height) > (uint64_t{1} << 31))
            return fail(SCN_E_MEMORY);
        doc.PaperType = format->resolution;
        doc.ImageWidth = width;
        doc.ImageHeight = height;
        doc.ImageType = format->imageType;
        doc.ImageOrder = format->imageOrder;
    }
    doc.DataFormat = attributes->pageKind;
    r = sendContinue(requestId);
    if (r != 0)
        return fail(r);
}

int32_t storePageChunk(const MsgData& data)
{
    Driver& d = driver();
    ScnRequest& req = *d.current;
    const int32_t page = req.doc.CurrentPage;
    const std::string file = store::pageFileName(d.diskPath, req, page);
    if (file.empty() || file.size() >= SCN_MAX_PATH)
        return SCN_E_PATH;
    if (data.firstOfPage != 0 || gPageFd < 0) {
        closePageFile();
        if (data.firstOfPage != 0)
            ::unlink(file.c_str());
        gPageFd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (gPageFd < 0)
            return errno == ENOMEM ? SCN_E_MEMORY : SCN_E_DISK;
    }
    if (!writeChunk(data.chunk != nullptr ? data.chunk->octets : nullptr,
                    data.chunk != nullptr ? data.chunk->count : 0)) {
        closePageFile();
        return SCN_E_DISK;
    }
    if (data.lastOfPage != 0) {
        // The page goes on its way to the disk now; the document is made durable as a whole at its
        // end, and its retrieval marker covers it until then.
        (void)::sync_file_range(gPageFd, 0, 0, SYNC_FILE_RANGE_WRITE);
        closePageFile();
        int32_t r = store::appendRecord(d.diskPath, req, false);
        if (r != 0)
            return r;
        gStoredPages.push_back(page);
        if (req.doc.logSwitch != 0)
            copyStoreToLog(req);
        if (data.lastOfReply == 0)
            ++req.doc.CurrentPage;
    }
    if (data.lastOfReply != 0)
        req.doc.CurrentPage = 1;
    return 0;
}

} // namespace scandrv

using namespace scandrv;

extern "C" {

int32_t ScnRB(ScnRequest* request, ScnPageInfo* page)
{
    if (!isBound())
        return SCN_E_LOAD;
    if (request == nullptr)
        return SCN_E_OTHER;
    Driver& d = driver();
    ScnRequest& req = *request;
    d.warning = ScnWarning{};
    d.lastResult = 0;
    d.cancel = d.stopPump = d.replyHandled = d.documentComplete = false;
    d.current = &req;
    bool defectiveApplies = false;
    int32_t r = checkStarted();
    if (r != 0) {
        d.current = nullptr;
        return d.lastResult = r;
    }
    prepareLog(req);
    if (page == nullptr) {
        d.current = nullptr;
        return d.lastResult = SCN_E_MEMORY;
    }
    std::memset(page->fileName, 0, sizeof page->fileName);
    store::buildFileNameBase(req);

    const int32_t wanted = store::pageNumberOf(req);
    bool stored = false;
    bool fetched = false;
    r = store::lookupPage(d.diskPath, req, wanted);
    if (r == 0 || r == SCN_E_STORE) {
        stored = true;
        d.documentComplete = true;
        d.lastResult = r;
    } else if (r != store::kNotStored) {
        d.lastResult = r;
    } else if (wanted > 1) {
        ScnRequest first = req;
        if (first.pageByPage != 0)
            first.doc.FixedPage = 1;
        else
            first.doc.CurrentPage = 1;
        int32_t r1 = store::lookupPage(d.diskPath, first, 1);
        if (r1 == 0 || r1 == SCN_E_STORE) {
            // The document is stored and has no such page.
            d.current = nullptr;
            return d.lastResult = SCN_E_NOT_FOUND;
        }
    }

    if (!stored && d.lastResult == 0) {
        if ((r = checkPassword(req)) != 0 || (r = openSession(req)) != 0) {
            d.lastResult = r;
        } else {
            d.current = &req;
            fetched = true;
            gStoredPages.clear();
            fetchDocument(req);
            writeLogLine(req, d.lastResult);
            defectiveApplies = applyDefectiveRules(req);
            // A lookup error after the document arrived is a warning, not a failure.
            closeSession(true);
            if (d.documentComplete) {
                const int32_t synced = store::syncDocument(d.diskPath, req, gStoredPages);
                if (synced != 0) {
                    d.lastResult = synced;
                    d.documentComplete = false;
                    defectiveApplies = false;
                }
            }
            if (d.lastResult == 0) {
                if (d.pendingError == 1) {
                    d.lastResult = SCN_E_MEMORY;
                } else if (d.pendingError != 0) {
                    d.warning.value[1] = mapLookupError(d.pendingError);
                }
                int32_t found = store::lookupPage(d.diskPath, req, wanted);
                if (found == store::kNotStored)
                    d.lastResult = SCN_E_NOT_FOUND;
                else if (found != 0)
                    d.lastResult = found;
            }
        }
    }

    fillPageInfo(req, *page);

    // Only what this call fetched is removed: a failed look-up never costs a stored document.
    if (d.lastResult != 0 && fetched) {
        if (!d.documentComplete) {
            // Nothing of an interrupted document stays: its records and every page file.
            const int32_t result = d.lastResult;
            ScnDiskDeleteDoc(&req, 1);
            store::removePageFiles(d.diskPath, req.doc.szFileNameBase);
            d.lastResult = result;
        }
    }
    store::endRetrieval(d.diskPath, req);

    ScnGetDocFileName(&req, page->fileName);

    if (d.pendingError != 0) {
        if (d.lastResult != 0)
            d.lastResult = SCN_E_TRANSMISSION;
        if (d.warning.value[1] != 0)
            d.warning.value[1] = SCN_E_TRANSMISSION;
        d.pendingError = 0;
    }
    if (defectiveApplies)
        d.lastResult = SCN_E_DEFECTIVE;
    d.current = nullptr;
    return d.lastResult;
}

} // extern "C"
