// Thread message queues: posting, sending across threads, timers, quit, filters and pumps.
#include "fixture.hpp"

#include "platform/error.h"
#include "platform/messages.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace pftest
{
namespace
{

// Collects what recordingProc sees. Each message is stored with its wParam at the same index, so
// the two vectors stay in step. thread holds the id of the thread that made the most recent call,
// which lets tests check where the procedure ran.
struct Record {
    std::vector<uint32_t> messages;
    std::vector<uintptr_t> wParams;
    uint32_t thread = 0;
};

// Finds its Record through the window's user data. A window made with nullptr user data is simply
// not recorded. Only PF_WM_USER + 7 gets a real result, lParam doubled (21 gives 42, 5 gives 10),
// so send tests can check that the value comes back. Every other message, PF_WM_CREATE included,
// returns 0, and that 0 lets creation go ahead, unlike the -1 in CreateRefusedByProcedureFails.
intptr_t recordingProc(PfWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    auto* record = static_cast<Record*>(pfGetWindowUserData(window));
    if (record != nullptr) {
        record->messages.push_back(message);
        record->wParams.push_back(wParam);
        record->thread = pfGetCurrentThreadId();
    }
    return message == PF_WM_USER + 7 ? lParam * 2 : 0;
}

class MessagesTest : public PlatformTest
{
  protected:
    // Destroys the window that makeWindow made if the test left it alive. A test that destroys it
    // itself must set window_ to 0 first, or the handle would be destroyed twice.
    void TearDown() override
    {
        if (window_ != 0)
            pfDestroyWindow(window_);
        PlatformTest::TearDown();
    }
    // Passes &record as user data, so recordingProc records into this fixture. Only one window per
    // test is tracked in window_ for the tear-down.
    PfWindow makeWindow()
    {
        window_ = pfCreateWindow("TestClass", "Test", recordingProc, &record, 0);
        return window_;
    }
    Record record; // outlives the window, which the tear-down destroys
    PfWindow window_ = 0;
};

// This window is not stored in window_, so the test destroys it itself and the tear-down leaves it
// alone.
TEST_F(MessagesTest, CreateDeliversCreateAndDestroyDeliversDestroy)
{
    // The user data is set before PF_WM_CREATE arrives, so the procedure sees it.
    PfWindow window = pfCreateWindow("C", "T", recordingProc, &record, 0);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(pfIsWindow(window), 1);
    // Exactly one entry right after pfCreateWindow returns shows that PF_WM_CREATE is delivered
    // during the call, not queued for later.
    EXPECT_EQ(record.messages, std::vector<uint32_t>{PF_WM_CREATE});
    EXPECT_EQ(pfDestroyWindow(window), 1);
    EXPECT_EQ(record.messages.back(), static_cast<uint32_t>(PF_WM_DESTROY));
    EXPECT_EQ(pfIsWindow(window), 0);
    // Once a window is gone, a second destroy and any post to its old handle both fail with 0.
    EXPECT_EQ(pfDestroyWindow(window), 0);
    EXPECT_EQ(pfPostMessage(window, PF_WM_USER, 0, 0), 0);
}

TEST_F(MessagesTest, CreateRefusedByProcedureFails)
{
    // The lambda has no captures, so it converts to the plain function pointer that pfCreateWindow
    // takes.
    auto refuse = [](PfWindow, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        return message == PF_WM_CREATE ? -1 : 0;
    };
    // Returning -1 from PF_WM_CREATE makes creation fail with a 0 handle.
    EXPECT_EQ(pfCreateWindow("C", "T", refuse, nullptr, 0), 0u);
}

TEST_F(MessagesTest, MessagePostedFromAnotherThreadIsTakenAndDispatchedOnTheOwner)
{
    PfWindow window = makeWindow();
    // The poster is joined before pfGetMessage is called, so the message is already queued and the
    // get does not block.
    std::thread([&] { EXPECT_EQ(pfPostMessage(window, PF_WM_USER + 1, 11, 22), 1); }).join();
    PfMessage msg{};
    // Zero window and a 0..0 range take any message for this thread.
    ASSERT_EQ(pfGetMessage(&msg, 0, 0, 0), 1);
    EXPECT_EQ(msg.window, window);
    EXPECT_EQ(msg.message, static_cast<uint32_t>(PF_WM_USER + 1));
    EXPECT_EQ(msg.wParam, 11u);
    EXPECT_EQ(msg.lParam, 22);
    // Dispatching on this thread calls recordingProc here, which the check on record.thread
    // confirms.
    pfDispatchMessage(&msg);
    EXPECT_EQ(record.messages.back(), static_cast<uint32_t>(PF_WM_USER + 1));
    EXPECT_EQ(record.thread, pfGetCurrentThreadId());
}

TEST_F(MessagesTest, GetMessageWaitsForAPostFromAnotherThread)
{
    PfWindow window = makeWindow();
    // The poster does not post until set_value runs, just before the get. So the post lands either
    // before pfGetMessage or while it waits, and in both cases the get must return it.
    std::promise<void> started;
    std::thread poster([&] {
        started.get_future().wait();
        pfPostMessage(window, PF_WM_USER + 2, 0, 0);
    });
    started.set_value();
    PfMessage msg{};
    ASSERT_EQ(pfGetMessage(&msg, 0, 0, 0), 1);
    EXPECT_EQ(msg.message, static_cast<uint32_t>(PF_WM_USER + 2));
    poster.join();
}

TEST_F(MessagesTest, SendAcrossThreadsRunsOnTheOwnerAndReturnsTheResult)
{
    PfWindow window = makeWindow();
    // Written by the sender thread and read by the loop below, so it is atomic.
    std::atomic<bool> finished{false};
    std::thread sender([&] {
        EXPECT_EQ(pfSendMessage(window, PF_WM_USER + 7, 0, 21), 42);
        finished = true;
        pfPostMessage(window, PF_WM_USER + 3, 0, 0); // wakes the loop below
    });
    PfMessage msg{};
    // The owner has to keep taking and dispatching messages for the cross-thread send to be
    // handled. Once the send returns, the wake-up post ensures the blocked pfGetMessage comes back
    // so the flag is checked again.
    while (!finished) {
        ASSERT_EQ(pfGetMessage(&msg, 0, 0, 0), 1);
        pfDispatchMessage(&msg);
    }
    sender.join();
    EXPECT_EQ(record.thread, pfGetCurrentThreadId());
    // Index 0 is PF_WM_CREATE from makeWindow, so index 1 is the first message after creation. The
    // wake-up post may follow it, which is why back() is not used.
    EXPECT_EQ(record.messages[1], static_cast<uint32_t>(PF_WM_USER + 7));
    // On the owner thread itself a send is a direct call.
    EXPECT_EQ(pfSendMessage(window, PF_WM_USER + 7, 0, 5), 10);
}

// A procedure that sends back to the thread that is waiting for it: the waiting sender
// handles that message inside its own send instead of both threads waiting forever.
TEST_F(MessagesTest, SendBackToAWaitingSenderDoesNotDeadlock)
{
    // Static so the captureless lambda in the other thread's procedure can read it. A function
    // pointer cannot carry captures.
    static PfWindow mainWindow = 0;
    mainWindow = pfCreateWindow(
        "Main", "",
        [](PfWindow, uint32_t m, uintptr_t, intptr_t l) -> intptr_t {
            return m == PF_WM_USER + 1 ? l + 1 : 0;
        },
        nullptr, 0);
    ASSERT_NE(mainWindow, 0u);
    std::promise<PfWindow> created;
    std::thread other([&] {
        PfWindow w = pfCreateWindow(
            "Other", "",
            [](PfWindow, uint32_t m, uintptr_t, intptr_t l) -> intptr_t {
                // The test thread is blocked in pfSendMessage at the point this runs. With lParam
                // 4, mainWindow's procedure returns 5, and 5 * 10 gives the 50 expected below.
                if (m == PF_WM_USER + 2)
                    return pfSendMessage(mainWindow, PF_WM_USER + 1, 0, l) * 10;
                // The quit posted here makes pfGetMessage return 0, which ends the other thread's
                // loop.
                if (m == PF_WM_CLOSE)
                    pfPostQuitMessage(0);
                return 0;
            },
            nullptr, 0);
        // The handle is published only after the window exists, so the main thread never sends to
        // a window that is not there yet.
        created.set_value(w);
        PfMessage msg{};
        while (pfGetMessage(&msg, 0, 0, 0) > 0)
            pfDispatchMessage(&msg);
        pfDestroyWindow(w);
    });
    PfWindow otherWindow = created.get_future().get();
    // The 50 can only come back if the main thread handles PF_WM_USER + 1 while it is still inside
    // this send.
    EXPECT_EQ(pfSendMessage(otherWindow, PF_WM_USER + 2, 0, 4), 50);
    pfPostMessage(otherWindow, PF_WM_CLOSE, 0, 0);
    other.join();
    pfDestroyWindow(mainWindow);
}

TEST_F(MessagesTest, SenderIsReleasedWhenTheWindowGoes)
{
    PfWindow window = makeWindow();
    // Signals only that the sender thread has started; the send itself may not be queued yet.
    std::promise<void> queued;
    std::thread sender([&] {
        queued.set_value();
        // The window is destroyed while this send is pending or before it starts, so the result is
        // 0.
        EXPECT_EQ(pfSendMessage(window, PF_WM_USER + 7, 0, 1), 0);
    });
    queued.get_future().wait();
    // The send may not be queued yet; destroying the window releases it either way,
    // because a send to a window that is gone fails at once.
    pfDestroyWindow(window);
    // Already destroyed, so the tear-down must not destroy it again.
    window_ = 0;
    sender.join();
}

TEST_F(MessagesTest, ThreadMessagesQuitAndRangeFilters)
{
    PfWindow window = makeWindow();
    // The sender thread posts to this thread's id, which is why it is read here on the owner.
    uint32_t self = pfGetCurrentThreadId();
    // All three posts are made and the thread is joined before the quit below. Queue order is
    // therefore the thread message (+10), then +20, then +30, then quit.
    std::thread([&] {
        pfPostThreadMessage(self, PF_WM_USER + 10, 1, 0);
        pfPostMessage(window, PF_WM_USER + 20, 2, 0);
        pfPostMessage(window, PF_WM_USER + 30, 3, 0);
    }).join();
    pfPostQuitMessage(7);

    PfMessage msg{};
    // A range picks out the later message first; a window filter skips thread messages.
    ASSERT_EQ(pfPeekMessage(&msg, 0, PF_WM_USER + 30, PF_WM_USER + 30, 1), 1);
    EXPECT_EQ(msg.wParam, 3u);
    // Remove flag 0 only looks, so the following call with 1 returns the same message.
    ASSERT_EQ(pfPeekMessage(&msg, window, 0, 0, 0), 1);
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_EQ(pfPeekMessage(&msg, window, 0, 0, 1), 1); // the same one, now removed
    EXPECT_EQ(msg.wParam, 2u);
    // The window now has nothing queued. The thread message is still there but has no window, so a
    // window filter does not match it.
    EXPECT_EQ(pfPeekMessage(&msg, window, 0, 0, 1), 0);
    ASSERT_EQ(pfGetMessage(&msg, 0, 0, 0), 1);
    EXPECT_EQ(msg.window, 0u);
    EXPECT_EQ(msg.message, static_cast<uint32_t>(PF_WM_USER + 10));
    // A message with no window has no procedure to run, so dispatch returns 0.
    EXPECT_EQ(pfDispatchMessage(&msg), 0);
    // Quit comes after the posted messages and only once.
    ASSERT_EQ(pfGetMessage(&msg, 0, 0, 0), 0);
    EXPECT_EQ(msg.message, static_cast<uint32_t>(PF_WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    // After quit has been taken, the queue is empty, and a zero-timeout wait reports nothing.
    EXPECT_EQ(pfPeekMessage(&msg, 0, 0, 0, 1), 0);
    EXPECT_EQ(pfWaitMessage(0), 0);
    // Posting to this thread id is expected to fail with 0.
    EXPECT_EQ(pfPostThreadMessage(0xFFFFFFF0u, PF_WM_USER, 0, 0), 0);
}

TEST_F(MessagesTest, TimerFiresRepeatedlyUntilKilled)
{
    PfWindow window = makeWindow();
    // pfSetTimer returns the timer id it was given, 5. The interval is 10 ms.
    ASSERT_EQ(pfSetTimer(window, 5, 10), 5u);
    PfMessage msg{};
    // Each pfGetMessage blocks until the next firing, so this takes three intervals in all.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(pfGetMessage(&msg, 0, 0, 0), 1);
        EXPECT_EQ(msg.message, static_cast<uint32_t>(PF_WM_TIMER));
        EXPECT_EQ(msg.wParam, 5u);
        pfDispatchMessage(&msg);
    }
    EXPECT_EQ(record.messages.back(), static_cast<uint32_t>(PF_WM_TIMER));
    EXPECT_EQ(pfKillTimer(window, 5), 1);
    // The timer is already gone, so a second kill returns 0.
    EXPECT_EQ(pfKillTimer(window, 5), 0);
    // 50 ms is five intervals; no PF_WM_TIMER may arrive once the timer is killed.
    EXPECT_EQ(pfWaitMessage(50), 0);
    // A timer is not queued message by message: however long it was not looked at, one message.
    pfSetTimer(window, 6, 10);
    // Returns 1 as soon as the 10 ms timer is due.
    EXPECT_EQ(pfWaitMessage(60000), 1);
    // One peek removes the timer message, and the next finds nothing although the timer is still
    // set.
    ASSERT_EQ(pfPeekMessage(&msg, 0, 0, 0, 1), 1);
    EXPECT_EQ(msg.wParam, 6u);
    EXPECT_EQ(pfPeekMessage(&msg, 0, 0, 0, 1), 0);
    // A handle that no window in this test has makes pfSetTimer return 0.
    EXPECT_EQ(pfSetTimer(0xFFFFu, 1, 10), 0u);
}

TEST_F(MessagesTest, DestroyDropsQueuedMessagesAndTimers)
{
    PfWindow window = makeWindow();
    pfPostMessage(window, PF_WM_USER, 0, 0);
    pfSetTimer(window, 1, 10);
    pfDestroyWindow(window);
    window_ = 0;
    PfMessage msg{};
    // 40 ms covers several 10 ms intervals, so nothing arriving shows that the timer went with the
    // window, as did the posted message.
    EXPECT_EQ(pfWaitMessage(40), 0);
    EXPECT_EQ(pfPeekMessage(&msg, 0, 0, 0, 1), 0);
}

TEST_F(MessagesTest, FiltersRunInOrderUntilOneConsumes)
{
    std::vector<int> calls;
    // One context per registration. id is recorded when the filter runs, and consume is what it
    // returns.
    struct Ctx {
        std::vector<int>* calls;
        int id;
        int consume;
    };
    // first passes the message on, second consumes it, and third would consume it too but must not
    // be reached.
    Ctx first{&calls, 1, 0}, second{&calls, 2, 1}, third{&calls, 3, 1};
    auto filter = [](const PfMessage*, void* context) -> int {
        auto* c = static_cast<Ctx*>(context);
        c->calls->push_back(c->id);
        return c->consume;
    };
    pfRegisterMessageFilter(filter, &first);
    pfRegisterMessageFilter(filter, &second);
    pfRegisterMessageFilter(filter, &third);
    PfMessage msg{};
    // A nonzero result means a filter consumed the message. calls shows that filters run in
    // registration order and stop at the first one that consumes.
    EXPECT_EQ(pfFilterMessage(&msg), 1);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    // Removal matches both the function and the context. Removing the same pair again finds
    // nothing and returns 0.
    EXPECT_EQ(pfUnregisterMessageFilter(filter, &second), 1);
    EXPECT_EQ(pfUnregisterMessageFilter(filter, &second), 0);
    calls.clear();
    EXPECT_EQ(pfFilterMessage(&msg), 1);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    pfUnregisterMessageFilter(filter, &first);
    pfUnregisterMessageFilter(filter, &third);
    // With no filters left, nothing consumes the message and the result is 0.
    EXPECT_EQ(pfFilterMessage(&msg), 0);
}

TEST_F(MessagesTest, PumpIsCalledWhileWaitingAndAPostEndsTheWait)
{
    PfWindow window = makeWindow();
    // calls counts pump calls. longest keeps the largest maxWaitMs the pump was handed, which
    // bounds how long a wait may stay away from the pump.
    struct PumpState {
        int calls = 0;
        uint32_t longest = 0;
        PfWindow window;
    } state{0, 0, window};
    // The pump posts on its third call, as another event loop's handler would.
    auto pump = [](void* context, uint32_t maxWaitMs) {
        auto* s = static_cast<PumpState*>(context);
        s->longest = std::max(s->longest, maxWaitMs);
        // Posting from inside the pump must end the pending pfGetMessage on the third call.
        if (++s->calls == 3)
            pfPostMessage(s->window, PF_WM_USER + 9, 0, 0);
    };
    pfSetThreadPump(pump, &state);
    PfMessage msg{};
    ASSERT_EQ(pfGetMessage(&msg, 0, 0, 0), 1);
    EXPECT_EQ(msg.message, static_cast<uint32_t>(PF_WM_USER + 9));
    EXPECT_EQ(state.calls, 3);
    // Each pump call is offered at most 20 ms, so a wait keeps returning to the pump.
    EXPECT_LE(state.longest, 20u);
    // Nothing is posted now, so the 30 ms wait ends with 0, but the pump still runs while it
    // waits.
    EXPECT_EQ(pfWaitMessage(30), 0);
    EXPECT_GT(state.calls, 3);
    // Clears the pump so later waits on this thread do not call it with a pointer to this test's
    // local state.
    pfSetThreadPump(nullptr, nullptr);
}

TEST_F(MessagesTest, PumpThatReturnsAtOnceIsNotSpun)
{
    int calls = 0;
    pfSetThreadPump([](void* context, uint32_t) { ++*static_cast<int*>(context); }, &calls);
    // 100 ms in slices of at most 20 ms: a handful of calls, not thousands.
    EXPECT_EQ(pfWaitMessage(100), 0);
    // The pump is called at least once while waiting, but no more than 10 times in the 100 ms.
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, 10);
    pfSetThreadPump(nullptr, nullptr);
}

TEST_F(MessagesTest, MessagesOfAnEndedThreadGoWithIt)
{
    // The window is created on a short-lived thread that owns it and ends at once.
    PfWindow window = 0;
    uint32_t thread = 0;
    std::thread([&] {
        window = pfCreateWindow("C", "T", recordingProc, &record, 0);
        thread = pfGetCurrentThreadId();
    }).join();
    // When its owner thread ends, the window is gone. Posting, sending and posting to the ended
    // thread's id all fail.
    EXPECT_EQ(pfIsWindow(window), 0);
    EXPECT_EQ(pfPostMessage(window, PF_WM_USER, 0, 0), 0);
    EXPECT_EQ(pfSendMessage(window, PF_WM_USER, 0, 0), 0);
    EXPECT_EQ(pfPostThreadMessage(thread, PF_WM_USER, 0, 0), 0);
}

} // namespace
} // namespace pftest
