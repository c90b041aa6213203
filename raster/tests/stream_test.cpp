// Streams: opening errors, and a full disk reported by the writers and at close.
#include "helpers.h"

#include <platform/error.h>

#include <fstream>

namespace rstest
{
namespace
{

class StreamTest : public RasterTest
{
};

TEST_F(StreamTest, MissingFileAndFolderFailWithTheSystemError)
{
    // The last error is cleared so the codes checked below come from these calls.
    pfSetLastError(0);
    EXPECT_EQ(rstCreateFileStreamByName(path("missing.tif").c_str(), RST_MODE_READ), nullptr);
    EXPECT_EQ(pfGetLastError(), PF_ERROR_FILE_NOT_FOUND);
    // A missing folder in a created path reports the same error as a missing file.
    EXPECT_EQ(rstCreateFileStreamByName(path("no/such/folder.tif").c_str(), RST_MODE_CREATE), nullptr);
    EXPECT_EQ(pfGetLastError(), PF_ERROR_FILE_NOT_FOUND);
    // Opening a folder for reading must fail; its error code is not checked.
    EXPECT_EQ(rstCreateFileStreamByName(dir_.c_str(), RST_MODE_READ), nullptr);
    // Closing a null stream is accepted and reports RST_OK.
    EXPECT_EQ(rstCloseStream(nullptr), RST_OK);
}

TEST_F(StreamTest, CreatedStreamReplacesTheFile)
{
    std::ofstream(path("old.bmp")) << "a longer text than the new file";
    RstStream* stream = rstCreateFileStreamByName(path("old.bmp").c_str(), RST_MODE_CREATE);
    ASSERT_NE(stream, nullptr);
    RstWriteParams params{};
    params.width = 8;
    params.height = 1;
    params.pixelFormat = RST_PIXEL_FORMAT(8, RST_CS_GRAY);
    ASSERT_EQ(writeImage(rstInitWriteDIB(stream), stream, params, pattern(8, 1, params.pixelFormat)), RST_OK);
    // If the old, longer content were kept past the new data, the file would be larger than the
    // writer's output and this size would not match.
    EXPECT_EQ(std::filesystem::file_size(path("old.bmp")), 14u + 40u + 1024u + 8u);
}

// Every writer on a full disk: the failure is RST_E_IO (from a write, from end or at the latest
// from closing the stream) with the disk-full error, and closing never reports success.
TEST_F(StreamTest, FullDiskIsReportedByEveryWriter)
{
    struct Case {
        const char* name;
        RstObject* (*create)(RstStream*);
        int32_t pixelFormat, compression;
    };
    const Case cases[] = {
        {"dib", [](RstStream* s) { return rstInitWriteDIB(s); }, RST_PIXEL_FORMAT(24, RST_CS_RGB), 0},
        {"jpeg", [](RstStream* s) { return rstInitWriteJPEG(s); }, RST_PIXEL_FORMAT(8, RST_CS_GRAY), 0},
        {"tiff", [](RstStream* s) { return rstInitWriteTIFFFX(s, -1, 0); },
         RST_PIXEL_FORMAT(1, RST_CS_BILEVEL_W0), RST_COMP_MMR},
        {"g3", [](RstStream* s) { return rstInitWriteG31D(s, 0, 0); }, RST_PIXEL_FORMAT(1, RST_CS_BILEVEL_W0),
         RST_COMP_MH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening /dev/full succeeds on Linux, but every write to it fails with "no space left on
        // device".
        RstStream* stream = rstCreateFileStreamByName("/dev/full", RST_MODE_CREATE);
        ASSERT_NE(stream, nullptr);
        RstTiffFxOptions options;
        rstDefaultFormatOptTIFFFX(&options);
        RstWriteParams params{};
        params.width = 1728;
        params.height = 400;
        params.pixelFormat = c.pixelFormat;
        params.compression = c.compression;
        params.xResolution = params.yResolution = 200;
        params.tiff = &options;
        // The last error is cleared so the disk-full code must come from this writer or its
        // stream.
        pfSetLastError(0);
        int32_t closed = 0;
        int32_t result =
            writeImage(c.create(stream), stream, params, pattern(1728, 400, c.pixelFormat), &closed);
        EXPECT_EQ(result, RST_E_IO);
        EXPECT_EQ(closed, RST_E_IO);
        EXPECT_EQ(pfGetLastError(), PF_ERROR_DISK_FULL);
    }
}

} // namespace
} // namespace rstest
