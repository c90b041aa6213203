// transfer.cpp - the page transfers: fetching the current page (SlmBmp) and releasing it, its
// description (image information, layout, palette), the transfer set-ups and the native, memory
// and file transfers, with the multi-page limitation per application.
#include <platform/error.h>
#include <platform/files.h>
#include <platform/memory.h>
#include <platform/profile.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "chain.h"
#include "source.h"

namespace scansource
{

using boxconvert::detail::ReaderChain;

namespace
{

// The number of memory-transfer calls allowed for one page; the counter is reset when a page's
// memory transfer ends.
constexpr int32_t kMaxMemoryCalls = 42602;

// Only documents of these three type codes qualify for the error-notice substitution in slmBmp.
bool isFaxKind(int32_t docType)
{
    return docType == 2 || docType == 3 || docType == 6;
}

// Built fresh on each use, so a change to the source's resolutionSwitch takes effect on the next
// geometry or conversion.
boxconvert::Settings conversionSettings()
{
    boxconvert::Settings settings;
    settings.resolutionSwitch = source().resolutionSwitch;
    settings.jpegQuality = 8;
    return settings;
}

// Module results of the page geometry and the conversions as driver results.
int32_t driverResultOf(int32_t moduleResult)
{
    switch (moduleResult) {
    case boxconvert::kOk:
        return SCN_OK;
    case boxconvert::kDiskFull:
        return SCN_E_DISK;
    case boxconvert::kRasterFailed:
    case boxconvert::kCreateFailed:
        return SCN_E_COMPRESSION;
    case boxconvert::kBadData:
    case boxconvert::kOpenFailed:
        return SCN_E_DECODE;
    case boxconvert::kNoMemory:
        return SCN_E_MEMORY;
    default:
        // Any module result not listed, including unknown codes, becomes SCN_E_OTHER.
        return SCN_E_OTHER;
    }
}

bool isProblem(int32_t r)
{
    // These three results are the ones handled as problem documents: they are backed up and
    // dropped in slmBmp and xferErrorProc.
    return r == SCN_E_DECODE || r == SCN_E_COMPRESSION || r == SCN_E_STORE;
}

// Backs a problem document up and drops its local copy; the result, replaced by a failure of either.
int32_t backUpProblem(int32_t r)
{
    // A step whose driver entry is missing is skipped. The deletion argument is 0 in page-by-page
    // mode and 1 otherwise, and the first failing step's result replaces r.
    Source& s = source();
    if (gDriver.diskBackupDoc != nullptr)
        if (const int32_t b = gDriver.diskBackupDoc(&s.request); b != SCN_OK)
            return b;
    if (gDriver.diskDeleteDoc != nullptr)
        if (const int32_t d = gDriver.diskDeleteDoc(&s.request, s.request.pageByPage == 1 ? 0 : 1);
            d != SCN_OK)
            return d;
    return r;
}

// The error notice page in place of an undecodable page; false when none is configured.
bool substituteNoticePage(boxconvert::Page& page)
{
    // The notice page's name comes from the dialog settings and is looked up in the install
    // folder; an empty name or a failed install-path lookup means no substitute.
    char name[SCN_MAX_PATH + 1] = {};
    pfGetProfileString(dialogSettings().c_str(), "OutputErrorNoticePage", "ErrorNoticePageFileName", "", name,
                       sizeof name);
    char folder[TEVCOM_MAX_PATH + 1] = {};
    if (name[0] == '\0' || gCommon.getInstallPath(folder, sizeof folder) != TEVCOM_OK)
        return false;
    return boxconvert::describeNoticePage(page, std::string(folder) + "/" + name);
}

void endMemoryTransfer()
{
    // The chain is closed before the transfer object is discarded, and the call counter restarts,
    // so the next page gets its full allowance of calls.
    Source& s = source();
    if (s.memory) {
        s.memory->chain.close();
        s.memory.reset();
    }
    s.memoryCalls = 0;
}

// White for bi-level lines of the page's polarity (zero octets for 1), 0xFF for grey and colour.
uint8_t whiteOctet(int32_t bits)
{
    // Under polarity 1 (any flavour but chocolate) zero bits are white, so a white 1-bit line is
    // all zero octets; otherwise, and for grey and colour, white is 0xFF.
    return bits == 1 && source().page.page.polarity == 1 ? 0x00 : 0xFF;
}

// Opens a reader chain on the held page, with the negative image's inversion when asked for;
// begun when `begin`.  A module result.
int32_t openChain(ReaderChain& chain, bool begin = true)
{
    // The inversion is added before begin, so every row read afterwards passes through it. The
    // file transfer passes begin false and hands the chain to writePage unbegun.
    const HeldPage& held = source().page;
    int32_t r = chain.open(held.page, held.geometry);
    if (r == boxconvert::kOk && source().inversion == 1)
        r = chain.addInversion();
    if (r == boxconvert::kOk && begin)
        r = chain.begin();
    return r;
}

// Reads one row of the chain into `out` (lineBytes octets); a failed read fills white and marks
// the page padded from then on.
void readRow(ReaderChain& chain, uint8_t* out, bool& padded)
{
    // Once padded is set, every later row of the page is filled white without reading, so a decode
    // error never leaves part of a row undefined.
    const size_t bytes = static_cast<size_t>(chain.lineBytes());
    if (!padded && chain.read(out) == RST_OK)
        return;
    padded = true;
    std::memset(out, whiteOctet(chain.bits()), bytes);
}

// Handles a page that was padded or replaced after a successful transfer; the driver result.
int32_t problemAfterTransfer(bool padded)
{
    // A page that was neither padded nor replaced passes. Otherwise the document is backed up and
    // its message shown, but the transfer still counts as successful unless the back-up fails.
    Source& s = source();
    if (!padded && !s.page.substituted)
        return SCN_OK;
    if (gDriver.diskBackupDoc != nullptr)
        if (const int32_t b = gDriver.diskBackupDoc(&s.request); b != SCN_OK)
            return b;
    showResultMessage(padded ? SCN_E_DECODE : s.page.defectReason);
    return SCN_OK;
}

// The end of a failed transfer: problem documents backed up, the transfer state cleared.
void xferErrorProc(int32_t r)
{
    // resetTransfer zeroes pageIndex before slmFree runs, so slmFree's deletion of the local copy
    // does not happen on this path.
    if (isProblem(r))
        backUpProblem(r);
    resetTransfer();
    slmFree();
}

// Ends a transfer call with the driver result's message and TWRC_CANCEL (or the failure DS_Error
// gives for it).
uint16_t cancelWith(int32_t driverResult)
{
    const uint16_t rc = dsError(driverResult);
    return rc == TWRC_FAILURE ? static_cast<uint16_t>(TWRC_CANCEL) : rc;
}

// A native or file transfer call outside state 600: a transfer that was under way (700) falls back
// to 600; earlier states stay, so that a stray call cannot skip the open and enable steps.
uint16_t outOfSequence()
{
    Source& s = source();
    if (s.state == kTransferring)
        s.state = kTransferReady;
    return fail(TWCC_SEQERROR);
}

// Whether one limitation entry's version filters match the application's version information.
bool filtersMatch(const std::string& settings, int n, const TevComFileVersionInfo& info)
{
    // Entry keys are the name followed by the entry number, e.g. "FILE_DESCRIPTION3" for entry 3;
    // a missing key reads as empty.
    auto key = [&](const char* name) {
        char k[64], v[300] = {};
        std::snprintf(k, sizeof k, "%s%d", name, n);
        pfGetProfileString(settings.c_str(), "LimitOfMultiPageReading", k, "", v, sizeof v);
        return std::string(v);
    };
    struct Text {
        const char* key;
        const char* value;
        bool ignoreCase;
    };
    const Text texts[] = {
        {"FILE_DESCRIPTION", info.FileDescription, false}, {"COPYLIGHT", info.LegalCopyright, false},
        {"COMPANY_NAME", info.CompanyName, false},         {"ORG_FILENAME", info.OriginalFilename, true},
        {"PRODUCT_NAME", info.ProductName, false},         {"INTERNAL_NAME", info.InternalName, false},
    };
    // An empty filter accepts any value; a set filter must equal the application's text, with only
    // the original file name compared without regard to case.
    for (const Text& t : texts) {
        const std::string want = key(t.key);
        if (!want.empty() &&
            (t.ignoreCase ? strcasecmp(want.c_str(), t.value) : std::strcmp(want.c_str(), t.value)) != 0)
            return false;
    }
    struct Version {
        const char* oldKey;
        const char* newKey;
        const char* value;
    };
    const Version versions[] = {{"FILE_VERSION_OLD", "FILE_VERSION_NEW", info.FileVersion},
                                {"PRODUCT_VERSION_OLD", "PRODUCT_VERSION_NEW", info.ProductVersion}};
    // The two keys bound an inclusive version range: a version below OLD or above NEW rejects the
    // entry, and either bound may be left out.
    for (const Version& v : versions) {
        const std::string oldest = key(v.oldKey), newest = key(v.newKey);
        if (!oldest.empty() && gCommon.compStrVersion(v.value, oldest.c_str()) < 0)
            return false;
        if (!newest.empty() && gCommon.compStrVersion(v.value, newest.c_str()) > 0)
            return false;
    }
    return true;
}

// Entries EXE_NAME1, EXE_NAME2, … are walked until the first missing one, which means no
// limitation (0). Names are compared without regard to case against the executable's name after
// its last '/'. A matching entry gives its type (default 1), and so does any match whose version
// information cannot be read; an entry whose filters fail is passed over.
int32_t readLimitation()
{
    const std::string settings = dialogSettings();
    const std::string path = appExePath();
    const char* slash = std::strrchr(path.c_str(), '/');
    const std::string exe = slash != nullptr ? slash + 1 : path;
    for (int n = 1;; ++n) {
        char k[32], name[300] = {};
        std::snprintf(k, sizeof k, "EXE_NAME%d", n);
        pfGetProfileString(settings.c_str(), "LimitOfMultiPageReading", k, "", name, sizeof name);
        if (name[0] == '\0')
            return 0;
        if (strcasecmp(name, exe.c_str()) != 0)
            continue;
        std::snprintf(k, sizeof k, "LIMITATION_TYPE%d", n);
        const int32_t type = pfGetProfileInt(settings.c_str(), "LimitOfMultiPageReading", k, 1);
        TevComFileVersionInfo info{};
        if (gCommon.getFileVersionInfo(path.c_str(), &info) != TEVCOM_OK)
            return 1;
        if (filtersMatch(settings, n, info))
            return type;
    }
}

// Whether the held page may follow the previous page of this import.
bool readingMultiPagePossible()
{
    // A previous bit depth of 0 means no earlier page in this import, so the first page is never
    // refused.
    const Source& s = source();
    const PreviousPage& p = s.previous;
    if (p.bitsPerPixel == 0)
        return true;
    const int32_t type = multiPageLimitation();
    // Bit 0x1 refuses every following page. The other bits refuse only on a change: 0x2 width, 0x4
    // height, 0x8 and 0x10 horizontal and vertical resolution, 0x20 bit depth; e.g. type 0x6
    // refuses a page of another width or height.
    if (type & 0x1)
        return false;
    if (type == 0)
        return true;
    const boxconvert::Geometry& g = s.page.geometry;
    return !((type & 0x2 && g.width != p.width) || (type & 0x4 && g.height != p.height) ||
             (type & 0x8 && g.xPixelsPerMetre != p.xPpm) || (type & 0x10 && g.yPixelsPerMetre != p.yPpm) ||
             (type & 0x20 && g.bitsPerPixel != p.bitsPerPixel));
}

// The file format of a page file: TWFF_JFIF for JPEG, TWFF_BMP for DIB, TWFF_TIFF otherwise.
uint16_t formatOfPage()
{
    const int32_t format = source().page.page.info.dataFormat;
    return format == boxconvert::kJpeg ? TWFF_JFIF : format == boxconvert::kDib ? TWFF_BMP : TWFF_TIFF;
}

const char* extensionOf(uint16_t format)
{
    // Any format other than BMP and JFIF gets the TIFF extension.
    return format == TWFF_BMP ? ".bmp" : format == TWFF_JFIF ? ".jpg" : ".tif";
}

std::string defaultFileName(uint16_t format)
{
    return dataFolder() + "/twain" + extensionOf(format);
}

// Opens the file for writing, creating it when missing; true when it could be opened.
bool opensForWriting(const std::string& name)
{
    // Append mode creates a missing file without truncating an existing one; the file is left in
    // place, empty if it was new.
    if (name.empty())
        return false;
    FILE* f = std::fopen(name.c_str(), "ab");
    if (f == nullptr)
        return false;
    std::fclose(f);
    return true;
}

void copyName(TW_STR255& field, const std::string& name)
{
    // The field is cleared first and the copy stops one octet short of its size, so the name is
    // always terminated and long names are truncated.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), std::min(name.size(), sizeof field - 1));
}

// The resolution in the current ICAP_UNITS as TW_FIX32: rounded to 1/65536, a fraction of 0xFF80 or
// more taken as the next whole number.
TW_FIX32 resolutionOf(int32_t pixelsPerMetre)
{
    // Example: 7874 pixels per metre in inches is 199.9996; × 65536 rounds to 13107174, whose
    // fraction 0xFFE6 is ≥ 0xFF80, so the result becomes exactly 200.0. In centimetres it is
    // 78.74, i.e. whole 78 and fraction about 0.74 × 65536.
    const std::string units = capabilityValue("ICAP_UNITS", "CURRENT", "TWUN_INCHES");
    const double factor = units == "TWUN_CENTIMETERS" ? 0.01 : 0.0254; // other units: per inch
    const double value = pixelsPerMetre * factor;
    int64_t scaled = std::llround(value * 65536.0);
    if ((scaled & 0xFFFF) >= 0xFF80)
        scaled = (scaled & ~int64_t{0xFFFF}) + 0x10000;
    return TW_FIX32{static_cast<TW_INT16>(scaled >> 16), static_cast<TW_UINT16>(scaled & 0xFFFF)};
}

} // namespace

// ----- the held page ---------------------------------------------------------------------------

int32_t multiPageLimitation()
{
    // A negative value means the settings have not been read yet; the result is cached in the
    // source and read once.
    Source& s = source();
    if (s.limitation < 0)
        s.limitation = readLimitation();
    return s.limitation;
}

void setPolarityFromSettings()
{
    Source& s = source();
    // Polarity 1 is chosen for any flavour other than chocolate, including an unrecognised value.
    s.polarity = capabilityValue("ICAP_PIXELFLAVOR", "Current", "TWPF_CHOCOLATE") != "TWPF_CHOCOLATE" ? 1 : 0;
    // Lines are inverted when the dialog's settings ask for it (ImageBit 1); the default delivers
    // them in the polarity the application negotiated.
    s.inversion = pfGetProfileInt(dialogSettings().c_str(), "PixelInfo", "ImageBit", 0) == 1 ? 1 : 0;
}

void resetTransfer()
{
    Source& s = source();
    // Clears the page position, the pending count, the announced documents and the outstanding
    // ready notice, so the next fetch starts again at page 1.
    s.pageIndex = 0;
    s.request.doc.CurrentPage = 0;
    s.pending = 0;
    s.documents.clear();
    s.xferReadyOutstanding = false;
}

void slmFree()
{
    Source& s = source();
    // The memory transfer and the held page are always dropped. The local copy is deleted only
    // when the mailbox is open, the page was transferred and a page index is set, and transferred
    // is cleared first so it is deleted once.
    endMemoryTransfer();
    s.page = HeldPage{};
    if (s.mailboxOpen && s.transferred && s.pageIndex != 0) {
        s.transferred = false;
        if (gDriver.diskDeleteDoc != nullptr)
            gDriver.diskDeleteDoc(&s.request, 0);
    }
}

uint16_t slmBmp()
{
    Source& s = source();
    // After a driver failure nothing more is fetched until lastDriverResult is cleared; the
    // failure tests see the driver read only once.
    if (s.lastDriverResult != 0)
        return TWRC_FAILURE;
    if (s.state != kTransferReady && s.state != kTransferring)
        return fail(TWCC_SEQERROR);
    // A held page is returned again, which is how image information, the set-ups and all three
    // transfers of one page share a single driver read.
    if (s.page.held)
        return TWRC_SUCCESS;

    s.page = HeldPage{};
    s.transferred = false;
    int32_t r = s.lastDriverResult = gDriver.open();
    ScnDocInfo& doc = s.request.doc;
    // The first page of an import (pending 0) is page 1; every later fetch moves on one page.
    doc.CurrentPage = s.pending == 0 ? 1 : doc.CurrentPage + 1;
    s.pageIndex = doc.CurrentPage;
    setSourceControl();
    ScnPageInfo info{};
    if (r == SCN_OK) {
        // Without a read entry the fetch fails with SCN_E_OTHER.
        r = gDriver.rb != nullptr ? gDriver.rb(&s.request, &info) : SCN_E_OTHER;
        // Pages marked deleted are passed over; the page count bounds the walk.
        while (s.request.pageByPage == 0 && r == SCN_OK && doc.bDeleted != 0 &&
               doc.CurrentPage < doc.TotalPage) {
            ++doc.CurrentPage;
            r = gDriver.rb(&s.request, &info);
        }
        s.pageIndex = doc.CurrentPage;
        s.lastDriverResult = r;
    }
    // The driver's warning is shown at most once, since warningShown is never cleared here.
    if (!s.warningShown && gDriver.getWarningError != nullptr) {
        ScnWarning warning{};
        if (gDriver.getWarningError(&warning) != 0 && warning.value[0] != 0) {
            showResultMessage(warning.value[0]);
            s.warningShown = true;
        }
    }
    if (r == SCN_OK) {
        boxconvert::Page page;
        page.info = info;
        const bool headerless = info.dataFormat == boxconvert::kHeaderless;
        const bool unknownHeight = info.height == 0;
        int32_t g = boxconvert::pageGeometry(page, conversionSettings(), s.page.geometry);
        // The notice page replaces the page only when the geometry failed with bad data on a
        // headerless fax page of unknown height and a notice page is configured; the geometry is
        // then computed again from the notice.
        if (g == boxconvert::kBadData && headerless && isFaxKind(doc.DocType) && unknownHeight &&
            substituteNoticePage(page)) {
            s.page.substituted = true;
            s.page.defectReason = SCN_E_DECODE;
            g = boxconvert::pageGeometry(page, conversionSettings(), s.page.geometry);
        }
        if (g != boxconvert::kOk) {
            r = s.lastDriverResult = driverResultOf(g);
        } else {
            // Bi-level data goes out in the polarity the application negotiated.
            page.polarity = s.polarity;
            s.page.page = page;
            s.page.held = true;
        }
    }
    if (isProblem(r)) {
        r = s.lastDriverResult = backUpProblem(r);
    } else if (s.request.pageByPage == 0 && r == SCN_E_NOT_FOUND && gDriver.diskDeleteDoc != nullptr) {
        gDriver.diskDeleteDoc(&s.request, 1);
    }
    // A cancel request turns a good fetch into a cancellation, so the import stops even though the
    // page was read.
    if (s.cancelRequested && r == SCN_OK)
        r = s.lastDriverResult = SCN_CANCELLED;
    const uint16_t rc = dsError(r);
    // Any failure drops the page, resets the transfer, closes the driver and asks the dialog to
    // end.
    if (rc != TWRC_SUCCESS) {
        s.page = HeldPage{};
        resetTransfer();
        if (gDriver.close != nullptr)
            gDriver.close();
        postDialogCommand(DialogCommand::end);
        return rc;
    }
    // Once a page is held, at least one transfer is pending.
    if (s.pending == 0)
        s.pending = 1;
    // The driver is opened and closed around each fetch, not held open for the transfer.
    if (gDriver.close != nullptr)
        gDriver.close();
    return TWRC_SUCCESS;
}

// ----- descriptions ----------------------------------------------------------------------------

uint16_t imageInfoMsg(uint16_t msg, TW_IMAGEINFO* data)
{
    Source& s = source();
    if (msg != MSG_GET)
        return fail(TWCC_BADPROTOCOL);
    // Only a transfer that is ready has an image to describe; earlier the call is out of sequence
    // (a cancel would tell the application that a transfer was cancelled).
    if (s.state != kTransferReady)
        return fail(TWCC_SEQERROR);
    if (data == nullptr)
        return fail(TWCC_BADVALUE);
    // A failed fetch is reported as a cancel after the page is released.
    if (const uint16_t r = slmBmp(); r != TWRC_SUCCESS) {
        slmFree();
        return TWRC_CANCEL;
    }
    if (!s.page.held)
        return fail(TWCC_BADVALUE);
    const boxconvert::Geometry& g = s.page.geometry;
    *data = TW_IMAGEINFO{};
    data->XResolution = resolutionOf(g.xPixelsPerMetre);
    data->YResolution = resolutionOf(g.yPixelsPerMetre);
    data->ImageWidth = g.width;
    data->ImageLength = g.height;
    data->BitsPerPixel = static_cast<TW_INT16>(g.bitsPerPixel);
    data->Planar = 0;
    data->Compression = TWCP_NONE;
    // More than 23 bits are described as RGB with three 8-bit samples, 8 to 23 bits as grey, fewer
    // as black and white.
    if (g.bitsPerPixel > 23) {
        data->SamplesPerPixel = 3;
        data->BitsPerSample[0] = data->BitsPerSample[1] = data->BitsPerSample[2] = 8;
        data->PixelType = TWPT_RGB;
    } else {
        data->SamplesPerPixel = 1;
        data->BitsPerSample[0] = static_cast<TW_INT16>(g.bitsPerPixel);
        data->PixelType = g.bitsPerPixel > 7 ? TWPT_GRAY : TWPT_BW;
    }
    return TWRC_SUCCESS;
}

uint16_t imageLayoutMsg(uint16_t msg, TW_IMAGELAYOUT* data)
{
    // The layout is always the whole frame with document, page and frame numbers 1; MSG_SET and
    // MSG_RESET are accepted and change nothing.
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
        if (data == nullptr)
            return fail(TWCC_BADVALUE);
        *data = TW_IMAGELAYOUT{};
        data->DocumentNumber = data->PageNumber = data->FrameNumber = 1;
        return TWRC_SUCCESS;
    case MSG_SET:
    case MSG_RESET:
        return TWRC_SUCCESS;
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

uint16_t palette8Msg(uint16_t msg, TW_PALETTE8* data)
{
    Source& s = source();
    // Only states 400 to 600 are accepted; MSG_GET fetches the page, so it needs state 600 to
    // succeed.
    if (s.state < kOpen || s.state > kTransferReady)
        return fail(TWCC_SEQERROR);
    switch (msg) {
    case MSG_GET: {
        if (data == nullptr)
            return fail(TWCC_BADVALUE);
        if (const uint16_t r = slmBmp(); r != TWRC_SUCCESS)
            return r;
        // Grey pages carry the 256 grey levels; bi-level pages black and white; colour pages none.
        *data = TW_PALETTE8{};
        const int32_t bits = s.page.geometry.bitsPerPixel;
        const int colours = bits == 8 ? 256 : bits == 1 ? 2 : 0;
        data->NumColors = static_cast<TW_UINT16>(colours);
        data->PaletteType = TWPA_RGB;
        for (int j = 0; j < colours; ++j) {
            // Bi-level entries 0 and 1 become 0 and 255 (black, white); grey entry j has level j.
            const uint8_t v = static_cast<uint8_t>(colours == 2 ? j * 255 : j);
            data->Colors[j] = TW_ELEMENT8{static_cast<TW_UINT8>(j), v, v, v};
        }
        return TWRC_SUCCESS;
    }
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_SET:
    case MSG_RESET:
        return TWRC_SUCCESS;
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

// ----- set-ups ---------------------------------------------------------------------------------

uint16_t setupMemXferMsg(uint16_t msg, TW_SETUPMEMXFER* data)
{
    Source& s = source();
    if (s.state < kOpen || s.state > kTransferReady)
        return fail(TWCC_SEQERROR);
    if (msg != MSG_GET)
        return fail(TWCC_BADPROTOCOL);
    if (data == nullptr)
        return fail(TWCC_BADVALUE);
    // A value missing from the settings takes its default; a non-numeric value reads as 0.
    auto value = [](const char* key, uint32_t defaultValue) {
        const std::string v = capabilityValue("Setup Memory Transfer", key, "");
        return v.empty() ? defaultValue : static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
    };
    data->MinBufSize = value("Min", 1);
    data->MaxBufSize = value("Max", 163850);
    data->Preferred = value("Preferred", 32768);
    return TWRC_SUCCESS;
}

uint16_t setupFileXferMsg(uint16_t msg, TW_SETUPFILEXFER* data)
{
    Source& s = source();
    if (s.state < kOpen || s.state > kTransferReady)
        return fail(TWCC_SEQERROR);
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT: {
        if (data == nullptr)
            return fail(TWCC_BADVALUE);
        // Before a transfer is ready there is no page to name: the set-up as it stands.
        if (s.state != kTransferReady) {
            // The name last set, or the default name for the current format when none was set.
            copyName(data->FileName, s.fileSetUp ? s.fileName : defaultFileName(s.fileFormat));
            data->Format = s.fileFormat;
            data->VRefNum = 0;
            return TWRC_SUCCESS;
        }
        if (const uint16_t r = slmBmp(); r != TWRC_SUCCESS) {
            slmFree();
            // The state is forced to 600 even when the fetch failed.
            s.state = kTransferReady;
            return r;
        }
        std::string name = s.page.page.info.fileName;
        // With the resolution switch on, a non-empty document file name from the driver replaces
        // the page's file name.
        if (s.resolutionSwitch != 0 && gDriver.getDocFileName != nullptr) {
            char docName[SCN_MAX_PATH + 1] = {};
            gDriver.getDocFileName(&s.request, docName);
            if (docName[0] != '\0')
                name = docName;
        }
        if (name.size() > 255)
            name.resize(255);
        // Only the four characters at 48 from the end are replaced, so the name's length is
        // unchanged.
        if (name.size() >= 48 && name.compare(name.size() - 48, 4, "QV03") == 0)
            name.replace(name.size() - 48, 4, "FS01");
        s.fileName = name;
        // The set-up now follows the page's own data format, so a file transfer of it can copy
        // rather than convert.
        s.fileFormat = formatOfPage();
        s.fileSetUp = true;
        copyName(data->FileName, name);
        data->Format = s.fileFormat;
        data->VRefNum = 0;
        return TWRC_SUCCESS;
    }
    case MSG_GETDEFAULT:
        if (data == nullptr)
            return fail(TWCC_BADVALUE);
        copyName(data->FileName, defaultFileName(TWFF_JFIF));
        data->Format = TWFF_JFIF;
        data->VRefNum = 0;
        return TWRC_SUCCESS;
    case MSG_SET: {
        if (data == nullptr)
            return fail(TWCC_BADVALUE);
        // The length is bounded by the field, so a name with no terminator fills the field exactly
        // and is refused below.
        const std::string name(data->FileName, strnlen(data->FileName, sizeof data->FileName));
        if (name.size() == sizeof data->FileName ||
            (data->Format != TWFF_TIFF && data->Format != TWFF_BMP && data->Format != TWFF_JFIF) ||
            !opensForWriting(name))
            return fail(TWCC_BADVALUE);
        s.fileName = name;
        s.fileFormat = data->Format;
        s.fileSetUp = true;
        return TWRC_SUCCESS;
    }
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

// ----- native transfer -------------------------------------------------------------------------

namespace
{

#pragma pack(push, 2)
// Packed to 2 so that the layout is the 40-octet bitmap info header, which is copied into the
// block as it stands.
struct BitmapInfoHeader {
    uint32_t size;
    int32_t width, height;
    uint16_t planes, bitCount;
    uint32_t compression, sizeImage;
    int32_t xPelsPerMeter, yPelsPerMeter;
    uint32_t clrUsed, clrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);

// Fills the block as a packed bitmap: header, palette, then the rows bottom up right after the
// palette, where every reader of a packed bitmap looks for them (the block's 4 further octets stay
// zero at its end); a module result.
int32_t fillBitmap(uint8_t* block, size_t stride, bool& padded)
{
    const Source& s = source();
    const boxconvert::Geometry& g = s.page.geometry;
    BitmapInfoHeader h{40,
                       g.width,
                       g.height,
                       1,
                       static_cast<uint16_t>(g.bitsPerPixel),
                       0,
                       static_cast<uint32_t>(stride * static_cast<size_t>(g.height)),
                       g.xPixelsPerMetre,
                       g.yPixelsPerMetre,
                       0,
                       0};
    std::memcpy(block, &h, sizeof h);
    uint8_t* palette = block + sizeof h;
    const size_t rowsAt = sizeof h + (g.bitsPerPixel == 8 ? 1024 : g.bitsPerPixel == 1 ? 8 : 0);
    if (g.bitsPerPixel == 8)
        for (int i = 0; i < 256; ++i)
            palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = static_cast<uint8_t>(i);
    else if (g.bitsPerPixel == 1)
        palette[4] = palette[5] = palette[6] = 0xFF;

    ReaderChain chain;
    if (const int32_t r = openChain(chain); r != boxconvert::kOk)
        return r;
    const size_t lineBytes = static_cast<size_t>(chain.lineBytes());
    // The chain's rows must fit the stride and have the page width, or the page counts as bad
    // data.
    if (lineBytes > stride || chain.output().width != g.width)
        return boxconvert::kBadData;
    for (int32_t row = 0; row < g.height; ++row) {
        uint8_t* out = block + rowsAt + static_cast<size_t>(g.height - 1 - row) * stride;
        readRow(chain, out, padded);
        if (g.bitsPerPixel == 24)
            for (size_t x = 0; x + 2 < lineBytes; x += 3)
                std::swap(out[x], out[x + 2]); // bitmaps keep their colours in blue, green, red order
    }
    return chain.close();
}

} // namespace

uint16_t imageNativeXferMsg(uint16_t msg, TW_HANDLE* data)
{
    Source& s = source();
    if (msg != MSG_GET)
        return fail(TWCC_BADPROTOCOL);
    if (s.state != kTransferReady)
        return outOfSequence();
    if (data == nullptr)
        return fail(TWCC_BADVALUE);
    // The state is 700 while the transfer runs and returns to 600 on success or a fetch failure; a
    // multi-page refusal leaves it at 700 until the application ends the transfer.
    s.state = kTransferring;
    if (slmBmp() != TWRC_SUCCESS) {
        s.state = kTransferReady;
        return TWRC_CANCEL;
    }
    if (!readingMultiPagePossible())
        return cancelWith(SCN_E_PAGE_FORMAT);
    const boxconvert::Geometry& g = s.page.geometry;
    // Header plus palette plus 4 spare octets: 40 + 1024 + 4 for 8 bits, 40 + 8 + 4 for 1 bit, 40
    // + 4 otherwise.
    const size_t headerSize = g.bitsPerPixel == 8 ? 1068 : g.bitsPerPixel == 1 ? 52 : 44;
    const size_t stride = (static_cast<size_t>(g.bitsPerPixel) * static_cast<size_t>(g.width) + 31) / 32 * 4;
    const size_t total = headerSize + stride * static_cast<size_t>(g.height);
    // Only 1, 8 and 24 bits get a block; any other depth takes the same path as a failed
    // allocation.
    const PfMemory block = g.bitsPerPixel == 1 || g.bitsPerPixel == 8 || g.bitsPerPixel == 24
                               ? pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, total)
                               : 0;
    if (block == 0) {
        showMessage(258, 514);
        s.condition = TWCC_LOWMEMORY;
        return TWRC_CANCEL;
    }
    bool padded = false;
    const int32_t r = fillBitmap(static_cast<uint8_t*>(pfGlobalLock(block)), stride, padded);
    pfGlobalUnlock(block);
    if (r != boxconvert::kOk) {
        pfGlobalFree(block);
        // A memory shortage while filling is reported directly with TWCC_LOWMEMORY, without the
        // problem-document handling below.
        if (r == boxconvert::kNoMemory) {
            showMessage(258, 514);
            s.condition = TWCC_LOWMEMORY;
            return TWRC_CANCEL;
        }
        const int32_t failure = driverResultOf(r);
        xferErrorProc(failure);
        return cancelWith(failure);
    }
    if (const int32_t p = problemAfterTransfer(padded); p != SCN_OK) {
        pfGlobalFree(block);
        xferErrorProc(p);
        return cancelWith(p);
    }
    *data = twHandleOf(block);
    s.transferred = true;
    s.state = kTransferReady;
    return TWRC_XFERDONE;
}

// ----- memory transfer -------------------------------------------------------------------------

namespace
{

// The application's buffer: a pointer, or a movable block (its size bounds the length).
uint8_t* bufferOf(TW_MEMORY& memory, uint32_t& length, PfMemory& locked)
{
    // For a handle the length is clamped to the block's size, and the block stays locked until the
    // caller unlocks `locked`.
    locked = 0;
    length = memory.Length;
    if (memory.TheMem == nullptr)
        return nullptr;
    if ((memory.Flags & TWMF_HANDLE) == 0)
        return static_cast<uint8_t*>(memory.TheMem);
    locked = pfMemoryOf(memory.TheMem);
    length = static_cast<uint32_t>(std::min<size_t>(length, pfGlobalSize(locked)));
    return static_cast<uint8_t*>(pfGlobalLock(locked));
}

} // namespace

uint16_t imageMemXferMsg(uint16_t msg, TW_IMAGEMEMXFER* data)
{
    Source& s = source();
    if (s.state != kTransferReady && s.state != kTransferring)
        return fail(TWCC_BADPROTOCOL);
    if (msg != MSG_GET)
        return fail(TWCC_BADPROTOCOL);
    if (data == nullptr)
        return fail(TWCC_BADVALUE);
    // The counter rises before every check, so the limit counts calls, not strips delivered; the
    // refused-buffer path below takes its call back.
    if (++s.memoryCalls > kMaxMemoryCalls) {
        showMessage(330, 330);
        endMemoryTransfer();
        s.lastDriverResult = 0;
        return fail(TWCC_BUMMER);
    }
    if (const uint16_t r = slmBmp(); r != TWRC_SUCCESS) {
        endMemoryTransfer();
        slmFree();
        return r;
    }
    // The first call for a page checks the multi-page limitation and opens the chain; later calls
    // continue from nextRow in the same chain.
    if (!s.memory) {
        if (!readingMultiPagePossible()) {
            s.state = kTransferring;
            return cancelWith(SCN_E_PAGE_FORMAT);
        }
        auto transfer = std::make_unique<MemoryTransfer>();
        if (const int32_t r = openChain(transfer->chain); r != boxconvert::kOk) {
            transfer->chain.close();
            const int32_t failure = driverResultOf(r);
            xferErrorProc(failure);
            s.state = kTransferring;
            return cancelWith(failure);
        }
        s.memory = std::move(transfer);
    }
    MemoryTransfer& m = *s.memory;
    const boxconvert::Geometry& g = s.page.geometry;
    const int32_t bits = m.chain.bits();
    // Rows are rounded up to 4 octets, e.g. 24 bits × 1001 pixels = 24024 bits → (24055 / 8) / 4 ×
    // 4 = 3004 octets.
    const uint32_t bytesPerRow = static_cast<uint32_t>(
        (static_cast<uint64_t>(bits) * static_cast<uint64_t>(m.chain.output().width) + 31) / 8 / 4 * 4);
    uint32_t length = 0;
    PfMemory locked = 0;
    uint8_t* buffer = bufferOf(data->Memory, length, locked);
    // A zero row size is refused as well, so the division below never divides by zero.
    if (buffer == nullptr || length < bytesPerRow || bytesPerRow == 0) {
        // The application's mistake: nothing was delivered, the image stays where it was.
        if (locked != 0)
            pfGlobalUnlock(locked);
        --s.memoryCalls;
        return fail(TWCC_BADVALUE);
    }
    const int32_t height = g.height;
    // Whole rows only, capped at what remains: e.g. 32768 octets of 216-octet rows give 151 rows
    // per strip.
    const uint32_t rows = std::min<uint32_t>(static_cast<uint32_t>(height - m.nextRow), length / bytesPerRow);
    bool padded = false;
    const size_t lineBytes = static_cast<size_t>(m.chain.lineBytes());
    for (uint32_t i = 0; i < rows; ++i) {
        uint8_t* out = buffer + static_cast<size_t>(i) * bytesPerRow;
        readRow(m.chain, out, padded);
        // The octets past the chain's line up to the row size are zeroed, so padding never carries
        // old buffer contents.
        std::memset(out + lineBytes, 0, bytesPerRow - std::min<size_t>(lineBytes, bytesPerRow));
    }
    if (locked != 0)
        pfGlobalUnlock(locked);
    data->Compression = TWCP_NONE;
    data->BytesPerRow = bytesPerRow;
    data->Columns = static_cast<TW_UINT32>(m.chain.output().width);
    data->Rows = rows;
    data->XOffset = 0;
    data->YOffset = static_cast<TW_UINT32>(m.nextRow);
    data->BytesWritten = rows * bytesPerRow;
    m.nextRow += static_cast<int32_t>(rows);
    // More rows remain: the state goes back to 600 and the application calls again with the next
    // offset.
    if (m.nextRow < height) {
        s.state = kTransferReady;
        return TWRC_SUCCESS;
    }
    // The last strip closes the chain and resets the call counter before the end of the page is
    // checked.
    const int32_t closed = m.chain.close();
    s.memory.reset();
    s.memoryCalls = 0;
    int32_t p = closed == boxconvert::kOk ? problemAfterTransfer(padded) : driverResultOf(closed);
    if (p != SCN_OK) {
        xferErrorProc(p);
        s.state = kTransferring;
        return cancelWith(p);
    }
    s.transferred = true;
    s.state = kTransferReady;
    return TWRC_XFERDONE;
}

// ----- file transfer ---------------------------------------------------------------------------

namespace
{

// Copies or converts the held page into the target; a driver result.
int32_t fileXferChangeOrCopy(const std::string& target, bool& padded)
{
    const Source& s = source();
    const HeldPage& held = s.page;
    const int32_t dataFormat = held.page.info.dataFormat;
    // The page file is copied unchanged only when its format matches the set-up, no inversion is
    // asked for and the resolution needs no switch; anything else is converted.
    const bool sameKind = (dataFormat == boxconvert::kTiff && s.fileFormat == TWFF_TIFF) ||
                          (dataFormat == boxconvert::kJpeg && s.fileFormat == TWFF_JFIF) ||
                          (dataFormat == boxconvert::kDib && s.fileFormat == TWFF_BMP);
    const bool sameResolution = held.geometry.sourceX == held.geometry.sourceY || s.resolutionSwitch == 0;
    if (sameKind && s.inversion == 0 && sameResolution) {
        // A return of 1 means success; otherwise the platform's last error picks the driver
        // result.
        if (pfCopyFile(held.page.info.fileName, target.c_str(), 0) == 1)
            return SCN_OK;
        const uint32_t e = pfGetLastError();
        return e == PF_ERROR_NOT_ENOUGH_MEMORY ? SCN_E_MEMORY
               : e == PF_ERROR_DISK_FULL       ? SCN_E_DISK
                                               : SCN_E_OTHER;
    }
    using boxconvert::detail::Writer;
    // Any set-up format other than BMP and JFIF is written as TIFF.
    const Writer writer = s.fileFormat == TWFF_BMP    ? Writer::Dib
                          : s.fileFormat == TWFF_JFIF ? Writer::Jpeg
                                                      : Writer::TiffFx;
    ReaderChain chain;
    int32_t r = openChain(chain, false);
    if (r == boxconvert::kOk)
        r = boxconvert::detail::writePage(chain, held.page, held.geometry, conversionSettings(), writer,
                                          boxconvert::kKeep, target.c_str(), padded);
    return driverResultOf(r);
}

} // namespace

uint16_t imageFileXferMsg(uint16_t msg)
{
    Source& s = source();
    if (msg != MSG_GET)
        return fail(TWCC_BADPROTOCOL);
    if (s.state != kTransferReady)
        return outOfSequence();
    // After a driver failure the transfer is not attempted: the state drops to 500 and the call is
    // cancelled.
    if (s.lastDriverResult != 0) {
        s.state = kEnabled;
        return TWRC_CANCEL;
    }
    s.state = kTransferring;
    if (const uint16_t r = slmBmp(); r != TWRC_SUCCESS) {
        slmFree();
        s.lastDriverResult = 0;
        s.state = kTransferReady;
        return r;
    }
    if (!readingMultiPagePossible())
        return cancelWith(SCN_E_PAGE_FORMAT);
    // An unset or unwritable target falls back to the default name for the format; if that cannot
    // be written either, the transfer fails as a disk error.
    std::string target = s.fileSetUp ? s.fileName : std::string();
    if (!opensForWriting(target)) {
        target = defaultFileName(s.fileFormat);
        if (!opensForWriting(target)) {
            xferErrorProc(SCN_E_DISK);
            return cancelWith(SCN_E_DISK);
        }
    }
    bool padded = false;
    int32_t r = fileXferChangeOrCopy(target, padded);
    if (r == SCN_OK)
        r = problemAfterTransfer(padded);
    if (r != SCN_OK) {
        // A failed or rejected copy or conversion deletes the target, so no partial file is left
        // behind.
        pfDeleteFile(target.c_str());
        xferErrorProc(r);
        return cancelWith(r);
    }
    s.transferred = true;
    s.state = kTransferReady;
    return TWRC_XFERDONE;
}

} // namespace scansource
