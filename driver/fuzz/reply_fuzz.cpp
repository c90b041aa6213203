// Fuzz target: the replies of a scanner as the driver's reply handling meets them.  The first octet
// chooses the exchange in progress (page retrieval, document list, mailbox list, delete, session
// parameters); the rest is a sequence of replies, each a 16-bit length (big-endian) and its octets.
// Whatever they say, the handling must end or go on cleanly: no crash, no read outside a reply, no
// leak, and a mailbox file of whole records.
//
// The driver's outward calls are scripted: messages it sends are counted and dropped, so that the
// exchange runs in this process with the real codec and the real tag reader.
#include <lookupclient.h>
#include <msgcodec.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "driver.h"
#include "scripted_session.h"
#include "store.h"

namespace
{

using namespace scandrv;

int32_t sentMessages = 0;

int32_t scriptedTransfer(uint32_t, const uint8_t*, uint32_t)
{
    ++sentMessages;
    return 0;
}

struct Setup {
    std::string folder;
    Setup()
    {
        folder =
            (std::filesystem::temp_directory_path() / ("reply_fuzz." + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder);
        drivertest::scriptTransport(scriptedTransfer);
    }
    ~Setup()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

constexpr int32_t kReplyTypes[] = {11000, 11002, 11003, 11004, 202};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1)
        return 0;
    Driver& d = driver();
    std::snprintf(d.diskPath, sizeof d.diskPath, "%s", setup.folder.c_str());
    ScnRequest req = drivertest::scriptedRequest(7, 3, 1);
    drivertest::beginScriptedExchange(&req);
    addRequest(1, kReplyTypes[data[0] % std::size(kReplyTypes)], 1);

    size_t at = 1;
    while (at + 2 <= size && !d.replyHandled) {
        const size_t length = (size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        if (length > size - at)
            break;
        // The reply in a block of its own, so that a read beyond it is caught.
        auto* copy = static_cast<uint8_t*>(std::malloc(length ? length : 1));
        std::memcpy(copy, data + at, length);
        dispatchReply(copy, static_cast<uint32_t>(length));
        std::free(copy);
        at += length;
    }

    // Whatever was stored went in whole records (a torn file would be deleted and reported).
    std::vector<ScnDocInfo> records;
    if (store::readMailboxFile(store::boxFileName(d.diskPath, req), records) == SCN_E_OTHER)
        std::abort();
    std::error_code ec;
    ScnDiskDeleteDoc(&req, 1);
    for (const auto& e : std::filesystem::directory_iterator(setup.folder, ec))
        std::filesystem::remove(e.path(), ec);
    d.current = nullptr;
    return 0;
}
