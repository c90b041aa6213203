// Helpers of the raster library's tests.
#include "helpers.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace rstest
{

void RasterTest::SetUp()
{
    // mkdtemp replaces the trailing XXXXXX of the array in place with a unique suffix, so the
    // template must be a writable array, and on success the created folder's name is the array
    // itself.
    char tmpl[] = "/tmp/rasterio-test-XXXXXX";
    // An assertion failing in SetUp stops the fixture before dir_ is set, so no test body runs
    // without its private folder.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
}

void RasterTest::TearDown()
{
    // The error_code overload of remove_all does not throw; a folder that cannot be removed is
    // left behind without failing the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string samplesDir()
{
    const char* dir = std::getenv("PW_SAMPLES_DIR");
    return dir ? dir : "";
}

std::string sample(const std::string& name)
{
    // When PW_SAMPLES_DIR is unset, the result is "/" followed by the name, a path at the root.
    return samplesDir() + "/" + name;
}

Image readChain(RstObject* last)
{
    Image image;
    if (!last)
        return image;
    // begin fills params with the page's width, height and pixel format; these are copied into the
    // image only when begin succeeds.
    RstReadParams params{};
    int32_t result = last->begin(last, &params);
    if (result != RST_OK) {
        image.lastStatus = result;
        // The chain is ended even when begin fails, and the failing status is kept in lastStatus
        // with no lines.
        last->end(last);
        return image;
    }
    image.width = params.width;
    image.height = params.height;
    image.pixelFormat = params.pixelFormat;
    // Octets per line are bits per pixel (the upper 16 bits of the pixel format) times width,
    // rounded up: 13 pixels at 1 bit give (13 + 7) / 8 = 2 octets, and 6 pixels at 8 bits give 6.
    std::vector<uint8_t> line(((params.pixelFormat >> 16) * static_cast<size_t>(params.width) + 7) / 8);
    // Reads until process returns anything but RST_OK; that status (RST_END_OF_DATA or a failure)
    // goes into lastStatus, and lines read before a failure are kept.
    for (;;) {
        result = last->process(last, line.data(), static_cast<int32_t>(line.size()));
        if (result != RST_OK)
            break;
        image.lines.push_back(line);
    }
    image.lastStatus = result;
    last->end(last);
    return image;
}

Image readFile(const std::string& file)
{
    RstStream* stream = rstCreateFileStreamByName(file.c_str(), RST_MODE_READ);
    if (!stream)
        return {};
    // A null reader reaches readChain, which returns an empty image with lastStatus 0.
    Image image = readChain(rstInitReadRasterFX(stream, 0, 0, 0));
    rstCloseStream(stream);
    return image;
}

Image readCcitt(const std::string& file, int32_t width, int32_t height, int32_t compression)
{
    RstStream* stream = rstCreateFileStreamByName(file.c_str(), RST_MODE_READ);
    if (!stream)
        return {};
    Image image = readChain(rstInitReadCCITT(stream, width, height, 0, height, 0, 0, compression));
    rstCloseStream(stream);
    return image;
}

int32_t writeImage(RstObject* writer, RstStream* stream, RstWriteParams params, const Image& image,
                   int32_t* closeResult)
{
    // A null writer counts as RST_E_MEMORY, so no line is processed and no method is called on it.
    int32_t result = writer ? writer->begin(writer, &params) : RST_E_MEMORY;
    for (size_t i = 0; result == RST_OK && i < image.lines.size(); ++i) {
        // The line is copied so process gets a writable buffer and the caller's image stays
        // unchanged.
        auto line = image.lines[i];
        result = writer->process(writer, line.data(), static_cast<int32_t>(line.size()));
    }
    // end runs even after a failed begin or process, but its result is reported only when
    // everything before it succeeded, so the first failure wins.
    int32_t ended = writer ? writer->end(writer) : RST_E_MEMORY;
    if (result == RST_OK)
        result = ended;
    // The stream is closed here in every case, so callers must not close it again.
    int32_t closed = rstCloseStream(stream);
    if (closeResult)
        *closeResult = closed;
    return result;
}

std::string run(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int rc = pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool haveTool(const std::string& name)
{
    int status = 0;
    // command -v exits with 0 only when the name resolves to a command; its output is discarded.
    run("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

Image pattern(int32_t width, int32_t height, int32_t pixelFormat)
{
    Image image;
    image.width = width;
    image.height = height;
    image.pixelFormat = pixelFormat;
    const int bits = pixelFormat >> 16;
    // Same rounding as readChain: width 301 gives 38 octets at 1 bit and 903 at 24 bits.
    const size_t bytes = (static_cast<size_t>(bits) * width + 7) / 8;
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> line(bytes, 0);
        for (int x = 0; x < width; ++x) {
            if (bits == 1) {
                // Blocks and a diagonal, so runs of both colours and changes between lines.
                bool on = ((x / 7 + y / 5) % 3 == 0) || x == y;
                if (on)
                    line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            } else if (bits == 8) {
                // Values wrap modulo 256 through the cast.
                line[x] = static_cast<uint8_t>(x * 3 + y * 5);
            } else {
                // Any depth other than 1 or 8 is filled as three octets per pixel.
                line[x * 3] = static_cast<uint8_t>(x * 4);
                line[x * 3 + 1] = static_cast<uint8_t>(y * 4);
                line[x * 3 + 2] = static_cast<uint8_t>((x + y) * 2);
            }
        }
        image.lines.push_back(line);
    }
    return image;
}

} // namespace rstest
