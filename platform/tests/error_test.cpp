// The last-error value and the errno translation table.
#include "fixture.hpp"

#include "platform/error.h"

#include <cerrno>
#include <thread>

namespace pftest
{
namespace
{

// Each errno in the table must translate to the number beside it; EACCES and EPERM both give 5,
// and an errno of 0 gives 0.
TEST(ErrorTest, ErrnoValuesTranslateToWindowsNumbers)
{
    const std::pair<int, uint32_t> cases[] = {
        {ENOMEM, 8},
        {ENOSPC, 112},
        {ENOENT, 2},
        {EACCES, 5},
        {EPERM, 5},
        {EEXIST, 80},
        {EADDRINUSE, 10048},
        {ECONNREFUSED, 10061},
        {ETIMEDOUT, 10060},
        {ENETUNREACH, 10051},
        {EHOSTUNREACH, 10065},
        {EINTR, 10004},
        {0, 0},
        {EDOM, 31},
    };
    for (auto [err, code] : cases)
        EXPECT_EQ(pfErrorFromErrno(err), code) << err;
}

TEST(ErrorTest, LastErrorBelongsToTheThread)
{
    // ENOSPC gives 112 by the table above; the thread starts with 0 and its own setting of 5 stays
    // on that thread.
    pfSetLastErrorFromErrno(ENOSPC);
    std::thread([] {
        EXPECT_EQ(pfGetLastError(), 0u);
        pfSetLastError(5);
    }).join();
    EXPECT_EQ(pfGetLastError(), 112u);
}

} // namespace
} // namespace pftest
