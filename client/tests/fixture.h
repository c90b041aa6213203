// fixture.h - the client library initialised over the stand-in driver, in a private sandbox.
#pragma once

#include <boxclient.h>
#include <gtest/gtest.h>
#include <platform/memory.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "standin.h"

namespace boxtest
{

// The sandbox folder of this test process (set up by the test's main).
const std::string& sandbox();

// A scanner entry with the given last address octet.
inline ScnRequest scanner(uint8_t octet, const char* name, const char* product, int32_t supported = 1,
                          int32_t type = 1)
{
    ScnRequest e{};
    std::snprintf(e.displayName, sizeof e.displayName, "%s", name);
    std::snprintf(e.productName, sizeof e.productName, "%s", product);
    e.slmId[0] = 5;
    e.slmId[1] = 10, e.slmId[2] = 77, e.slmId[3] = 0, e.slmId[4] = octet;
    e.serviceHandle = 7;
    e.deviceType = type;
    e.clientLibSupported = supported;
    return e;
}

inline MbxDeviceId idOf(const ScnRequest& entry)
{
    MbxDeviceId id{};
    std::memcpy(id.bytes, entry.slmId, sizeof id.bytes);
    return id;
}

inline ScnDocInfo document(int32_t id, int32_t fixedPage = 1, int32_t deleted = 0)
{
    ScnDocInfo d{};
    d.DocId = id;
    d.TotalPage = 1;
    d.FixedPage = fixedPage;
    d.bDeleted = deleted;
    return d;
}

// The contents of a returned block as records; frees the block.
template <typename T> std::vector<T> take(PfMemory block, int32_t count)
{
    std::vector<T> items(static_cast<size_t>(count));
    if (block != 0) {
        EXPECT_EQ(pfGlobalSize(block), items.size() * sizeof(T));
        std::memcpy(items.data(), pfGlobalLock(block), items.size() * sizeof(T));
        pfGlobalUnlock(block);
        pfGlobalFree(block);
    }
    return items;
}

class Client : public testing::Test
{
  protected:
    void SetUp() override
    {
        *standinScript() = standin::Script{};
        ASSERT_EQ(MbxInitialize((sandbox() + "/store").c_str()), MBX_OK);
    }
    void TearDown() override { MbxEnd(); }

    standin::Script& script() { return *standinScript(); }
    int calls(const char* name) { return script().calls[name]; }
};

} // namespace boxtest
