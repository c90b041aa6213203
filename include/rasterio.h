/* rasterio.h - the C interface of the raster library (librasterio.so): streams, format probes,
 * readers, conversion stages and writers for TIFF, TIFF-FX, headerless CCITT, DIB and JPEG.
 *
 * Everything is streamed: a reader delivers one line per process call, a writer takes one line (or,
 * for the wrapper writer, one block of compressed strip data) per call; no object holds a whole page.
 *
 * Objects.  A creating call returns an object; null means out of memory.  A stage or writer object
 * begins with a 32-bit status: above 0 usable, -1 out of memory, other values failure (the creating
 * call may return an object whose status already says it failed; end or free it as usual).
 *
 *   begin(object, parameter block)  returns 1 on success.  For a reader chain, begin is called on
 *                                   its last stage with an RstReadParams that it fills (output
 *                                   width, height, pixel format, colour space); for a writer, with
 *                                   the writer's parameter block (RstWriteParams).
 *   process(object, buffer, count)  above 0 on success.  A reader stage fills one line of
 *                                   (bits * width + 7) / 8 octets and returns 1, or returns
 *                                   RST_END_OF_DATA when no line is left; a writer consumes one
 *                                   line (count: its octets), or for the wrapper writer a block of
 *                                   `count` octets of compressed strip data.
 *   end(object)                     above 0 on success; releases the object and, for a stage,
 *                                   every stage before it in the chain (the reader at the start).
 *
 * Failure statuses are RST_E_* values (negative).  A stream is closed with rstCloseStream, which
 * flushes and reports a write failure (disk full included); the platform layer's last error
 * (pfGetLastError) carries the system error of a failed stream or write (8 memory, 112 disk full).
 *
 * Pixel format = bits per pixel * 65536 + colour space.  Colour spaces: 8 RGB, 0x28 JPEG colour
 * (YCbCr, used by the JPEG writer), 0x48 grey or bi-level with zero black, 0x49 bi-level with zero
 * white.  Compression flags: 0x20 JPEG, 0x100 MMR (T.6), 0x4000 and 0x8000 MH (T.4 one-dimensional;
 * 0x4000 byte-aligned lines), 0x10000 MR (T.4 two-dimensional); 0x10 (another compression) is
 * passed through unchanged; 0 none. */
#ifndef RASTERIO_H
#define RASTERIO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(RASTERIO_BUILD)
#define RASTERIO_API __attribute__((visibility("default")))
#else
#define RASTERIO_API
#endif

/* ===================================================================================== *
 * Constants                                                                             *
 * ===================================================================================== */

enum {
    RST_OK = 1,
    RST_END_OF_DATA = 202,  /* a reader has no line (or strip data) left */
    RST_END_OF_STRIP = 203, /* the stored-strip reader has delivered the whole current strip */

    RST_E_MEMORY = -1,        /* out of memory */
    RST_E_PARAMETER = -2,     /* a parameter block or argument is not usable */
    RST_E_FORMAT = -3,        /* data not in the expected format, or damaged */
    RST_E_UNSUPPORTED = -4,   /* a valid file that this library cannot handle (depth, compression) */
    RST_E_IO = -5,            /* the stream failed (read, write, seek); see pfGetLastError */
    RST_E_STATE = -6,         /* call out of order (process before begin, a second begin) */
    RST_E_LIMIT = -7,         /* the data asks for more than the library's limits allow */
    RST_E_OTHER_FORMAT = -12, /* information objects: the stream holds another format */
};

enum {
    RST_CS_RGB = 0x08,
    RST_CS_JPEG = 0x28,
    RST_CS_GRAY = 0x48,      /* zero is black; bi-level white lines are 0xFF octets */
    RST_CS_BILEVEL_W0 = 0x49 /* zero is white; white lines are 0x00 octets */
};

enum {
    RST_COMP_NONE = 0,
    RST_COMP_OTHER = 0x10,
    RST_COMP_JPEG = 0x20,
    RST_COMP_MMR = 0x100,
    RST_COMP_MH_ALIGNED = 0x4000,
    RST_COMP_MH = 0x8000,
    RST_COMP_MR = 0x10000,
};

enum {
    RST_MODE_READ = 1,
    RST_MODE_CREATE = 2, /* creates or truncates */
};

#define RST_PIXEL_FORMAT(bits, colourSpace) ((int32_t)(bits)*65536 + (int32_t)(colourSpace))
#define RST_PLANAR_CHUNKY_24 0x10200 /* the planar field of 24-bit writers: interleaved RGB */

/* Largest image side the readers accept, and the memory cap that libtiff and libjpeg get. */
#define RST_MAX_SIDE 65535
#define RST_MEMORY_LIMIT (64u * 1024u * 1024u)

/* ===================================================================================== *
 * Objects and parameter blocks                                                          *
 * ===================================================================================== */

typedef struct RstStream RstStream; /* opaque: a file opened for reading or created */

typedef struct RstObject RstObject;
struct RstObject {
    int32_t status; /* above 0 usable, -1 out of memory, other failure */
    int32_t (*begin)(RstObject* object, void* parameters);
    int32_t (*process)(RstObject* object, void* buffer, int32_t count);
    int32_t (*end)(RstObject* object);
};

/* What an image information object describes.  `size` is sizeof(RstImageInfo); `status` is 1 or a
 * failure (RST_E_OTHER_FORMAT when the stream holds another format).  The fields from `width` on
 * describe the first page (the page a reader will deliver). */
typedef struct RstImageInfo {
    int32_t size;
    int32_t status;
    int32_t pageCount;
    int32_t width;
    int32_t height;
    int32_t pixelFormat; /* bits * 65536 + colour space */
    int32_t xResolution; /* dots per inch, rounded */
    int32_t yResolution;
    int32_t compression; /* RST_COMP_* flag of the stored data */
    int32_t stripCount;
    int32_t rowsPerStrip;
    int32_t planar; /* RST_PLANAR_CHUNKY_24 for interleaved 24-bit data, else 0 */
} RstImageInfo;

/* Filled by begin on the last stage of a reader chain. */
typedef struct RstReadParams {
    int32_t width;
    int32_t height; /* 0x7FFFFFFF when the reader does not know it */
    int32_t pixelFormat;
    int32_t colourSpace;
} RstReadParams;

typedef struct RstTiffFxOptions {
    int32_t stripsPerPage;   /* 1: one strip per page */
    int32_t rowsPerStrip;    /* the page's height for one strip per page */
    int32_t pageIndex;       /* from 0 */
    int32_t pageCount;       /* pages of the document */
    int32_t morePagesFollow; /* wrapper writer: 1 while later pages follow */
    char software[128];      /* the software tag: product name and version */
} RstTiffFxOptions;

/* The parameter block of every writer; unnamed fields are 0. */
typedef struct RstWriteParams {
    int32_t width;
    int32_t height;
    int32_t pixelFormat;
    int32_t planar;      /* RST_PLANAR_CHUNKY_24 for 24-bit data, else 0 */
    int32_t xResolution; /* dots per inch */
    int32_t yResolution;
    int32_t compression;  /* RST_COMP_* of the output (TIFF-FX, CCITT writers, wrapper) */
    int32_t compression2; /* CCITT 2D writer: 0x10000 */
    int32_t quality;      /* JPEG writer: quality level 1..100 (the system uses 1, 8, 14) */
    uint8_t jpegFlags[6]; /* JPEG writer: six octets of 1 */
    uint8_t reserved[2];
    RstTiffFxOptions* tiff; /* TIFF-FX writers: options from rstDefaultFormatOptTIFFFX */
} RstWriteParams;

/* ===================================================================================== *
 * Streams and information                                                               *
 * ===================================================================================== */

/* Opens (mode 1) or creates (mode 2) a file stream; null on failure with the system error in the
 * platform layer's last error. */
RASTERIO_API RstStream* rstCreateFileStreamByName(const char* fileName, int32_t mode);
/* Closes the stream (flushing a created one); above 0 on success, RST_E_IO when a write or the
 * flush failed.  Null is accepted and succeeds. */
RASTERIO_API int32_t rstCloseStream(RstStream* stream);

/* Probes: an information object whose status is 1 when the stream holds that format (the fields
 * describe it), RST_E_OTHER_FORMAT when it holds another; null when out of memory.  The stream is
 * rewound before and after.  Free with rstFreeImageInfoFX. */
RASTERIO_API RstImageInfo* rstGetTIFFInfo(RstStream* stream);
RASTERIO_API RstImageInfo* rstGetDIBInfo(RstStream* stream);
RASTERIO_API RstImageInfo* rstGetJPEGInfo(RstStream* stream);
/* The information of a TIFF, TIFF-FX, DIB or JPEG stream (whichever it holds). */
RASTERIO_API RstImageInfo* rstGetImageInfoFX(RstStream* stream);
RASTERIO_API void rstFreeImageInfoFX(RstImageInfo* info);

/* ===================================================================================== *
 * Readers                                                                               *
 * ===================================================================================== */

/* A reader of the first page of a TIFF, TIFF-FX, DIB or JPEG stream, `height` lines (the file's
 * height; fewer lines when the file has fewer).  Delivers lines in the file's pixel format. */
RASTERIO_API RstObject* rstInitReadRasterFX(RstStream* stream, int32_t unused1, int32_t unused2,
                                            int32_t height);
/* A reader of headerless CCITT data (MH, MR or MMR by `compression`), `width` pixels wide and
 * `height` lines (0x7FFFFFFF when unknown: the reader delivers lines until the data ends).  Output
 * colour space 0x49 (zero white). */
RASTERIO_API RstObject* rstInitReadCCITT(RstStream* stream, int32_t width, int32_t height, int32_t unused1,
                                         int32_t height2, int32_t unused2, int32_t unused3,
                                         int32_t compression);
/* Reads the strips of a TIFF's first page as stored: process delivers the compressed octets of the
 * current strip in blocks (count: the buffer's size; returns the octets delivered, never crossing
 * a strip's end, and never exactly 202 or 203 octets: such a block comes as 201 octets and the
 * rest), then RST_END_OF_STRIP once after each strip, and RST_END_OF_DATA after the last.
 * `asStored` must be 1.  begin fills an RstReadParams; compression, strip count and rows per strip
 * are in the stream's RstImageInfo.  A block is never RST_END_OF_DATA or RST_END_OF_STRIP octets
 * long (a strip's remainder of 202 or 203 octets comes as two blocks), so that a count is never
 * taken for an end mark. */
RASTERIO_API RstObject* rstInitReadTIFFFXWrapper(RstStream* stream, int32_t asStored);

/* ===================================================================================== *
 * Conversion stages (each takes the stage before it; end releases the chain)            *
 * ===================================================================================== */

/* Converts to colour space 0x08, 0x28, 0x48 or 0x49 (bi-level polarity, grey, RGB, JPEG colour). */
RASTERIO_API RstObject* rstInitCvtColorSpace(RstObject* stage, int32_t colourSpace);
/* Keeps `width` pixels from `leftEdge` of each line. */
RASTERIO_API RstObject* rstInitClipWidth(RstObject* stage, int32_t leftEdge, int32_t width);
/* Scales lines to `width` pixels / the image to `height` lines (nearest neighbour: output pixel or
 * line i takes source i * source size / new size). */
RASTERIO_API RstObject* rstInitCvtWidth(RstObject* stage, int32_t width, int32_t unused);
RASTERIO_API RstObject* rstInitCvtHeight(RstObject* stage, int32_t height, int32_t unused);
/* Swaps 24-bit RGB lines into BGR order. */
RASTERIO_API RstObject* rstInitCvtOrderToBGR(RstObject* stage);

/* ===================================================================================== *
 * Writers                                                                               *
 * ===================================================================================== */

/* Headerless CCITT writers: MH (T.4 1D), MR (T.4 2D, k = `kFactor`), MMR (T.6). */
RASTERIO_API RstObject* rstInitWriteG31D(RstStream* stream, int32_t unused1, int32_t unused2);
RASTERIO_API RstObject* rstInitWriteG32D(RstStream* stream, int32_t unused1, int32_t unused2,
                                         int32_t kFactor);
RASTERIO_API RstObject* rstInitWriteG4(RstStream* stream, int32_t unused);
/* A TIFF-FX file writer (one page of lines, compressed as the parameter block says), and the
 * wrapper writer of a multi-page document that takes each page's compressed strip data as is.
 * The wrapper's begin is called once per page with that page's parameter block (rowsPerStrip of
 * its options gives the strip layout); process(writer, data, count) appends octets to the current
 * strip and process(writer, NULL, 0) ends the strip (the page's last strip ends with the next
 * begin or with end); end closes the document.  `unused1` is -1, `unused2` 0. */
RASTERIO_API RstObject* rstInitWriteTIFFFX(RstStream* stream, int32_t unused1, int32_t unused2);
RASTERIO_API RstObject* rstInitWriteTIFFFXWrapper(RstStream* stream, int32_t unused1, int32_t unused2);
RASTERIO_API void rstDefaultFormatOptTIFFFX(RstTiffFxOptions* options);
/* A DIB (bitmap file) writer of 1, 8 or 24 bits, and a baseline JPEG writer of 8 or 24 bits. */
RASTERIO_API RstObject* rstInitWriteDIB(RstStream* stream);
RASTERIO_API RstObject* rstInitWriteJPEG(RstStream* stream);

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(RstImageInfo) == 12 * 4);
#endif
#endif
