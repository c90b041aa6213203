// Fuzz target: decodes arbitrary octets as every message number (the first octet picks the number),
// retries with a larger arena after exhaustion, and checks that what decodes re-encodes into something
// that decodes again.
#include "msgcodec.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

// Decodes with an arena that starts small and grows, as the scanner driver does.
int32_t decodeGrowing(int32_t number, const uint8_t* data, size_t size, std::vector<uint8_t>& memory,
                      void** result)
{
    AsnInput input{0, 0, data, static_cast<uint32_t>(size)};
    AsnStatus status{};
    for (size_t arenaSize = 64;; arenaSize += 2560) {
        memory.assign(arenaSize, 0xA5);
        AsnArena arena{memory.data(), memory.data(), static_cast<uint32_t>(memory.size())};
        *result = nullptr;
        decode(result, &input, &arena, number, &status);
        if (status.severity != ASN_SEVERITY_ERROR || status.code != ASN_ERR_ARENA)
            return status.severity;
        if (arenaSize > 64 + 64 * size + 4096)
            std::abort(); // the arena a decode needs is bounded by its input
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int32_t number = data[0] % ASN_MESSAGE_COUNT;
    // A copy of exactly the remaining octets, so that a read past the end is caught.
    std::vector<uint8_t> input(data + 1, data + size);
    std::vector<uint8_t> arena;
    void* value = nullptr;
    if (decodeGrowing(number, input.data(), input.size(), arena, &value) == ASN_SEVERITY_ERROR ||
        value == nullptr)
        return 0;
    AsnOutput out{};
    if (!encode(value, &out, number))
        std::abort();
    std::vector<uint8_t> again;
    void* second = nullptr;
    const int32_t severity = decodeGrowing(number, out.data, out.written, again, &second);
    slmFreeBuffer(out.data);
    if (severity == ASN_SEVERITY_ERROR)
        std::abort();
    return 0;
}
