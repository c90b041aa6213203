// Start-up locks, the exclusion mutex and the collaboration objects, across real processes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "child.h"

namespace commonlib::test
{
namespace
{

// A child that runs one command per line from the parent and answers with its result:
// "boot", "unboot", "same", "unsame", "exit".  It says "up" once the library is loaded.
Child::Body lockServer()
{
    // Each command gets exactly one reply line, so the parent can always read one answer per
    // command and never falls out of step with the child.
    return [](const Api& api, Child& child) {
        // LockProcess's constructor waits for this line, so no command is sent before the child
        // has reached its loop.
        child.say("up");
        // The loop ends on "exit" or on an empty line; either way the body returns 0, so
        // LockProcess::exit sees 0 from a child that still holds a lock.
        for (std::string command = child.hear(); !command.empty() && command != "exit";
             command = child.hear()) {
            int rc = 12345;
            if (command == "boot")
                rc = api.TevComBootLock();
            if (command == "unboot")
                rc = api.TevComBootUnlock();
            if (command == "same")
                rc = api.TevComSameUserBootLock();
            if (command == "unsame")
                rc = api.TevComSameUserBootUnlock();
            child.say(std::to_string(rc));
        }
        return 0;
    };
}

// Wraps one lockServer child so a test can issue lock calls from its own process and read each
// return code back synchronously; two instances are two processes, which is what lets them contend
// for the same lock.
class LockProcess
{
  public:
    explicit LockProcess(const Sandbox& sandbox) : child_(sandbox, lockServer())
    {
        // EXPECT rather than ASSERT, because a constructor cannot end the test; a child that never
        // says "up" is recorded as a failure.
        EXPECT_EQ("up", child_.expectLine());
    }
    int run(const std::string& command)
    {
        child_.tell(command);
        const std::string answer = child_.expectLine();
        return answer == "<none>" ? 12345 : std::stoi(answer);
    }
    // Ends the child abruptly so that no unlock call runs; the exit code it then reads is
    // discarded.
    void kill()
    {
        child_.kill();
        child_.exitCode();
    }
    // Asks the child's loop to stop and returns its exit code; no unlock is sent first, so a lock
    // still held stays with the process until it ends.
    int exit()
    {
        child_.tell("exit");
        return child_.exitCode();
    }

  private:
    Child child_;
};

TEST(BootLock, OneHolderAtATime)
{
    Sandbox sandbox;
    LockProcess first(sandbox);
    LockProcess second(sandbox);
    // Unlocking a lock that was never taken is an argument error, not a silent no-op.
    EXPECT_EQ(TEVCOM_ERR_ARGUMENT, first.run("unboot"));
    EXPECT_EQ(0, first.run("boot"));
    EXPECT_EQ(0, first.run("boot")); // held already: one unlock suffices
    // The second process is refused at once with busy; the call does not wait for the holder.
    EXPECT_EQ(TEVCOM_ERR_BUSY, second.run("boot"));
    EXPECT_EQ(0, first.run("unboot"));
    // A second unlock now fails, so the repeated boot did not count as a second hold.
    EXPECT_EQ(TEVCOM_ERR_ARGUMENT, first.run("unboot"));
    // Once released, the lock can pass to the other process, and then it is the first process that
    // gets refused.
    EXPECT_EQ(0, second.run("boot"));
    EXPECT_EQ(TEVCOM_ERR_BUSY, first.run("boot"));
    EXPECT_EQ(0, second.exit()); // ends holding it: the lock goes with the process
    EXPECT_EQ(0, first.run("boot"));
    EXPECT_EQ(0, first.exit());
}

// Unlike the clean exit in OneHolderAtATime, the holder here dies without its body returning, yet
// the next process must still get the lock.
TEST(BootLock, AKilledHolderDoesNotBlockTheNextStart)
{
    Sandbox sandbox;
    LockProcess holder(sandbox);
    ASSERT_EQ(0, holder.run("boot"));
    holder.kill();
    // The lambda's return value comes back from the new child, so this checks a fresh process
    // rather than one of the test's LockProcess children.
    EXPECT_EQ(0, resultInChild(sandbox, [](const Api& api) { return api.TevComBootLock(); }));
}

TEST(BootLock, AConflictingProgramsWindowRefusesTheLock)
{
    Sandbox sandbox;
    // Stands in for a conflicting program: while its window exists, no process can take the boot
    // lock even though none holds it.
    Child program(sandbox, [](const Api& api, Child& child) {
        // The window procedure does nothing and answers 0; only the registered window's existence
        // matters to the lock.
        auto procedure = [](PfWindow, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
        const PfWindow window = api.pfCreateWindow("VANT_SLMD", "", procedure, nullptr, PF_WINDOW_REGISTERED);
        child.say(window != 0 ? "window" : "no window");
        // Blocks until the parent sends a line, keeping the window alive while the parent probes
        // the boot lock.
        child.hear();
        api.pfDestroyWindow(window);
        child.say("gone");
        child.hear();
        return 0;
    });
    ASSERT_EQ("window", program.expectLine());
    // Busy here comes from the window alone, because no process holds the boot lock at this point.
    EXPECT_EQ(TEVCOM_ERR_BUSY, resultInChild(sandbox, [](const Api& api) { return api.TevComBootLock(); }));
    program.tell("destroy");
    ASSERT_EQ("gone", program.expectLine());
    // Probed only after "gone", so the window is already destroyed and the same call now succeeds.
    EXPECT_EQ(0, resultInChild(sandbox, [](const Api& api) { return api.TevComBootLock(); }));
    EXPECT_EQ(0, program.exitCode());
}

TEST(SameUserBootLock, OneHolderPerSessionAndExcludedByTheBootLock)
{
    Sandbox sandbox;
    LockProcess viewer(sandbox);
    LockProcess other(sandbox);
    LockProcess client(sandbox);
    EXPECT_EQ(TEVCOM_ERR_ARGUMENT, viewer.run("unsame"));
    EXPECT_EQ(0, viewer.run("same"));
    // A second process is refused the same-user lock while the viewer holds it.
    EXPECT_EQ(TEVCOM_ERR_BUSY, other.run("same"));
    // The same-user lock keeps a handle on the boot mutex: every boot lock fails meanwhile.
    EXPECT_EQ(TEVCOM_ERR_BUSY, client.run("boot"));
    // Even the process that holds the same-user lock is refused the boot lock.
    EXPECT_EQ(TEVCOM_ERR_BUSY, viewer.run("boot"));
    EXPECT_EQ(0, viewer.run("unsame"));
    EXPECT_EQ(TEVCOM_ERR_ARGUMENT, viewer.run("unsame"));

    // With the same-user lock released, the boot lock is free again, and now it is the same-user
    // lock that is excluded.
    EXPECT_EQ(0, client.run("boot"));
    EXPECT_EQ(TEVCOM_ERR_BUSY, other.run("same")); // waits for the held boot mutex in vain
    EXPECT_EQ(0, client.run("unboot"));
    EXPECT_EQ(0, other.run("same"));
    EXPECT_EQ(0, other.exit());
    EXPECT_EQ(0, viewer.run("same")); // the lock died with its holder
    EXPECT_EQ(0, viewer.exit());
    EXPECT_EQ(0, client.exit());
}

TEST(KeepExcludingOther, WaitsUpToItsTimeOut)
{
    Sandbox sandbox;
    Child holder(sandbox, [](const Api& api, Child& child) {
        PfHandle mutex = nullptr;
        // Time-out 0 succeeds at once because nobody holds the named mutex yet; the handle is kept
        // for the later admit.
        child.say(std::to_string(api.TevComKeepExcludingOther("Global\\test-exclusion", 0, &mutex)));
        // Only an "admit" line releases the mutex; any other line skips to the final read and the
        // child ends still holding it.
        if (child.hear() == "admit")
            child.say(std::to_string(api.TevComAdmitAnother(mutex)));
        child.hear();
        return 0;
    });
    ASSERT_EQ("0", holder.expectLine());

    std::string out;
    ASSERT_EQ(0, runInChild(
                     sandbox,
                     [](const Api& api, Child& child) {
                         PfHandle mutex = reinterpret_cast<PfHandle>(&child); // must be cleared on failure
                         // The holder still owns the mutex, so a 50-millisecond wait runs out; the
                         // expected output below requires the error code and a cleared handle.
                         const int rc = api.TevComKeepExcludingOther("Global\\test-exclusion", 50, &mutex);
                         child.say(std::to_string(rc) + (mutex == nullptr ? " cleared" : " kept"));
                         PfHandle unused = nullptr;
                         // A null name, an empty name, a null output pointer and a null handle to
                         // admit must all return the same code, as the second expected line shows.
                         child.say(std::to_string(api.TevComKeepExcludingOther(nullptr, 0, &unused)) + " " +
                                   std::to_string(api.TevComKeepExcludingOther("", 0, &unused)) + " " +
                                   std::to_string(api.TevComKeepExcludingOther("x", 0, nullptr)) + " " +
                                   std::to_string(api.TevComAdmitAnother(nullptr)));
                         return 0;
                     },
                     &out));
    // Two lines: the timed-out wait with its cleared handle, then the four rejected calls in the
    // order they were made.
    EXPECT_EQ("-9999 cleared\n-9000 -9000 -9000 -9000\n", out);

    // A waiter with a generous time-out gets the mutex once the holder admits another.
    Child waiter(sandbox, [](const Api& api, Child& child) {
        PfHandle mutex = nullptr;
        // "waiting" is said before the blocking call; the 60-second time-out covers the gap until
        // the parent tells the holder to admit.
        child.say("waiting");
        const int rc = api.TevComKeepExcludingOther("Global\\test-exclusion", 60000, &mutex);
        child.say(std::to_string(rc));
        // The waiter releases what it got, and exit code 1 marks either a failed wait or a failed
        // release.
        return rc == 0 && api.TevComAdmitAnother(mutex) == 0 ? 0 : 1;
    });
    ASSERT_EQ("waiting", waiter.expectLine());
    holder.tell("admit");
    // The holder's own reply comes first: its admit returned 0, after which the waiter's call can
    // complete.
    EXPECT_EQ("0", holder.expectLine());
    EXPECT_EQ("0", waiter.expectLine());
    EXPECT_EQ(0, waiter.exitCode());
    EXPECT_EQ(0, holder.exitCode());
}

TEST(KeepExcludingOther, AnAbandonedMutexIsTaken)
{
    Sandbox sandbox;
    Child holder(sandbox, [](const Api& api, Child& child) {
        PfHandle mutex = nullptr;
        child.say(std::to_string(api.TevComKeepExcludingOther("Global\\test-abandoned", 0, &mutex)));
        child.hear();
        return 0;
    });
    ASSERT_EQ("0", holder.expectLine());
    // Killed without releasing, the holder leaves the named mutex abandoned rather than free.
    holder.kill();
    holder.exitCode();
    // A waiter on an abandoned mutex gets 0, the same as if the mutex had been released normally.
    EXPECT_EQ(0, resultInChild(sandbox, [](const Api& api) {
                  PfHandle mutex = nullptr;
                  return api.TevComKeepExcludingOther("Global\\test-abandoned", 60000, &mutex);
              }));
}

TEST(Collaboration, CompanionHandsOverToAReader)
{
    Sandbox sandbox;
    Child companion(sandbox, [](const Api& api, Child& child) {
        PfHandle event = nullptr;
        PfHandle map = nullptr;
        PfHandle area = nullptr;
        TevComSharingInfo* record = nullptr;
        // The event and the sharing area both use key 7, which the reader later opens; the map
        // records this child's own process id. Each create returns 1 on success, and any failure
        // ends the child with 1.
        if (api.CreateCollaborationEvent(&event, 7) != 1 ||
            api.CreateCollaborationProcessIdMap(&map, api.pfGetCurrentProcessId()) != 1 ||
            api.CreateCollaborationSharingInfo(&area, &record, 7) != 1 || record == nullptr)
            return 1;
        // All fields are filled before the process id is said, and the parent starts the reader
        // only after reading that line, so the reader never sees a half-written record.
        std::strcpy(record->szIPAddress, "192.168.10.21");
        std::strcpy(record->szDeviceDisplayName, "Scanner im Flur");
        record->uiBoxID = 42;
        record->bSaveBoxPasswd = 1;
        std::strcpy(record->szBoxPasswd, "geheim");
        record->rectWindow[0] = -10;
        record->rectWindow[3] = 600;
        record->ePwu2StartWndID = 1;
        record->ePwu2EndOption = 0;
        child.say(std::to_string(api.pfGetCurrentProcessId()));
        // The record stays mapped while the child waits, so after the reader sets the event,
        // ePwu2EndOption shows the value the reader wrote.
        const uint32_t wait = api.pfWaitForObject(event, 60000);
        child.say(wait == PF_WAIT_OBJECT_0
                      ? std::string("signalled ") + std::to_string(record->ePwu2EndOption)
                      : "timeout");
        // Closed in the reverse order of creation, and only after the reader has finished with all
        // three objects.
        api.CloseCollaborationSharingInfo(area, record);
        api.CloseCollaborationProcessIdMap(map);
        api.CloseCollaborationEvent(event);
        child.hear();
        return 0;
    });
    const std::string companionPid = companion.expectLine();

    std::string out;
    ASSERT_EQ(0, runInChild(
                     sandbox,
                     [](const Api& api, Child& child) {
                         uint32_t pid = 0;
                         // Succeeds with 1 and yields the companion's process id, taken from the
                         // map it created.
                         const int got = api.GetCollaborationProcessId(&pid);
                         child.say(std::to_string(got) + " " + std::to_string(pid));
                         PfHandle area = nullptr;
                         TevComSharingInfo* record = nullptr;
                         // Key 7 matches the companion's create; with another key the open fails
                         // and clears its outputs, as MissingObjectsAndNullOutputs shows.
                         if (api.OpenCollaborationSharingInfo(&area, &record, 7) != 1)
                             return 1;
                         child.say(std::string(record->szIPAddress) + "|" + record->szDeviceDisplayName +
                                   "|" + std::to_string(record->uiBoxID) + "|" +
                                   std::to_string(record->bSaveBoxPasswd) + "|" + record->szBoxPasswd + "|" +
                                   std::to_string(record->rectWindow[0]) + "|" +
                                   std::to_string(record->rectWindow[3]) + "|" +
                                   std::to_string(record->ePwu2StartWndID));
                         record->ePwu2EndOption = 1; // the reader answers through the record
                         api.CloseCollaborationSharingInfo(area, record);
                         PfHandle event = nullptr;
                         if (api.OpenCollaborationEvent(&event, 7) != 1)
                             return 2;
                         // The expected third output line is 1, so pfSetEvent reports success as
                         // 1.
                         child.say(std::to_string(api.pfSetEvent(event)));
                         api.CloseCollaborationEvent(event);
                         return 0;
                     },
                     &out));
    // The reader's output: the process-id lookup, the record's fields joined by '|', and the
    // set-event result.
    EXPECT_EQ("1 " + companionPid + "\n192.168.10.21|Scanner im Flur|42|1|geheim|-10|600|1\n1\n", out);
    // "signalled 1" means the wait ended on the event and the reader's write to ePwu2EndOption
    // reached the companion's mapping.
    EXPECT_EQ("signalled 1", companion.expectLine());
    EXPECT_EQ(0, companion.exitCode());
}

TEST(Collaboration, MissingObjectsAndNullOutputs)
{
    Sandbox sandbox;
    std::string out;
    ASSERT_EQ(
        0,
        runInChild(
            sandbox,
            [](const Api& api, Child& child) {
                // Non-null sentinel values, so the output shows whether the failed open wrote null
                // into both outputs.
                PfHandle area = reinterpret_cast<PfHandle>(&child);
                auto* record = reinterpret_cast<TevComSharingInfo*>(&child);
                // Nothing was ever created with key 99, so the open fails with 0.
                const int rc = api.OpenCollaborationSharingInfo(&area, &record, 99);
                child.say(std::to_string(rc) + (area == nullptr && record == nullptr ? " cleared" : " kept"));
                uint32_t pid = 0;
                PfHandle event = nullptr;
                // No companion runs in this sandbox, so the process-id lookup fails as well as the
                // event open.
                child.say(std::to_string(api.GetCollaborationProcessId(&pid)) + " " +
                          std::to_string(api.OpenCollaborationEvent(&event, 99)));
                // A null output pointer makes every one of these seven calls return 0, the same
                // result as a missing object.
                child.say(std::to_string(api.CreateCollaborationEvent(nullptr, 1)) + " " +
                          std::to_string(api.OpenCollaborationEvent(nullptr, 1)) + " " +
                          std::to_string(api.CreateCollaborationProcessIdMap(nullptr, 1)) + " " +
                          std::to_string(api.GetCollaborationProcessId(nullptr)) + " " +
                          std::to_string(api.CreateCollaborationSharingInfo(nullptr, &record, 1)) + " " +
                          std::to_string(api.CreateCollaborationSharingInfo(&area, nullptr, 1)) + " " +
                          std::to_string(api.OpenCollaborationSharingInfo(&area, nullptr, 1)));
                // Closing with null arguments must just return; the child surviving these two
                // calls is the whole check.
                api.CloseCollaborationSharingInfo(nullptr, nullptr);
                api.CloseCollaborationEvent(nullptr);
                // An event created twice is the same event: the second create opens it.
                PfHandle first = nullptr;
                PfHandle second = nullptr;
                // The five answers, each 1, are: first create, second create of the same key, set
                // through the second handle, wait on the first handle ending on the event, and the
                // following zero-time wait timing out.
                std::string answers = std::to_string(api.CreateCollaborationEvent(&first, 3));
                answers += std::to_string(api.CreateCollaborationEvent(&second, 3));
                answers += std::to_string(api.pfSetEvent(second));
                answers += std::to_string(api.pfWaitForObject(first, 60000) == PF_WAIT_OBJECT_0);
                answers += std::to_string(api.pfWaitForObject(first, 0) == PF_WAIT_TIMEOUT); // auto-reset
                child.say(answers);
                return 0;
            },
            &out));
    EXPECT_EQ("0 cleared\n0 0\n0 0 0 0 0 0 0\n11111\n", out);
}

} // namespace
} // namespace commonlib::test
