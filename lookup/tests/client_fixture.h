// Fixture of the network tests that talk to the lookup service through the client library.
#pragma once

#include <gtest/gtest.h>

#include <lookupclient.h>
#include <msgcodec.h>
#include <msgtypes.h>
#include <platform/messages.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "harness.h"

namespace slmtest
{

// Everything the receive callback got, by session.
struct Received {
    std::mutex m;
    std::condition_variable cv;
    std::map<uint32_t, std::vector<uint8_t>> data;
    std::map<uint32_t, int> blocks;

    static Received& instance()
    {
        static Received r;
        return r;
    }
    static int32_t onData(uint32_t session, const uint8_t* bytes, uint32_t length)
    {
        Received& r = instance();
        std::lock_guard l(r.m);
        r.data[session].insert(r.data[session].end(), bytes, bytes + length);
        ++r.blocks[session];
        r.cv.notify_all();
        return 1;
    }
    // Waits until the session received at least size octets.
    bool waitFor(uint32_t session, size_t size, std::chrono::seconds limit)
    {
        std::unique_lock l(m);
        return cv.wait_for(l, limit, [&] { return data[session].size() >= size; });
    }
    void clear()
    {
        std::lock_guard l(m);
        data.clear();
        blocks.clear();
    }
};

// The driver's query: a service description with one mailbox unit (type 11000) and no attributes.
struct MailboxQuery {
    AsnArena arena{};
    AsnList units{}, noAttributes{};
    MsgFuDescription unit{};
    MsgServiceDescription description{};
    MailboxQuery()
    {
        arena.size = 4096;
        asn_alloc(&arena);
        unit.fuType = 11000;
        unit.attributes = &noAttributes;
        addl_buf(&units, &unit, &arena);
        description.fuDescriptions = &units;
    }
    ~MailboxQuery() { asn_free(&arena); }
};

class ClientTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        writeSettings("[LocalBroadCast]\nTimeout=1\n");
        service_ = startService();
        ASSERT_EQ(SlmdInit(), 0);
        Received::instance().clear();
        window_ = pfCreateWindow("TEVCNDRV", "lookup test", windowProc, nullptr, PF_WINDOW_REGISTERED);
        slmGetLastError();
    }
    void TearDown() override
    {
        SlmdTerminate();
        if (window_)
            pfDestroyWindow(window_);
        for (auto& p : peers_)
            p.stop();
        peers_.clear();
        service_.stop();
    }
    static intptr_t windowProc(PfWindow, uint32_t, uintptr_t, intptr_t) { return 0; }

    // Lookup errors posted as message 1124 so far, in order.
    std::vector<uintptr_t> postedErrors()
    {
        std::vector<uintptr_t> out;
        PfMessage msg;
        while (pfPeekMessage(&msg, window_, SLM_MSG_LOOKUP_ERROR, SLM_MSG_LOOKUP_ERROR, 1))
            out.push_back(msg.wParam);
        return out;
    }

    static std::vector<uint8_t> idOf(const std::string& address)
    {
        std::vector<uint8_t> id(SLM_ID_SIZE, 0);
        id[0] = SLM_KIND_IPV4;
        unsigned a, b, c, d;
        std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
        id[1] = static_cast<uint8_t>(a), id[2] = static_cast<uint8_t>(b), id[3] = static_cast<uint8_t>(c),
        id[4] = static_cast<uint8_t>(d);
        return id;
    }

    // Searches; kind SLM_KIND_RESEARCH discovers again.  The addresses found, in order.
    std::vector<std::string> search(uint8_t kind, int32_t* error = nullptr)
    {
        uint8_t scope[SLM_ID_SIZE] = {kind};
        MailboxQuery query;
        SlmIdList* list = slmSearchCapability(scope, &query.description, error);
        std::vector<std::string> out;
        if (list == nullptr)
            return {"(failed)"};
        for (uint32_t i = 0; i < list->count; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", list->ids[i][1], list->ids[i][2], list->ids[i][3],
                          list->ids[i][4]);
            out.push_back(text);
        }
        slmFreeSlmIdList(list);
        return out;
    }

    SlmOpenResult open(const std::string& address, const char* password)
    {
        auto id = idOf(address);
        SlmOpenParam param{1, password, 0, 0};
        return *slmOpenService(id.data(), 1, 1, 0, nullptr, &param, nullptr, Received::onData);
    }

    Child service_;
    std::vector<Child> peers_;
    PfWindow window_ = 0;
};

} // namespace slmtest
