// linecopy.cpp - the line copy under every re-encoding: one line buffer from the reader chain to
// the writer, with white lines in place of page data that ends or breaks off.
#include <new>
#include <vector>

#include "chain.h"

namespace boxconvert::detail
{
namespace
{

// A white line in the chain's colour space: zero octets for polarity 1, 0xFF for polarity 0, and
// for 24-bit output to JPEG (JPEG colour) the triple 0xFF 0x81 0x80 for every pixel.
void fillWhite(std::vector<uint8_t>& line, int32_t polarity, bool jpegColour)
{
    if (jpegColour) {
        static constexpr uint8_t kWhite[3] = {0xFF, 0x81, 0x80};
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = kWhite[i % 3];
        return;
    }
    std::fill(line.begin(), line.end(), polarity == 1 ? 0x00 : 0xFF);
}

} // namespace

int32_t copyLines(ReaderChain& chain, RstObject* writer, int32_t height, int32_t polarity, bool jpegColour,
                  bool& padded)
{
    std::vector<uint8_t> line;
    try {
        line.resize(static_cast<size_t>(chain.lineBytes()));
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    bool filling = false;
    for (int32_t row = 0; row < height; ++row) {
        if (!filling) {
            int32_t status = chain.read(line.data());
            if (status == RST_E_MEMORY)
                return kNoMemory;
            if (status != RST_OK) {
                // The page data ends early or is damaged: the rest of the page is white.
                filling = true;
                fillWhite(line, polarity, jpegColour);
            }
        }
        int32_t status = writer->process(writer, line.data(), static_cast<int32_t>(line.size()));
        if (status <= 0)
            return writerStatus(status);
    }
    if (filling)
        padded = true;
    return kOk;
}

} // namespace boxconvert::detail
