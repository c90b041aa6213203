// The per-pixel loops over 24-bit lines, each built twice (baseline and AVX2) from one body and
// picked once per process by what the processor offers.
#include "pixels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace rst
{
namespace
{

inline uint8_t atMost255(int v)
{
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// The bodies.  They are inlined into a baseline and an AVX2 function below; plain indexed loops
// without aliasing are what the vectoriser turns into wide loads and shuffles.
inline void swapBody(const uint8_t* __restrict in, uint8_t* __restrict out, size_t width)
{
    for (size_t x = 0; x < width; ++x) {
        out[x * 3] = in[x * 3 + 2];
        out[x * 3 + 1] = in[x * 3 + 1];
        out[x * 3 + 2] = in[x * 3];
    }
}

// Integer JFIF conversion with 16 fraction bits, rounded; only Cb and Cr can reach 256 (pure blue,
// pure red) and are held at 255.  Y never leaves 0..255 and Cb, Cr never go below 1.
inline void jpegColourBody(const uint8_t* __restrict in, uint8_t* __restrict out, size_t width)
{
    for (size_t x = 0; x < width; ++x) {
        const int r = in[x * 3], g = in[x * 3 + 1], b = in[x * 3 + 2];
        out[x * 3] = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
        out[x * 3 + 1] = atMost255(((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16) + 128);
        out[x * 3 + 2] = atMost255(((32768 * r - 27439 * g - 5329 * b + 32768) >> 16) + 128);
    }
}

inline void greyBody(const uint8_t* __restrict in, uint8_t* __restrict out, size_t width)
{
    for (size_t x = 0; x < width; ++x)
        out[x] = static_cast<uint8_t>(
            (19595 * in[x * 3] + 38470 * in[x * 3 + 1] + 7471 * in[x * 3 + 2] + 32768) >> 16);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define RST_WIDE __attribute__((target("avx2")))
// Asked of the processor on first use rather than through the compiler's feature table, whose
// start-up code would run in every process that loads the library.
bool haveAvx2()
{
    static const bool have = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX))
            return false;
        uint32_t low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & 6) != 6) // the system saves the vector registers
            return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) != 0;
    }();
    return have;
}
#else
#define RST_WIDE
bool haveAvx2()
{
    return false;
}
#endif

RST_WIDE void swapWide(const uint8_t* in, uint8_t* out, size_t width)
{
    swapBody(in, out, width);
}
RST_WIDE void jpegColourWide(const uint8_t* in, uint8_t* out, size_t width)
{
    jpegColourBody(in, out, width);
}
RST_WIDE void greyWide(const uint8_t* in, uint8_t* out, size_t width)
{
    greyBody(in, out, width);
}

} // namespace

void swapTriples(const uint8_t* in, uint8_t* out, size_t width)
{
    if (haveAvx2())
        swapWide(in, out, width);
    else
        swapBody(in, out, width);
}

void rgbToJpegColour(const uint8_t* in, uint8_t* out, size_t width)
{
    if (haveAvx2())
        jpegColourWide(in, out, width);
    else
        jpegColourBody(in, out, width);
}

void rgbToGrey(const uint8_t* in, uint8_t* out, size_t width)
{
    if (haveAvx2())
        greyWide(in, out, width);
    else
        greyBody(in, out, width);
}

} // namespace rst
