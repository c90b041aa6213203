// Helpers of the raster library's tests: a private folder, whole pages read through reader
// chains and written through writers, and outside tools.
#pragma once

#include <rasterio.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace rstest
{

// A page as lines of octets.
struct Image {
    int32_t width = 0, height = 0, pixelFormat = 0;
    std::vector<std::vector<uint8_t>> lines;
    int32_t lastStatus = 0; // what the read that ended the page returned
};

// A private folder for the test's files, removed afterwards.
class RasterTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

// The sample folder (PW_SAMPLES_DIR); empty when unset.
std::string samplesDir();
std::string sample(const std::string& name);

// Reads every line of a chain whose last stage is `last` (begin, process until the end) and ends
// the chain.
Image readChain(RstObject* last);
// Reads a file page (TIFF, DIB, JPEG) or a headerless CCITT page.
Image readFile(const std::string& file);
Image readCcitt(const std::string& file, int32_t width, int32_t height, int32_t compression);

// Writes the image through `writer` (created on a stream of `file`) with the parameter block;
// returns the first failure or the result of end, and of closing the stream in `closeResult`.
int32_t writeImage(RstObject* writer, RstStream* stream, RstWriteParams params, const Image& image,
                   int32_t* closeResult = nullptr);

// Runs a shell command; its standard output, and its exit status in `status`.
std::string run(const std::string& command, int* status = nullptr);
bool haveTool(const std::string& name);

// A synthetic page: a pattern that changes along both axes (for 1, 8 or 24 bits).
Image pattern(int32_t width, int32_t height, int32_t pixelFormat);

} // namespace rstest
