// Named objects across processes: events, mutexes, semaphores, shared memory, lifetime, names.
#include "fixture.hpp"

#include "platform/error.h"
#include "platform/handle.hpp"
#include "platform/objects.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pftest
{
namespace
{

// Adds no members; it gives the object tests their own suite name on top of PlatformTest.
class ObjectsTest : public PlatformTest
{
};

TEST_F(ObjectsTest, ManualResetEventWakesWaiterInAnotherProcessAndStaysSet)
{
    std::string name = objectName("Manual");
    // Arguments are name, manual reset 1, initially set 0 and no existed output.
    PfHandle event = pfCreateEvent(name.c_str(), 1, 0, nullptr);
    ASSERT_NE(event, nullptr);
    // Each peer opens the event and prints "open" before it waits. Reading both lines shows that
    // both have opened it before the event is set.
    Peer first({"event-wait", name, "60000"});
    Peer second({"event-wait", name, "60000"});
    ASSERT_EQ(first.readLine(), "open");
    ASSERT_EQ(second.readLine(), "open");
    // event-set prints nothing when it succeeds, so any output means it failed.
    ASSERT_EQ(runPeer({"event-set", name}), "");
    // Both waiters report the same wait result, 0, so a single set released both.
    EXPECT_EQ(first.readLine(), "0");
    EXPECT_EQ(second.readLine(), "0");
    EXPECT_EQ(pfWaitForObject(event, 0), PF_WAIT_OBJECT_0); // still set
    ASSERT_EQ(pfResetEvent(event), 1);
    // After the reset, a zero-timeout wait times out again.
    EXPECT_EQ(pfWaitForObject(event, 0), PF_WAIT_TIMEOUT);
    pfCloseHandle(event);
}

TEST_F(ObjectsTest, AutoResetEventReleasesOneWaiterPerSet)
{
    std::string name = objectName("Auto");
    // Manual reset 0 makes this an auto-reset event.
    PfHandle event = pfCreateEvent(name.c_str(), 0, 0, nullptr);
    ASSERT_NE(event, nullptr);
    Peer waiter({"event-wait", name, "60000"});
    ASSERT_EQ(waiter.readLine(), "open");
    ASSERT_EQ(pfSetEvent(event), 1);
    EXPECT_EQ(waiter.readLine(), "0");
    // The waiter exits with 0 after printing its result.
    EXPECT_EQ(waiter.wait(), 0);
    // The waiter took the signal: nothing is left for us.
    EXPECT_EQ(pfWaitForObject(event, 0), PF_WAIT_TIMEOUT);
    // With no waiter, the set stays until the first zero-timeout wait takes it, and the second
    // wait finds nothing.
    pfSetEvent(event);
    EXPECT_EQ(pfWaitForObject(event, 0), PF_WAIT_OBJECT_0);
    EXPECT_EQ(pfWaitForObject(event, 0), PF_WAIT_TIMEOUT);
    pfCloseHandle(event);
}

TEST_F(ObjectsTest, WaitTimesOutOnUnsignalledEvent)
{
    // An unnamed event cannot be opened by another process; only this handle reaches it.
    PfHandle event = pfCreateEvent(nullptr, 1, 0, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(pfWaitForObject(event, 30), PF_WAIT_TIMEOUT);
    std::string name = objectName("Timeout");
    PfHandle named = pfCreateEvent(name.c_str(), 0, 0, nullptr);
    // The peer opens the named event, waits 50 ms and prints its timeout result. The event is
    // never set, so the output is fixed.
    EXPECT_EQ(runPeer({"event-wait", name, "50"}), "open\n258\n");
    pfCloseHandle(named);
    pfCloseHandle(event);
}

TEST_F(ObjectsTest, SharedMemoryWrittenByOneProcessIsReadByAnotherWithItsSize)
{
    std::string name = objectName("Area");
    // The writer creates a 384-byte area, copies the text into it and says "ready". It then keeps
    // the area open until its standard input ends, so the area exists while the reader below runs.
    Peer writer({"shm-write", name, "384", "hello from the writer"});
    ASSERT_EQ(writer.readLine(), "ready");
    // shm-read prints the area's size, a space, then its contents up to the first zero byte.
    EXPECT_EQ(runPeer({"shm-read", name}), "384 hello from the writer\n");

    // Created again with another size: it existed, so its size is kept.
    int existed = 0;
    // Asks for 4 bytes under a name that already exists.
    PfHandle area = pfCreateSharedMemory(name.c_str(), 4, &existed);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(existed, 1);
    // Creating an existing object succeeds but still sets the last error.
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_ALREADY_EXISTS));
    EXPECT_EQ(pfSharedMemorySize(area), 384u);
    char* view = static_cast<char*>(pfMapSharedMemory(area));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view, "hello from the writer");
    EXPECT_EQ(pfUnmapSharedMemory(view), 1);
    // The view was already unmapped, so a second unmap fails with 0.
    EXPECT_EQ(pfUnmapSharedMemory(view), 0);
    pfCloseHandle(area);
}

TEST_F(ObjectsTest, NewSharedMemoryIsZeroFilled)
{
    // 10000 bytes is not a whole number of pages; every byte up to the requested size is checked.
    PfHandle area = pfCreateSharedMemory(objectName("Zero").c_str(), 10000, nullptr);
    ASSERT_NE(area, nullptr);
    auto* view = static_cast<unsigned char*>(pfMapSharedMemory(area));
    ASSERT_NE(view, nullptr);
    for (size_t i = 0; i < 10000; ++i)
        ASSERT_EQ(view[i], 0) << i;
    pfUnmapSharedMemory(view);
    pfCloseHandle(area);
}

// The object goes with its last holder, however that holder ends.
TEST_F(ObjectsTest, ObjectDisappearsWithItsLastHolder)
{
    // exited ends the holder by closing its input, so it returns from main without closing its
    // handle. killed ends the holder with a kill.
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "exited");
        std::string name = objectName(killed ? "Killed" : "Exited");
        Peer holder({"hold", "event", name});
        // "ready 0" means the holder created the event rather than finding one.
        ASSERT_EQ(holder.readLine(), "ready 0");
        PfHandle seen = pfOpenEvent(name.c_str());
        ASSERT_NE(seen, nullptr);
        // Closing our own handle right away leaves the peer as the only holder.
        pfCloseHandle(seen);
        if (killed) {
            holder.kill();
        } else {
            holder.closeInput();
        }
        holder.wait();
        // Once the holder is gone, the name is free. Opening it fails with FILE_NOT_FOUND, and a
        // new create reports that nothing existed and clears the last error.
        EXPECT_EQ(pfOpenEvent(name.c_str()), nullptr);
        EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_FILE_NOT_FOUND));
        int existed = 1;
        PfHandle fresh = pfCreateEvent(name.c_str(), 1, 0, &existed);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(existed, 0);
        EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_SUCCESS));
        pfCloseHandle(fresh);
    }
}

TEST_F(ObjectsTest, ClosingTheLastHandleOfTheProcessRemovesTheObject)
{
    std::string name = objectName("Closed");
    // Initial count 0, maximum 1.
    PfHandle a = pfCreateSemaphore(name.c_str(), 0, 1, nullptr);
    PfHandle b = pfOpenSemaphore(name.c_str());
    ASSERT_NE(b, nullptr);
    pfCloseHandle(a);
    PfHandle c = pfOpenSemaphore(name.c_str());
    // a is closed, but b keeps the object alive, so c can still open it.
    EXPECT_NE(c, nullptr); // b still holds it
    pfCloseHandle(b);
    pfCloseHandle(c);
    // With a, b and c all closed, the name no longer resolves.
    EXPECT_EQ(pfOpenSemaphore(name.c_str()), nullptr);
    // c is already closed, so closing it again fails, as does closing a null handle.
    EXPECT_EQ(pfCloseHandle(c), 0);
    EXPECT_EQ(pfCloseHandle(nullptr), 0);
}

TEST_F(ObjectsTest, MutexOfKilledOwnerIsAbandonedToTheNextWaiter)
{
    std::string name = objectName("Abandoned");
    // The peer creates the mutex already owned and keeps it until it is killed.
    Peer owner({"hold", "mutex-owned", name});
    ASSERT_EQ(owner.readLine(), "ready 0");
    PfHandle mutex = pfOpenMutex(name.c_str());
    ASSERT_NE(mutex, nullptr);
    // The peer owns it, so a short wait here times out.
    EXPECT_EQ(pfWaitForObject(mutex, 20), PF_WAIT_TIMEOUT);
    owner.kill();
    owner.wait();
    // The owner died holding the mutex. The next waiter gets it with an abandoned result and
    // becomes the owner.
    EXPECT_EQ(pfWaitForObject(mutex, 60000), PF_WAIT_ABANDONED);
    // Ours now, and usable as any other mutex.
    EXPECT_EQ(pfReleaseMutex(mutex), 1);
    EXPECT_EQ(pfWaitForObject(mutex, 0), PF_WAIT_OBJECT_0);
    EXPECT_EQ(pfReleaseMutex(mutex), 1);
    pfCloseHandle(mutex);
}

TEST_F(ObjectsTest, MutexOfEndedThreadIsAbandoned)
{
    PfHandle mutex = pfCreateMutex(objectName("Thread").c_str(), 0, nullptr);
    ASSERT_NE(mutex, nullptr);
    // The thread takes the unowned mutex and ends without releasing it.
    std::thread([&] { EXPECT_EQ(pfWaitForObject(mutex, 0), PF_WAIT_OBJECT_0); }).join();
    // The thread that ended still owned it, so the main thread's wait reports it as abandoned.
    EXPECT_EQ(pfWaitForObject(mutex, 60000), PF_WAIT_ABANDONED);
    pfReleaseMutex(mutex);
    pfCloseHandle(mutex);
}

TEST_F(ObjectsTest, MutexIsRecursiveAndOnlyTheOwnerReleasesIt)
{
    std::string name = objectName("Recursive");
    // Created owned (1), so this thread holds one level before the wait below.
    PfHandle mutex = pfCreateMutex(name.c_str(), 1, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(pfWaitForObject(mutex, 0), PF_WAIT_OBJECT_0); // second level
    std::thread([&] {
        // Another thread never owned the mutex, so its release fails with NOT_OWNER and its wait
        // cannot take it.
        EXPECT_EQ(pfReleaseMutex(mutex), 0);
        EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_NOT_OWNER));
        EXPECT_EQ(pfWaitForObject(mutex, 10), PF_WAIT_TIMEOUT);
    }).join();
    // The peer's zero-timeout wait cannot take the mutex. It prints the same result as the timeout
    // in WaitTimesOutOnUnsignalledEvent.
    EXPECT_EQ(runPeer({"mutex-wait", name, "0"}), "258\n");
    EXPECT_EQ(pfReleaseMutex(mutex), 1);
    EXPECT_EQ(runPeer({"mutex-wait", name, "0"}), "258\n"); // still held once
    EXPECT_EQ(pfReleaseMutex(mutex), 1);
    // After two releases for two levels, the mutex is free. The peer takes it, prints 0 and
    // releases it before exiting.
    EXPECT_EQ(runPeer({"mutex-wait", name, "60000"}), "0\n");
    // This thread no longer owns it, so a further release fails.
    EXPECT_EQ(pfReleaseMutex(mutex), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_NOT_OWNER));
    pfCloseHandle(mutex);
}

TEST_F(ObjectsTest, SemaphoreCountsAndRefusesToPassItsMaximum)
{
    // Initial count 1, maximum 2.
    PfHandle semaphore = pfCreateSemaphore(objectName("Count").c_str(), 1, 2, nullptr);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(pfWaitForObject(semaphore, 0), PF_WAIT_OBJECT_0);
    EXPECT_EQ(pfWaitForObject(semaphore, 0), PF_WAIT_TIMEOUT);
    int32_t previous = -1;
    // From count 0, releasing 2 reaches the maximum, 2. previous reports the count before the
    // release, 0.
    EXPECT_EQ(pfReleaseSemaphore(semaphore, 2, &previous), 1);
    EXPECT_EQ(previous, 0);
    // One more would make 3, above the maximum of 2, so it is refused.
    EXPECT_EQ(pfReleaseSemaphore(semaphore, 1, &previous), 0);
    // An initial count of 3 above a maximum of 2 is rejected with INVALID_PARAMETER.
    EXPECT_EQ(pfCreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_INVALID_PARAMETER));
    pfCloseHandle(semaphore);
}

TEST_F(ObjectsTest, CreateAndOpenReportExistenceAndKind)
{
    std::string name = objectName("Kinds");
    int existed = -1;
    PfHandle event = pfCreateEvent(name.c_str(), 0, 0, &existed);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(existed, 0);
    // Creating again under the same name opens the existing event, and existed reports 1.
    PfHandle again = pfCreateEvent(name.c_str(), 1, 1, &existed);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_ALREADY_EXISTS));
    EXPECT_EQ(pfWaitForObject(again, 0), PF_WAIT_TIMEOUT); // the first creation's state stays

    // Each attempt must return null and leave error as the last error.
    struct Case {
        const char* what;
        PfHandle (*attempt)(const char*);
        uint32_t error;
    };
    const Case cases[] = {
        {"mutex of an event name", [](const char* n) { return pfCreateMutex(n, 0, nullptr); },
         PF_ERROR_INVALID_HANDLE},
        {"open as semaphore", pfOpenSemaphore, PF_ERROR_INVALID_HANDLE},
        {"open as shared memory", pfOpenSharedMemory, PF_ERROR_INVALID_HANDLE},
        {"open a missing name", [](const char* n) { return pfOpenEvent((std::string(n) + "x").c_str()); },
         PF_ERROR_FILE_NOT_FOUND},
        {"open a missing global name",
         [](const char* n) { return pfOpenMutex(("Global\\" + std::string(n)).c_str()); },
         PF_ERROR_FILE_NOT_FOUND},
        {"name too long",
         [](const char*) { return pfCreateEvent(std::string(300, 'n').c_str(), 0, 0, nullptr); },
         PF_ERROR_FILENAME_EXCED_RANGE},
        {"only the prefix", [](const char*) { return pfCreateEvent("Global\\", 0, 0, nullptr); },
         PF_ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.attempt(name.c_str()), nullptr);
        EXPECT_EQ(pfGetLastError(), c.error);
    }
    pfCloseHandle(again);
    pfCloseHandle(event);
}

TEST_F(ObjectsTest, GlobalAndPerUserNamespacesAreDistinct)
{
    std::string name = objectName("Both");
    std::string global = "Global\\" + name;
    int existed = -1;
    PfHandle user = pfCreateEvent(name.c_str(), 1, 0, &existed);
    ASSERT_NE(user, nullptr);
    PfHandle machine = pfCreateEvent(global.c_str(), 1, 0, &existed);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(existed, 0);
    PfHandle local = pfOpenEvent(("Local\\" + name).c_str());
    ASSERT_NE(local, nullptr);
    pfSetEvent(machine);
    EXPECT_EQ(pfWaitForObject(user, 0), PF_WAIT_TIMEOUT);
    EXPECT_EQ(pfWaitForObject(local, 0), PF_WAIT_TIMEOUT);
    EXPECT_EQ(runPeer({"event-wait", global, "0"}), "open\n0\n");
    for (PfHandle h : {user, machine, local})
        pfCloseHandle(h);
}

TEST_F(ObjectsTest, NamesWithSeparatorsAndAnyOctetStayApart)
{
    // Names with either slash, an escape-like sequence, "..", non-ASCII octets, a space and long
    // names must each be a distinct object.
    std::vector<std::string> kept = {"a/b",
                                     "a\\b",
                                     "a%2Fb",
                                     "..",
                                     "\xC3\xA9t\xC3\xA9",
                                     "a b",
                                     std::string(250, 'x'),
                                     std::string(249, 'x') +
                                         "y"}; // differs only after the cut of the file name
    std::vector<PfHandle> handles;
    for (const auto& n : kept) {
        int existed = -1;
        // existed 0 for every name shows that none collided with an earlier one.
        PfHandle h = pfCreateSemaphore(n.c_str(), 0, 10, &existed);
        ASSERT_NE(h, nullptr) << n;
        EXPECT_EQ(existed, 0) << n;
        handles.push_back(h);
    }
    // Each name gets i + 1 through an opened handle, then 1 through the created handle. previous
    // equal to i + 1 proves both handles reach the same object and no other name's releases
    // reached it. For the last name (i = 7), the count goes to 8 and then 9, under the maximum of
    // 10.
    for (size_t i = 0; i < kept.size(); ++i) {
        PfHandle h = pfOpenSemaphore(kept[i].c_str());
        ASSERT_NE(h, nullptr);
        pfReleaseSemaphore(h, static_cast<int32_t>(i + 1), nullptr);
        int32_t previous = -1;
        pfReleaseSemaphore(handles[i], 1, &previous);
        EXPECT_EQ(previous, static_cast<int32_t>(i + 1)) << kept[i];
        pfCloseHandle(h);
    }
    for (PfHandle h : handles)
        pfCloseHandle(h);
}

TEST_F(ObjectsTest, WaitForAnyReportsTheFirstReadyObject)
{
    // A manual-reset event, an auto-reset event and an unowned mutex, all unnamed; the first waits
    // cover only the two events.
    PfHandle events[3] = {pfCreateEvent(nullptr, 1, 0, nullptr), pfCreateEvent(nullptr, 0, 0, nullptr),
                          pfCreateMutex(nullptr, 0, nullptr)};
    EXPECT_EQ(pfWaitForAnyObject(2, events, 20), PF_WAIT_TIMEOUT);
    std::thread setter([&] { pfSetEvent(events[1]); });
    // The index of the ready object is added to PF_WAIT_OBJECT_0, so events[1] gives + 1.
    EXPECT_EQ(pfWaitForAnyObject(2, events, 60000), PF_WAIT_OBJECT_0 + 1);
    setter.join();
    // events[1] was auto-reset and consumed by the previous wait, and events[0] was never set, so
    // only the free mutex at index 2 is ready. Taking it means it must be released next.
    EXPECT_EQ(pfWaitForAnyObject(3, events, 0), PF_WAIT_OBJECT_0 + 2); // the free mutex
    pfReleaseMutex(events[2]);
    // One handle that is not an object makes the whole wait fail, and so does a count of 0.
    PfHandle bad[2] = {events[0], reinterpret_cast<PfHandle>(1)};
    EXPECT_EQ(pfWaitForAnyObject(2, bad, 0), PF_WAIT_FAILED);
    EXPECT_EQ(pfWaitForAnyObject(0, events, 0), PF_WAIT_FAILED);
    for (PfHandle h : events)
        pfCloseHandle(h);
}

TEST_F(ObjectsTest, WaitForAnyWakesWhenAnotherProcessSetsOne)
{
    std::string name = objectName("AnyRemote");
    // A manual-reset event, a semaphore at 0 of 5, and a named auto-reset event that the peer can
    // open.
    PfHandle objects[3] = {pfCreateEvent(nullptr, 1, 0, nullptr), pfCreateSemaphore(nullptr, 0, 5, nullptr),
                           pfCreateEvent(name.c_str(), 0, 0, nullptr)};
    std::thread setter([&] { EXPECT_EQ(runPeer({"event-set", name}), ""); });
    // The peer sets the named event at index 2 from another process.
    EXPECT_EQ(pfWaitForAnyObject(3, objects, 60000), PF_WAIT_OBJECT_0 + 2);
    setter.join();
    EXPECT_EQ(pfWaitForObject(objects[2], 0), PF_WAIT_TIMEOUT); // auto-reset: taken by the wait
    pfReleaseSemaphore(objects[1], 1, nullptr);
    // One release makes the semaphore at index 1 ready. The wait takes that count, so the next
    // wait times out.
    EXPECT_EQ(pfWaitForAnyObject(3, objects, 60000), PF_WAIT_OBJECT_0 + 1);
    EXPECT_EQ(pfWaitForAnyObject(3, objects, 10), PF_WAIT_TIMEOUT);
    for (PfHandle h : objects)
        pfCloseHandle(h);
}

TEST_F(ObjectsTest, WaitOnAbandonedMutexAmongOthersCarriesItsIndex)
{
    std::string name = objectName("AnyAbandoned");
    Peer owner({"hold", "mutex-owned", name});
    ASSERT_EQ(owner.readLine(), "ready 0");
    // The mutex is opened while the peer still owns it.
    PfHandle objects[2] = {pfCreateEvent(nullptr, 1, 0, nullptr), pfOpenMutex(name.c_str())};
    ASSERT_NE(objects[1], nullptr);
    owner.kill();
    owner.wait();
    // An abandoned mutex in a multi-object wait reports PF_WAIT_ABANDONED plus its index, here 1.
    EXPECT_EQ(pfWaitForAnyObject(2, objects, 60000), PF_WAIT_ABANDONED + 1);
    pfReleaseMutex(objects[1]);
    for (PfHandle h : objects)
        pfCloseHandle(h);
}

TEST_F(ObjectsTest, ViewOutlivesItsHandle)
{
    std::string name = objectName("View");
    PfHandle area = pfCreateSharedMemory(name.c_str(), 16, nullptr);
    char* view = static_cast<char*>(pfMapSharedMemory(area));
    ASSERT_NE(view, nullptr);
    std::strcpy(view, "kept");
    // The view keeps the area alive after its only handle is closed, so the peer still reads the
    // 16 bytes and the text.
    pfCloseHandle(area);
    EXPECT_EQ(runPeer({"shm-read", name}), "16 kept\n");
    pfUnmapSharedMemory(view);
    // With the view unmapped and no handle left, the name is gone.
    EXPECT_EQ(pfOpenSharedMemory(name.c_str()), nullptr);
}

} // namespace
} // namespace pftest

namespace pftest
{
namespace
{

TEST_F(ObjectsTest, UniqueHandleClosesAtTheEndOfItsScope)
{
    std::string name = objectName("Scoped");
    {
        // UniqueHandle takes ownership of the handle it is given.
        platform::UniqueHandle event(pfCreateEvent(name.c_str(), 1, 0, nullptr));
        ASSERT_TRUE(event);
        platform::UniqueHandle moved = std::move(event);
        // Moving leaves the source empty, so only moved closes the event.
        EXPECT_FALSE(event);
        platform::UniqueHandle opened(pfOpenEvent(name.c_str()));
        EXPECT_TRUE(opened);
    }
    // Both moved and opened closed at the end of the scope, so the last holder is gone and the
    // name no longer resolves.
    EXPECT_EQ(pfOpenEvent(name.c_str()), nullptr);
}

} // namespace
} // namespace pftest

namespace pftest
{
namespace
{

// The object files themselves: nothing is left in the shared-memory folder for long.
TEST_F(ObjectsTest, FilesOfEndedHoldersDoNotPileUp)
{
    // The per-user object folder under the test's root is named after the effective uid. Each
    // object has a file there named after it.
    std::string userFolder = path("objects/user-" + std::to_string(::geteuid()));
    std::string exited = objectName("ExitedFile"), killed = objectName("KilledFile");
    {
        // The holder creates a 4096-byte area, so its file appears in the per-user folder.
        Peer holder({"hold", "shm", exited, "4096"});
        ASSERT_EQ(holder.readLine(), "ready 0");
        ASSERT_TRUE(std::filesystem::exists(userFolder + "/" + exited));
        holder.closeInput(); // ends without closing its handle
        holder.wait();
    }
    // A holder that exits normally without closing its handle still leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(userFolder + "/" + exited));
    {
        Peer holder({"hold", "shm", killed, "4096"});
        ASSERT_EQ(holder.readLine(), "ready 0");
        holder.kill();
        holder.wait();
    }
    EXPECT_TRUE(std::filesystem::exists(userFolder + "/" + killed)); // nobody could remove it yet
    // The next process to use the namespace sweeps it.
    Peer other({"hold", "event", objectName("Sweeper")});
    ASSERT_EQ(other.readLine(), "ready 0");
    EXPECT_FALSE(std::filesystem::exists(userFolder + "/" + killed));
}

} // namespace
} // namespace pftest

namespace pftest
{
namespace
{

// Machine-wide objects serve every user (a service as root and the users' programs), while
// per-user names stay with their user.
TEST_F(ObjectsTest, GlobalObjectsServeOtherUsersAndPerUserOnesDoNot)
{
    // Playing a second user needs setuid in the peer, which only root may do.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs uid 0 to play a second user";
    ::chmod(folder().c_str(), 0755); // the other user must reach the object root
    // uid 65534 is used as the second user.
    const std::string nobody = "65534";
    std::string shared = "Global\\" + objectName("Shared"), mine = objectName("Mine");
    PfHandle event = pfCreateEvent(shared.c_str(), 1, 0, nullptr);
    PfHandle own = pfCreateEvent(mine.c_str(), 1, 0, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(runPeer({"as-uid", nobody, "event-set", shared}), "");
    EXPECT_EQ(pfWaitForObject(event, 60000), PF_WAIT_OBJECT_0);
    // The other user cannot open this user's per-user name, so the peer prints an error line.
    EXPECT_EQ(runPeer({"as-uid", nobody, "event-wait", mine, "0"}), "error 2\n");
    // And the other way round: an object the other user made, opened here.
    std::string theirs = "Global\\" + objectName("Theirs");
    Peer holder({"as-uid", nobody, "hold", "mutex", theirs});
    ASSERT_EQ(holder.readLine(), "ready 0");
    PfHandle mutex = pfOpenMutex(theirs.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(pfWaitForObject(mutex, 60000), PF_WAIT_OBJECT_0);
    pfReleaseMutex(mutex);
    for (PfHandle h : {event, own, mutex})
        pfCloseHandle(h);
}

} // namespace
} // namespace pftest
