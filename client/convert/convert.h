// convert.h - the page-conversion module: what lies between the page files that the driver's ScnRB
// leaves in the local document store and the image files a front end asks for.  Page geometry,
// resolution normalisation, paper-size clipping, reader chains, line copy with white padding, the
// writers, and the multi-page TIFF-FX document.  Built on the raster library (rasterio.h); compiled
// into the mailbox client library and, later, into the TWAIN data source.
//
// Results are the module's own codes (ConvertResult); mbxResultOf translates them for the Mbx API.
// Images are streamed: one line buffer for re-encoding, 8192-octet blocks for stored data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boxclient.h>
#include <rasterio.h>
#include <scandrv.h>

namespace boxconvert
{

// Module results.
enum ConvertResult : int32_t {
    kOk = 0,
    kOpenFailed = -1,   // the page file cannot be opened
    kCreateFailed = -2, // the output cannot be created
    kUnsupported = -3,  // unsupported combination
    kNoMemory = -4,     // out of memory
    kBadData = -5,      // bad image data
    kRasterFailed = -6, // raster library failure
    kDiskFull = -7,     // disk full
};

// Module compression codes: 0 none, 1 and 2 MH, 3 and 4 MR, 5 MMR, 6 JPEG, 127 keep.
inline constexpr int32_t kKeep = 127;
// A raster compression that matches no module code (another compression of a TIFF file).
inline constexpr int32_t kNoModuleCode = -100;

// Data formats of a page (ScnPageInfo::dataFormat).
inline constexpr int32_t kHeaderless = 1001, kTiff = 1011, kDib = 1012, kJpeg = 1018;

// The software tag text: product name and version joined by one blank.
inline constexpr const char* kProductName = "Paperwell";
inline constexpr const char* kProductVersion = "12.0";
std::string softwareText(); // "Paperwell 12.0"

// A page as the module works on it: the driver's page information and the polarity the module
// adds (1: bi-level data in colour space 0x49, white lines of zero octets; 0: 0x48 and 0xFF).
// pageGeometry sets the polarity from the data format (0 for DIB and JPEG pages, 1 otherwise).
struct Page {
    ScnPageInfo info{};
    int32_t polarity = 1;
};

// What the module needs from its caller's settings.
struct Settings {
    int32_t resolutionSwitch = 1;          // "ResolutionConversion" "Switch"
    int32_t jpegQuality = 8;               // option 32832
    std::string software = softwareText(); // software tag text: product name and version
};

// The geometry of a page: the 40-octet bitmap information header's values plus what the reader
// chain needs to reproduce it.
struct Geometry {
    int32_t width = 0, height = 0, bitsPerPixel = 0;
    int32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0, coloursUsed = 0;
    uint32_t imageSize = 0;
    int32_t reportedX = 0, reportedY = 0; // resolution to report (normalised)
    bool scale = false;
    int32_t leftMargin = 0, rightMargin = 0; // paper-size clipping
    // The page as stored, before clipping and scaling: its size, its resolution (a file's 204
    // across already taken as 203) and its compression as a module code.
    int32_t sourceWidth = 0, sourceHeight = 0;
    int32_t sourceX = 0, sourceY = 0;
    int32_t sourceCompression = 0;
    int32_t sourceFlag = 0; // the raster compression flag of the stored data
    bool clipped = false;   // paper-size clipping applies (headerless DocType 1, feeder flag 1)
};

// Translations (tables).
int32_t moduleFromMbxCompression(int32_t mbxCode); // 0->5, 1->4, 2->1, 3->0, 4->6, 10->127, else 127
int32_t rasterFlagOfModule(int32_t moduleCode);    // 1,2->0x8000  3,4->0x10000  5->0x100  else 0
int32_t
moduleOfRasterFlag(int32_t rasterFlag); // 0x20->6 0x100->5 0x4000,0x8000->1 0x10000->4 0x10->-100 else 0
int32_t mbxOfModuleCompression(int32_t moduleCode); // 0->3, 1,2->2, 3,4->1, 5->0, 6->4, else -1
int32_t mbxResultOf(int32_t moduleResult);          // 0->0 -7->2 -6,-2->18 -5,-1->17 -4->1 else 15

// Resolution normalisation and the scaled size.
struct Normalised {
    int32_t x, y;
    bool scale;
};
Normalised normaliseResolution(int32_t x, int32_t y, int32_t resolutionSwitch);
// The size of a page of resolution x by y once scaled to its normalised resolution (only for the
// resolutions whose normalisation says scale).
void scaledSize(int32_t x, int32_t y, int32_t& width, int32_t& height);
// Paper-size clipping: margins and the clipped height (tables A and B).  newHeight is height when
// no row matches; the clipped width is width - left - right.
void clipToPaper(int32_t deviceType, int32_t x, int32_t y, int32_t width, int32_t height, int32_t& left,
                 int32_t& right, int32_t& newHeight);

// Computes the page geometry.  Counts the lines of a headerless page of unknown height (and stores
// the count as the page's height); probes a file page and sets its data format and polarity.
int32_t pageGeometry(Page& page, const Settings& settings, Geometry& geometry);

// Turns the page into the error notice page at path, a TIFF file that stands in for an undecodable
// fax page; false when the path does not fit the page information's file name.
bool describeNoticePage(Page& page, const std::string& path);

// The file's depth (1, 8, 24) and its compression as a module code, for the target choice.
int32_t fileDepthAndCompression(const char* fileName, int32_t& bits, int32_t& moduleCode);

// A multi-page TIFF-FX document: the output stream with the wrapper writer, open across pages.
class TiffDocument
{
  public:
    TiffDocument();
    ~TiffDocument(); // ends the writer if still open (result ignored)
    TiffDocument(const TiffDocument&) = delete;
    TiffDocument& operator=(const TiffDocument&) = delete;

    int32_t create(const char* outputFile);
    // Appends one page with target compression `target` (module code; 127 keep).  `padded` becomes
    // true when lines had to be filled with white.  The page is converted on a copy: the caller's
    // record keeps the driver's values (a height of 0 stays 0).
    int32_t appendPage(const Page& page, int32_t target, const Settings& settings, bool& padded);
    int32_t finish(); // ends the writer and closes the stream; kOk when nothing failed
    bool open() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Options of the single-page conversion (MbxGetImgFile).
struct ImageOptions {
    int32_t formatBilevel = 10, formatGray = 10, formatColour = 10; // 32816, 32833, 32850
    int32_t tiffCompBilevel = 10;                                   // 32864
};

// Converts one page into `outputFile` (geometry, output format, image information, direct copy or
// reader chain into the writer).  Returns an Mbx result (direct copy errors 1, 2, 15; 71 for an
// unknown format; module failures translated); `info` receives the image information and `padded`
// whether white lines were filled in.  On failure the output may exist: the caller deletes it.
int32_t convertImage(Page& page, const Settings& settings, const ImageOptions& options,
                     const char* outputFile, MbxImageInfo& info, bool& padded);

} // namespace boxconvert
