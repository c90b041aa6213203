// Fixture of the network tests that talk to the lookup service through the client library.
#pragma once

#include <gtest/gtest.h>

#include <lookupclient.h>
#include <lookupwire.hpp>
#include <mailboxquery.hpp>
#include <platform/messages.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "harness.h"

namespace slmtest
{

// Everything the receive and close callbacks got, by session.
struct Received {
    std::mutex m;
    std::condition_variable cv;
    std::map<uint32_t, std::vector<uint8_t>> data;
    std::map<uint32_t, int> blocks;
    std::map<uint32_t, std::vector<std::string>> events; // "data N" and "close R", in order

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
        r.events[session].push_back("data " + std::to_string(length));
        r.cv.notify_all();
        return 1;
    }
    static void onClose(uint32_t session, uint16_t reason)
    {
        Received& r = instance();
        std::lock_guard l(r.m);
        r.events[session].push_back("close " + std::to_string(reason));
        r.cv.notify_all();
    }
    // Waits until the session's close callback ran.
    bool waitClosed(uint32_t session, std::chrono::milliseconds limit)
    {
        std::unique_lock l(m);
        return cv.wait_for(l, limit, [&] {
            for (const auto& e : events[session])
                if (e.rfind("close", 0) == 0)
                    return true;
            return false;
        });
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
        events.clear();
    }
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

    static slmwire::SlmId idOf(const std::string& address) { return *slmwire::SlmId::ofText(address); }

    // Searches; kind SLM_KIND_RESEARCH discovers again.  The addresses found, in order.
    std::vector<std::string> search(uint8_t kind, int32_t* error = nullptr)
    {
        const auto scope = slmwire::SlmId::ofKind(static_cast<slmwire::SlmId::Kind>(kind));
        slmwire::MailboxQuery query;
        SlmIdList* list = slmSearchCapability(scope.data(), query.record(), error);
        std::vector<std::string> out;
        if (list == nullptr)
            return {"(failed)"};
        for (uint32_t i = 0; i < list->count; ++i)
            out.push_back(slmwire::SlmId::fromOctets(list->ids[i]).addressText());
        slmFreeSlmIdList(list);
        return out;
    }

    SlmOpenResult open(const std::string& address, const char* password, SlmCloseSvcProc onClose = nullptr)
    {
        auto id = idOf(address);
        SlmOpenParam param{1, password, 0, 0};
        return *slmOpenService(id.data(), 1, 1, 0, nullptr, &param, onClose, Received::onData);
    }

    Child service_;
    std::vector<Child> peers_;
    PfWindow window_ = 0;
};

} // namespace slmtest
