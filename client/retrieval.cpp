// retrieval.cpp - fetching documents into image files: MbxGetTiffFile (every page into one
// multi-page TIFF-FX file) and MbxGetImgFile (one page into a TIFF, bitmap or JPEG file), with the
// target choice, the error notice page and the completion rules that decide what is kept.
#include <platform/error.h>
#include <platform/files.h>
#include <platform/profile.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "convert/convert.h"
#include "state.h"

namespace boxclient
{

namespace
{

using boxconvert::Page;

constexpr const char* kNoticeSection = "OutputErrorNoticePage";
constexpr size_t kMaxNoticePath = 260;

// The software tag of the TIFF files this library writes: product name and version.
const std::string& softwareText()
{
    static const std::string text = std::string(BOXCLIENT_PRODUCT) + " " + BOXCLIENT_VERSION;
    return text;
}

boxconvert::Settings conversionSettings()
{
    boxconvert::Settings settings;
    settings.resolutionSwitch = state().resolutionSwitch;
    settings.jpegQuality = option(MBX_OPT_JPEG_QUALITY);
    settings.software = softwareText();
    return settings;
}

bool isProblem(int32_t r)
{
    return r == MBX_E_DECODE || r == MBX_E_COMPRESSION || r == MBX_E_STORE;
}

bool isFaxKind(int32_t docKind)
{
    return docKind == 2 || docKind == 3 || docKind == 6;
}

// The error notice page's full path: the install folder joined with its name.  Empty when the
// install folder cannot be read into its 261-octet buffer (a longer folder, or none): the notice
// page is then out of reach, never a file of the same name at the root.
std::string noticePagePath(const std::string& name)
{
    char folder[kMaxNoticePath + 1] = {};
    if (gBound.getInstallPath(folder, sizeof folder) != 0 || folder[0] == '\0')
        return {};
    return std::string(folder) + "/" + name;
}

// The file name of the error notice page inside the install folder, or empty when none is set.
std::string noticePageName()
{
    char name[kMaxNoticePath + 1] = {};
    pfGetProfileString(dialogSettingsFile(), kNoticeSection, "ErrorNoticePageFileName", "", name,
                       sizeof name);
    return name;
}

// Rewrites the page to describe the error notice page; false when no notice page applies.
bool substituteNoticePage(Page& page)
{
    const std::string name = noticePageName();
    if (name.empty())
        return false;
    const std::string path = noticePagePath(name);
    return path.size() <= kMaxNoticePath && boxconvert::describeNoticePage(page, path);
}

// Bitmap and JPEG pages carry white as 0xFF, everything else as zero octets.
void setPolarity(Page& page)
{
    page.polarity =
        page.info.dataFormat == boxconvert::kDib || page.info.dataFormat == boxconvert::kJpeg ? 0 : 1;
}

// Fetches the request's current page into the store; the Mbx result.
int32_t fetchPage(Page& page)
{
    page = Page{};
    const int32_t r = gBound.rb(&state().request, &page.info);
    setPolarity(page);
    return mbxOfDriver(r);
}

// The target compression of a page in MbxGetTiffFile, as a module code; 127 for an option value
// with no meaning, which the caller refuses.
int32_t tiffTarget(const Page& page, int32_t& target)
{
    int32_t optionNumber = MBX_OPT_TIFF_COMP_BILEVEL;
    int32_t own = page.info.compression;
    if (page.info.dataFormat != boxconvert::kHeaderless) {
        int32_t bits = 0;
        const int32_t r = boxconvert::fileDepthAndCompression(page.info.fileName, bits, own);
        if (r != boxconvert::kOk)
            return boxconvert::mbxResultOf(r);
        // A depth outside 1, 8 and 24 keeps the file's own compression; its conversion refuses it.
        optionNumber = bits == 8    ? MBX_OPT_TIFF_COMP_GRAY
                       : bits == 24 ? MBX_OPT_TIFF_COMP_COLOUR
                       : bits == 1  ? MBX_OPT_TIFF_COMP_BILEVEL
                                    : 0;
    }
    const int32_t value = optionNumber != 0 ? option(optionNumber) : MBX_COMP_KEEP;
    target = value == MBX_COMP_KEEP ? own : boxconvert::moduleFromMbxCompression(value);
    return MBX_OK;
}

void deleteLocalPage()
{
    gBound.diskDeleteDoc(&state().request, 0);
}

// ----- MbxGetTiffFile --------------------------------------------------------------------------

// Fetches and appends every page; the result before completion.
int32_t fetchAllPages(boxconvert::TiffDocument& document, const char* outputFile, bool& substituted)
{
    State& s = state();
    ScnRequest& req = s.request;
    const boxconvert::Settings settings = conversionSettings();
    const int32_t totalPages = req.doc.TotalPage;
    for (int32_t p = 1; p <= totalPages || p == 1; ++p) {
        req.doc.CurrentPage = p;
        Page page;
        if (const int32_t r = fetchPage(page); r != MBX_OK)
            return r;
        int32_t target = boxconvert::kKeep;
        if (const int32_t r = tiffTarget(page, target); r != MBX_OK)
            return r;
        if (target == boxconvert::kKeep)
            return MBX_E_OTHER;
        if (!document.open()) {
            if (const int32_t r = document.create(outputFile); r != boxconvert::kOk)
                return boxconvert::mbxResultOf(r);
        }
        const bool headerless = page.info.dataFormat == boxconvert::kHeaderless;
        const bool unknownHeight = page.info.height == 0;
        const int32_t docKind = page.info.docKind;
        bool padded = false;
        int32_t r = document.appendPage(page, target, settings, padded);
        if (r == boxconvert::kBadData && headerless && isFaxKind(docKind) && unknownHeight &&
            substituteNoticePage(page)) {
            substituted = true;
            padded = false;
            r = document.appendPage(page, boxconvert::kKeep, settings, padded);
        }
        if (r != boxconvert::kOk)
            return boxconvert::mbxResultOf(r);
        if (padded)
            s.defectivePage = true;
        if (option(MBX_OPT_DELETE_LOCAL) == 1 && !s.defectivePage && !substituted) {
            if (const int32_t d = gBound.diskDeleteDoc(&req, 0); d != SCN_OK)
                return mbxOfDriver(d);
        }
    }
    if (const int32_t r = document.finish(); r != boxconvert::kOk)
        return boxconvert::mbxResultOf(r);
    return s.defectivePage || substituted ? MBX_E_DECODE : MBX_OK;
}

// What happens to the store and the open document after a retrieval that did not simply succeed.
int32_t completeTiff(int32_t r, boxconvert::TiffDocument& document)
{
    ScnRequest& req = state().request;
    const bool deleteLocal = option(MBX_OPT_DELETE_LOCAL) == 1;
    if (isProblem(r)) {
        if (const int32_t b = gBound.diskBackupDoc(&req); b != SCN_OK)
            r = mbxOfDriver(b);
        if (document.open()) {
            const int32_t f = document.finish();
            if (f != boxconvert::kOk && isProblem(r))
                r = boxconvert::mbxResultOf(f);
        }
        if (isProblem(r) && deleteLocal)
            gBound.diskDeleteDoc(&req, 1);
        return r;
    }
    if (r == MBX_E_NOT_FOUND) {
        if (document.open()) {
            const int32_t f = boxconvert::mbxResultOf(document.finish());
            if (f != MBX_OK && f != MBX_E_NOT_FOUND)
                return f;
        }
        if (deleteLocal)
            gBound.diskDeleteDoc(&req, 1);
        return MBX_E_NOT_FOUND;
    }
    if (document.open())
        document.finish();
    return r;
}

// ----- MbxGetImgFile ---------------------------------------------------------------------------

boxconvert::ImageOptions imageOptions()
{
    boxconvert::ImageOptions o;
    o.formatBilevel = option(MBX_OPT_IMG_FORMAT_BILEVEL);
    o.formatGray = option(MBX_OPT_IMG_FORMAT_GRAY);
    o.formatColour = option(MBX_OPT_IMG_FORMAT_COLOUR);
    o.tiffCompBilevel = option(MBX_OPT_IMG_COMP_BILEVEL);
    return o;
}

// The notice page delivered in place of a page whose local data is inconsistent, with the image
// information the settings give for it.  0, or the copy's failure.
int32_t deliverNoticePage(const char* outputFile, MbxImageInfo* info)
{
    const char* settings = dialogSettingsFile();
    if (pfGetProfileInt(settings, kNoticeSection, "Switch", 0) != 1)
        return MBX_E_STORE;
    const std::string name = noticePageName();
    if (name.empty())
        return MBX_E_STORE;
    // An install folder that does not fit its buffer makes the path too long as well.
    const std::string path = noticePagePath(name);
    if (path.empty() || path.size() > kMaxNoticePath + 1)
        return MBX_E_OTHER;
    if (pfFileKind(path.c_str()) != PF_FILE_MISSING && !pfCopyFile(path.c_str(), outputFile, 0))
        return mbxOfSystemError(pfGetLastError(), false);
    if (info != nullptr) {
        struct Key {
            const char* name;
            int32_t defaultValue;
            int32_t MbxImageInfo::*field;
        };
        static constexpr Key kKeys[] = {
            {"ImgFormat", MBX_FORMAT_TIFF, &MbxImageInfo::ImgFormat},
            {"CompType", 0, &MbxImageInfo::CompType},
            {"Depth", 1, &MbxImageInfo::Depth},
            {"Width", 0, &MbxImageInfo::Width},
            {"Height", 0, &MbxImageInfo::Height},
            {"Xdpi", 0, &MbxImageInfo::Xdpi},
            {"Ydpi", 0, &MbxImageInfo::Ydpi},
        };
        for (const Key& k : kKeys)
            info->*k.field = pfGetProfileInt(settings, kNoticeSection, k.name, k.defaultValue);
    }
    return MBX_E_STORE;
}

int32_t completeImage(int32_t r, bool substituted, const char* outputFile, MbxImageInfo* info)
{
    State& s = state();
    bool keep = true;
    if (r == MBX_OK && (s.defectivePage || substituted)) {
        r = MBX_E_DECODE;
    } else if (r == MBX_E_DECODE) {
        keep = s.defectivePage;
    } else if (r != MBX_OK) {
        keep = false;
    }
    if (!keep)
        pfDeleteFile(outputFile);
    if (r != MBX_OK && !isProblem(r))
        return r;
    if (isProblem(r)) {
        if (const int32_t b = gBound.diskBackupDoc(&s.request); b != SCN_OK) {
            r = mbxOfDriver(b);
            pfDeleteFile(outputFile);
        }
        if (r == MBX_E_STORE)
            r = deliverNoticePage(outputFile, info);
        if (r != MBX_OK && !isProblem(r))
            return r;
    }
    if (option(MBX_OPT_DELETE_LOCAL) == 1)
        deleteLocalPage();
    return r;
}

bool exists(const char* path)
{
    return pfFileKind(path) != PF_FILE_MISSING;
}

} // namespace

} // namespace boxclient

using namespace boxclient;

namespace
{

// The start of both retrievals: an existing output file is refused (73) before anything else, even
// before the busy marker; then the marker is taken (held by the caller until it returns) and the
// document resolved with the page-by-page flag 0.
int32_t enterRetrieval(std::optional<BusyMarker>& marker, const MbxDeviceId* device, int32_t box,
                       int32_t docId, const char* outputFile)
{
    if (outputFile == nullptr || outputFile[0] == '\0')
        return MBX_E_ARGUMENT;
    if (exists(outputFile))
        return MBX_E_EXISTS;
    if (const int32_t r = enterCall(marker.emplace()); r != MBX_OK)
        return r;
    return resolveAddressedDocument(device, box, docId, PageMode::zero);
}

} // namespace

extern "C" {

// Fetches every page of the document into one multi-page TIFF-FX file.  An existing file is never
// overwritten (73).  A document whose pages had to be padded or replaced by the notice page ends
// with 17 and is backed up in the store; a partly written file stays in place.
BOXCLIENT_API int32_t MbxGetTiffFile(const MbxDeviceId* device, int32_t box, int32_t docId,
                                     const char* outputFile)
{
    std::optional<BusyMarker> marker;
    if (const int32_t r = enterRetrieval(marker, device, box, docId, outputFile); r != MBX_OK)
        return r;
    State& s = state();
    s.defectivePage = false;
    boxconvert::TiffDocument document;
    bool substituted = false;
    const int32_t r = fetchAllPages(document, outputFile, substituted);
    if (r == MBX_OK) {
        if (option(MBX_OPT_DELETE_LOCAL) == 1)
            gBound.diskDeleteDoc(&s.request, 1);
        return MBX_OK;
    }
    return completeTiff(r, document);
}

// Fetches one page into a TIFF, bitmap or JPEG file as the format options say, and describes it in
// `info`.  The output is deleted on every failure except a padded or replaced page (17).
BOXCLIENT_API int32_t MbxGetImgFile(const MbxDeviceId* device, int32_t box, int32_t docId, int32_t page,
                                    const char* outputFile, MbxImageInfo* info)
{
    std::optional<BusyMarker> marker;
    if (const int32_t r = enterRetrieval(marker, device, box, docId, outputFile); r != MBX_OK)
        return r;

    State& s = state();
    ScnDocInfo& doc = s.request.doc;
    s.request.pageByPage = 1;
    doc.TotalPage = 1;
    doc.CurrentPage = 1;
    doc.FixedPage = page;
    doc.StartBlock = 0;
    doc.PaperType = 0;
    doc.ImageWidth = 0;
    doc.ImageHeight = 0;
    doc.DataFormat = 0;
    doc.bDeleted = 0;
    doc.bUnRead = 1;

    s.defectivePage = false;
    Page fetched;
    int32_t r = fetchPage(fetched);
    bool substituted = false;
    if (r == MBX_OK) {
        const boxconvert::Settings settings = conversionSettings();
        MbxImageInfo image{};
        bool padded = false;
        r = boxconvert::convertImage(fetched, settings, imageOptions(), outputFile, image, padded);
        if (r == MBX_E_DECODE && fetched.info.dataFormat == boxconvert::kHeaderless &&
            isFaxKind(fetched.info.docKind) && fetched.info.height == 0 && substituteNoticePage(fetched)) {
            // The notice page goes out in its own form, whatever the format options ask for.
            pfDeleteFile(outputFile);
            substituted = true;
            padded = false;
            image = MbxImageInfo{};
            r = boxconvert::convertImage(fetched, settings, boxconvert::ImageOptions{}, outputFile, image,
                                         padded);
        }
        if (padded)
            s.defectivePage = true;
        if (info != nullptr)
            *info = image;
    }
    return completeImage(r, substituted, outputFile, info);
}

} // extern "C"
