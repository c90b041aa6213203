// Fuzz target of the raster library's readers: the input, as a file, goes through every probe and
// reader (TIFF, bitmap, JPEG, the stored-strip reader) and, after its first three octets, through
// the headerless CCITT reader with a compression, width and length chosen by those octets.  Every
// line is read; libtiff and libjpeg run with the library's memory caps.
#include <rasterio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// The folder for the input files: TMPDIR, else /tmp; one pair of files per process.
const std::string& scratch(const char* name)
{
    static std::string a, b;
    if (a.empty()) {
        const char* dir = std::getenv("TMPDIR");
        std::string base =
            std::string(dir && *dir ? dir : "/tmp") + "/rasterio_fuzz_" + std::to_string(getpid());
        a = base + ".in";
        b = base + ".ccitt";
        std::atexit([] {
            std::remove(scratch("in").c_str());
            std::remove(scratch("ccitt").c_str());
        });
    }
    return std::string(name) == "in" ? a : b;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Reads the lines of a chain, then ends it, and gives the octets of its lines.  A few octets can
// announce a page of 65535 x 65535 pixels that decodes cheaply line after line; such a page is
// read only as far as 64 MB of lines (of `sourceLine` octets when the chain's source has longer
// lines than its output), so that one input does not take minutes.
size_t drain(RstObject* last, size_t sourceLine = 0)
{
    if (!last)
        return 0;
    RstReadParams params{};
    size_t lineSize = 0;
    if (last->begin(last, &params) == RST_OK) {
        const int bits = params.pixelFormat >> 16;
        std::vector<uint8_t> line((static_cast<size_t>(bits) * static_cast<size_t>(params.width) + 7) / 8 +
                                  1);
        lineSize = line.size();
        const size_t cost = std::max(lineSize, sourceLine);
        size_t budget = size_t{64} << 20;
        while (budget >= cost &&
               last->process(last, line.data(), static_cast<int32_t>(line.size())) == RST_OK)
            budget -= cost;
    }
    last->end(last);
    return lineSize;
}

void probes(RstStream* stream)
{
    for (auto probe : {rstGetTIFFInfo, rstGetDIBInfo, rstGetJPEGInfo, rstGetImageInfoFX})
        rstFreeImageInfoFX(probe(stream));
}

void strips(RstStream* stream)
{
    RstObject* reader = rstInitReadTIFFFXWrapper(stream, 1);
    if (!reader)
        return;
    RstReadParams params{};
    if (reader->begin(reader, &params) == RST_OK) {
        uint8_t block[4096];
        for (int32_t n; (n = reader->process(reader, block, sizeof block)) > 0 && n != RST_END_OF_DATA;) {
        }
    }
    reader->end(reader);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!writeFile(scratch("in"), data, size))
        return 0;
    if (RstStream* stream = rstCreateFileStreamByName(scratch("in").c_str(), RST_MODE_READ)) {
        probes(stream);
        const size_t line = drain(rstInitReadRasterFX(stream, 0, 0, 0));
        // The same page through stages: the colour space of the other kind of output and a scale.
        drain(rstInitCvtWidth(rstInitCvtColorSpace(rstInitReadRasterFX(stream, 0, 0, 0), RST_CS_RGB), 37, 0),
              line * 3);
        strips(stream);
        rstCloseStream(stream);
    }
    if (size < 3 || !writeFile(scratch("ccitt"), data + 3, size - 3))
        return 0;
    static const int32_t kCompressions[] = {RST_COMP_MH, RST_COMP_MH_ALIGNED, RST_COMP_MR, RST_COMP_MMR};
    static const int32_t kWidths[] = {1728, 2432, 64, 8, 13, 3456, 1, 7296};
    const int32_t compression = kCompressions[data[0] % 4];
    const int32_t width = kWidths[data[1] % 8];
    const int32_t height = data[2] & 0x80 ? 0x7FFFFFFF : 1 + (data[2] & 0x7F) * 8;
    if (RstStream* stream = rstCreateFileStreamByName(scratch("ccitt").c_str(), RST_MODE_READ)) {
        drain(rstInitReadCCITT(stream, width, height, 0, height, 0, 0, compression));
        rstCloseStream(stream);
    }
    return 0;
}
