// chain.h - inside the conversion module: owners of raster objects and streams, reader chains,
// line copy and the writers.  Not part of the module's interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "convert.h"

namespace boxconvert::detail
{

// Document kinds whose pages are normalised (received faxes and their like).
constexpr bool isNormalisedKind(int32_t docKind)
{
    return docKind == 2 || docKind == 3 || docKind == 6;
}

// A headerless page of a scan with the feeder's sub-scanning correction is clipped to its paper.
constexpr bool isClippedPage(const ScnPageInfo& info)
{
    return info.dataFormat == kHeaderless && info.docKind == 1 && info.feederCorrection == 1;
}

inline constexpr int32_t kUnknownHeight = 0x7FFFFFFF;
inline constexpr int32_t kMaxCountedLines = 16777214;
inline constexpr size_t kBlockSize = 8192;

// Error mappings of system errors (the platform layer's last error) and raster statuses.
int32_t openError(uint32_t lastError);   // a page file that cannot be opened: -4 or -1
int32_t createError(uint32_t lastError); // an output that cannot be created: -4, -7 or -2
int32_t writeError(uint32_t lastError);  // a write or close that failed: -4, -7 or -6
inline int32_t readerStatus(int32_t status)
{
    return status == RST_E_MEMORY ? kNoMemory : kBadData;
}
int32_t writerStatus(int32_t status); // -1 -> -4, an I/O failure -> writeError, else -6

struct StreamCloser {
    void operator()(RstStream* stream) const { rstCloseStream(stream); }
};
using StreamPtr = std::unique_ptr<RstStream, StreamCloser>;
struct InfoFree {
    void operator()(RstImageInfo* info) const { rstFreeImageInfoFX(info); }
};
using InfoPtr = std::unique_ptr<RstImageInfo, InfoFree>;

int32_t openStream(const char* fileName, StreamPtr& stream);   // mode 1; kOk, -4 or -1
int32_t createStream(const char* fileName, StreamPtr& stream); // mode 2; kOk, -4, -7 or -2
int32_t closeStream(StreamPtr& stream);                        // kOk or writeError
// The image information of an open stream (TIFF, DIB or JPEG); kOk, -4, or the probe's failure.
int32_t readImageInfo(RstStream* stream, InfoPtr& info);
// Opens a file page and reads its image information.
int32_t openWithInfo(const char* fileName, StreamPtr& stream, InfoPtr& info);

// Owns a raster object: a writer, or the last stage of a chain (ending it releases the chain).
class RasterObject
{
  public:
    RasterObject() = default;
    explicit RasterObject(RstObject* object) : object_(object) {}
    RasterObject(const RasterObject&) = delete;
    RasterObject& operator=(const RasterObject&) = delete;
    ~RasterObject() { end(); }

    RstObject* get() const { return object_; }
    // Takes a new object; a non-null object created on top of the held one owns it from now on.
    void replace(RstObject* object) { object_ = object; }
    int32_t status() const { return object_ == nullptr ? RST_E_MEMORY : object_->status; }
    // Ends the object (releasing what it owns); returns the raw result, 1 when nothing is held.
    int32_t end();

  private:
    RstObject* object_ = nullptr;
};

// A reader chain on one page file: reader, colour-space stage, clipping and scaling stages.
class ReaderChain
{
  public:
    // Builds the chain for the page as its geometry describes it (stages for a known height only
    // when `stages` is set: line counting reads the page as stored).  Does not begin it.
    int32_t open(const Page& page, const Geometry& geometry, bool stages = true);
    // Adds a stage such as rstInitCvtColorSpace on top of the chain.
    int32_t addColourSpace(int32_t colourSpace);
    // Adds a stage on top that delivers bi-level lines with every bit flipped (a negative image);
    // lines of other depths pass unchanged.
    int32_t addInversion();
    // Begins the last stage; output() then holds the output size and pixel format.
    int32_t begin();
    // Reads one line into `line` (lineBytes() octets): the raster status (1, 202 or a failure).
    int32_t read(uint8_t* line) { return last_.get()->process(last_.get(), line, lineBytes()); }
    // Ends the chain, closes the stream and frees the information: the first failure or kOk.
    int32_t close();

    const RstReadParams& output() const { return output_; }
    int32_t bits() const { return output_.pixelFormat >> 16; }
    int32_t lineBytes() const
    {
        return static_cast<int32_t>((static_cast<int64_t>(bits()) * output_.width + 7) / 8);
    }
    // The file's information record (file pages; null for headerless ones).  After open it carries
    // the size and resolution of the chain's output.
    const RstImageInfo* info() const { return info_.get(); }
    int32_t fileBits() const { return info_ ? info_->pixelFormat >> 16 : 1; }

  private:
    int32_t addStage(RstObject* stage);

    StreamPtr stream_;
    InfoPtr info_;
    RasterObject last_;
    RstReadParams output_{};
};

// Copies every line of the chain's output into the writer, filling lines with white once the page
// data ends or breaks off (`padded` then becomes true).  Closes nothing.
int32_t copyLines(ReaderChain& chain, RstObject* writer, int32_t height, int32_t polarity, bool jpegColour,
                  bool& padded);

// The compression of a bi-level page written by the TIFF-FX file writer: the target's for MH, MR
// and MMR, otherwise one derived from the page as stored.
int32_t bilevelTiffFlag(const Page& page, const Geometry& geometry, int32_t target);

// Output formats of writePage.
enum class Writer { TiffFx, Dib, Jpeg, Ccitt };

// Writes the page through its reader chain (already open, not begun) into a new file `output` with
// the writer of `format`: line copy, then writer, chain and streams closed.  `target` is the module
// compression for TIFF-FX and CCITT output (127 keep).  Returns a module result.
int32_t writePage(ReaderChain& chain, const Page& page, const Geometry& geometry, const Settings& settings,
                  Writer format, int32_t target, const char* output, bool& padded);

// A temporary file "_QV....tmp" in the folder of `near`, deleted with its owner.
class TempFile
{
  public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();
    int32_t create(const char* near); // kOk, or createError
    const char* name() const { return name_.c_str(); }

  private:
    std::string name_;
};

} // namespace boxconvert::detail
