// Access to the generated sample documents for the tests: the folder, its manifest, the
// sample-set row of each document, and a collector of libtiff's complaints.
#pragma once

#include "generate.h"
#include "manifest.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sampledocs::test
{

// The folder the build generated (environment PW_SAMPLES_DIR).
std::filesystem::path samplesDir();

// Its manifest, read once.
const Manifest& builtManifest();

// The sample-set row of a manifest document.
const DocumentSpec& specOf(const DocumentRecord& doc);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);

// While alive, libtiff's errors and warnings are collected instead of printed.
class TiffMessages
{
  public:
    TiffMessages();
    ~TiffMessages();
    TiffMessages(const TiffMessages&) = delete;
    TiffMessages& operator=(const TiffMessages&) = delete;
    std::vector<std::string> take();
};

// Number of pixels that differ between two images of the same size and kind (bi-level pixels are
// bits); -1 when size or kind differ.
long long differingPixels(const Image& a, const Image& b);

} // namespace sampledocs::test
