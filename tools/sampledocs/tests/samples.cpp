// Shared helpers of the sample document tests.
#include "samples.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace sampledocs::test
{

namespace
{

std::vector<std::string> g_messages;

void collect(const char* module, const char* fmt, va_list ap)
{
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    g_messages.push_back(std::string(module ? module : "") + ": " + buf);
}

} // namespace

std::filesystem::path samplesDir()
{
    const char* dir = std::getenv("PW_SAMPLES_DIR");
    if (dir == nullptr || *dir == '\0')
        throw std::runtime_error("PW_SAMPLES_DIR is not set");
    return dir;
}

const Manifest& builtManifest()
{
    static const Manifest m = [] {
        std::ifstream in(samplesDir() / kManifestFileName);
        if (!in)
            throw std::runtime_error("no manifest in " + samplesDir().string());
        return readManifest(in);
    }();
    return m;
}

const DocumentSpec& specOf(const DocumentRecord& doc)
{
    for (const auto& s : sampleSet())
        if (s.name == doc.name)
            return s;
    throw std::runtime_error("manifest document not in the sample set: " + doc.name);
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TiffMessages::TiffMessages()
{
    g_messages.clear();
    TIFFSetErrorHandler(collect);
    TIFFSetWarningHandler(collect);
}

TiffMessages::~TiffMessages()
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
}

std::vector<std::string> TiffMessages::take()
{
    return std::exchange(g_messages, {});
}

long long differingPixels(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height || a.kind != b.kind || a.bits.size() != b.bits.size())
        return -1;
    long long n = 0;
    for (int y = 0; y < a.height; ++y) {
        const auto ra = a.row(y), rb = b.row(y);
        if (std::equal(ra.begin(), ra.end(), rb.begin()))
            continue;
        for (int x = 0; x < a.width; ++x) {
            switch (a.kind) {
            case PixelKind::Bilevel:
                n += ((ra[x / 8] ^ rb[x / 8]) >> (7 - x % 8)) & 1;
                break;
            case PixelKind::Grey:
                n += ra[x] != rb[x];
                break;
            case PixelKind::Rgb:
                n += !std::equal(&ra[x * 3], &ra[x * 3 + 3], &rb[x * 3]);
                break;
            }
        }
    }
    return n;
}

} // namespace sampledocs::test
