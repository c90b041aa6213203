// fixture.h - the data source's code loaded into the test program in a private sandbox, beside the
// scripted stand-in driver and the recording Data Source Manager stand-in.
#pragma once

#include <gtest/gtest.h>
#include <platform/memory.h>
#include <platform/profile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "selection.h"
#include "source.h"
#include "standin.h"

extern "C" TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                              TW_MEMREF data);

namespace twaintest
{

const std::string& sandbox();

// A page of a sample document, copied into the sandbox, with the page information the driver
// hands back for it.
ScnPageInfo samplePage(const std::string& document, int page);

// A scanner entry at 10.77.0.<octet>.
inline ScnRequest scanner(uint8_t octet)
{
    ScnRequest e{};
    std::snprintf(e.displayName, sizeof e.displayName, "scanner %u", octet);
    std::snprintf(e.productName, sizeof e.productName, "MFP");
    e.slmId[0] = 5;
    e.slmId[1] = 10, e.slmId[2] = 77, e.slmId[3] = 0, e.slmId[4] = octet;
    e.serviceHandle = 7;
    e.deviceType = 1;
    e.clientLibSupported = 1;
    return e;
}

inline ScnDocInfo document(int32_t id, int32_t pages, const char* name = "")
{
    ScnDocInfo d{};
    d.DocId = id;
    d.TotalPage = pages;
    d.DocType = 1;
    std::snprintf(d.szComment, sizeof d.szComment, "%s", name);
    return d;
}

class SourceTest : public testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    standin::Script& script() { return *standinScript(); }

    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data)
    {
        return DS_Entry(&app_, dg, dat, msg, data);
    }
    // The condition code, read (and cleared) through DAT_STATUS.
    TW_UINT16 condition();
    int32_t state() const { return scansource::source().state; }

    // Drives the source through real calls into `state` (300 to 600) with one document of `pages`
    // pages whose page files come from the sample named `sample`; 700 is entered from 600 by hand,
    // as only a failed conversion leaves the source there.
    void enterState(int32_t state, int pages = 1, const char* sample = "fax-mh-standard");
    void open();
    void enable();
    // Feeds MSG_PROCESSEVENT until the dialog's queued commands are done.
    void pumpEvents();

    // Notices the manager stand-in recorded ("MSG_XFERREADY", ...), oldest first.
    std::vector<std::string> notices();

    // Capability helpers: the answer's container type and its bytes.
    struct Container {
        TW_UINT16 rc = 0;
        TW_UINT16 conType = 0;
        std::vector<uint8_t> bytes;
    };
    Container capability(TW_UINT16 msg, TW_UINT16 cap);
    TW_UINT16 setOneValue(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 value);
    std::string capFile(const char* section, const char* key);

    TW_IDENTITY app_{};
    TW_IDENTITY identity_{};
};

} // namespace twaintest
