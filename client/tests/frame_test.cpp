// The library frame over the stand-in driver: result translation, the option table, the setters,
// initialisation and the busy marker within and across processes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fixture.h"

// Passed to posix_spawn so the child process starts with this test process's environment.
extern char** environ;

namespace
{

using boxtest::Client;

// Each driver result is fed through MbxOpen, one of the calls that takes no busy marker; the
// scripted value goes straight back as the Mbx number, with SCN_E_LOAD and any unlisted value
// collapsing to 15.
TEST_F(Client, DriverResultsTranslateOneToOneAndEverythingElseIsOther)
{
    struct Case {
        int32_t driver, mbx;
    };
    const Case cases[] = {
        {SCN_OK, 0},
        {SCN_CANCELLED, 100},
        {SCN_E_MEMORY, 1},
        {SCN_E_DISK, 2},
        {SCN_E_NO_SCANNER, 3},
        {SCN_E_MAILBOX, 4},
        {SCN_E_NOT_FOUND, 5},
        {SCN_E_PATH, 6},
        {SCN_E_BUSY, 7},
        {SCN_E_IMPORTING, 8},
        {SCN_E_PASSWORD, 9},
        {SCN_E_NETWORK, 10},
        {SCN_E_CONNECTION, 11},
        {SCN_E_TRANSMISSION, 12},
        {SCN_E_DEFECTIVE, 13},
        {SCN_E_TIMEOUT, 14},
        {SCN_E_DATA, 16},
        {SCN_E_DECODE, 17},
        {SCN_E_COMPRESSION, 18},
        {SCN_E_STORE, 19},
        {SCN_E_PORT_IN_USE, 20},
        {SCN_E_NOT_STARTED, 21},
        {SCN_E_GLOBAL_RIGHT, 22},
        {SCN_E_OTHER, 15},
        {SCN_E_LOAD, 15},
        {static_cast<int32_t>(0x80000001), 15},
        {2, 15},
    };
    for (const Case& c : cases) {
        script().open = c.driver;
        EXPECT_EQ(MbxOpen(), c.mbx) << std::hex << c.driver;
    }
    script().cancel = SCN_E_BUSY;
    EXPECT_EQ(MbxCancel(), 7);
    // MbxClose reports 0 even while the scripted cancel result is SCN_E_BUSY, so close results are
    // not translated like the others.
    EXPECT_EQ(MbxClose(), 0); // whatever the driver says
}

TEST_F(Client, OptionTableAcceptsItsOptionsOnlyAndStartsWithTheDefaults)
{
    struct Case {
        int32_t option, defaultValue;
    };
    // Twelve rows, matching kOptionCount; each default is checked before the value is overwritten
    // with 7.
    const Case table[] = {
        {32790, 10}, {32791, 10}, {32792, 10}, {32800, 0},  {32801, 0}, {32816, 10},
        {32832, 8},  {32833, 10}, {32850, 10}, {32864, 10}, {32880, 1}, {32896, 1},
    };
    for (const Case& c : table) {
        int32_t value = -1;
        EXPECT_EQ(MbxGetOptions(c.option, &value), 0) << c.option;
        EXPECT_EQ(value, c.defaultValue) << c.option;
        EXPECT_EQ(MbxSetOption(c.option, 7), 0) << c.option;
        EXPECT_EQ(MbxGetOptions(c.option, &value), 0);
        EXPECT_EQ(value, 7) << "no value is range-checked";
    }
    // Numbers next to kept options, plus 0 and -1, fall outside the table, and both the setter and
    // the getter answer 71.
    for (int32_t unknown : {32789, 32795, 32817, 32913, 0, -1}) {
        int32_t value = 0;
        EXPECT_EQ(MbxSetOption(unknown, 0), 71) << unknown;
        EXPECT_EQ(MbxGetOptions(unknown, &value), 71) << unknown;
    }
    // The notice switch is the driver's: set at initialisation to 1, then passed through.
    int32_t notice = -1;
    // 32912 is not held in the option record (optionRow gives -1); the getter reads the driver's
    // notice switch, which initialisation set to 1, and the setter writes it straight through.
    EXPECT_EQ(MbxGetOptions(32912, &notice), 0);
    EXPECT_EQ(notice, 1);
    EXPECT_EQ(MbxSetOption(32912, 0), 0);
    EXPECT_EQ(script().notice, 0);
    // The resolution conversion comes from the settings (on by default) and can be switched.
    int32_t conversion = -1;
    EXPECT_EQ(MbxGetOptions(MBX_OPT_RESOLUTION_CONVERSION, &conversion), 0);
    EXPECT_EQ(conversion, 1);
    EXPECT_EQ(MbxSetOption(MBX_OPT_RESOLUTION_CONVERSION, 0), 0);
    EXPECT_EQ(MbxGetOptions(MBX_OPT_RESOLUTION_CONVERSION, &conversion), 0);
    EXPECT_EQ(conversion, 0);
    // Unlike the table options, this switch accepts only 0 and 1.
    EXPECT_EQ(MbxSetOption(MBX_OPT_RESOLUTION_CONVERSION, 2), 71);
}

TEST_F(Client, TableTypeAndSearchFlagDropTheDeviceCacheOnlyWhenTheyChange)
{
    const ScnRequest dev = boxtest::scanner(11, "one", "Sim Office");
    script().devices = {dev};
    const MbxDeviceId id = boxtest::idOf(dev);
    int32_t type = 0;
    ASSERT_EQ(MbxGetDeviceType(&id, &type), 0);
    ASSERT_EQ(calls("ScnOverRouter"), 1);
    struct Case {
        int32_t option, value;
        int lookups; // ScnOverRouter calls after the change and one more device call
    };
    // Trace: 32801 starts at 0, so setting 0 keeps the cache and the count stays 1; setting 1
    // drops it, giving 2. 32896 starts at 1, so 1 keeps 2 and 0 gives 3. Setting 32880 to 0 leaves
    // the cache, so the count stays 3.
    const Case cases[] = {{32801, 0, 1}, {32801, 1, 2}, {32896, 1, 2}, {32896, 0, 3}, {32880, 0, 3}};
    for (const Case& c : cases) {
        ASSERT_EQ(MbxSetOption(c.option, c.value), 0);
        ASSERT_EQ(MbxGetDeviceType(&id, &type), 0);
        EXPECT_EQ(calls("ScnOverRouter"), c.lookups) << c.option << "=" << c.value;
    }
    EXPECT_EQ(type, 1);
}

TEST_F(Client, SettersRefuseTextsLongerThanTheirFields)
{
    struct Case {
        const char* what;
        int32_t (*set)(const char*);
        size_t accepted, refused; // longest accepted length, shortest refused length
    };
    // For each setter the refused length is one past the accepted one, and the over-long text is
    // refused with 71.
    const Case cases[] = {
        {"disk path", MbxSetDiskPath, 260, 261},
        {"password", MbxSetPassword, 63, 64},
        {"hosts file", MbxSetHostsFile, 255, 256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(std::string(c.accepted, 'a').c_str()), 0) << c.what;
        EXPECT_EQ(c.set(std::string(c.refused, 'a').c_str()), 71) << c.what;
    }
    // A null hosts file is accepted.
    EXPECT_EQ(MbxSetHostsFile(nullptr), 0);
    // The driver's refusal of the disk path comes back translated, SCN_E_PATH as 6.
    script().setDiskPath = SCN_E_PATH;
    EXPECT_EQ(MbxSetDiskPath("/x"), 6);
    // A repeated initialisation only changes the disk path.
    EXPECT_EQ(MbxInitialize("/y"), 6);
    // MbxInitialize on an initialised library does not initialise the driver again; it only
    // re-sets the disk path, and that still fails with 6.
    EXPECT_EQ(calls("ScnInitialize"), 1);
}

TEST_F(Client, HostTableIsCopiedWithFixedWidthAddresses)
{
    // No block and no entries is accepted; no block with a nonzero count gives 1.
    EXPECT_EQ(MbxSetHostInfo(0, 0), 0);
    EXPECT_EQ(MbxSetHostInfo(0, 3), 1);

    // A zero-filled block of exactly three entries, so the claim of five below overstates it.
    const PfMemory table = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, 3 * sizeof(MbxHostEntry));
    auto* hosts = static_cast<MbxHostEntry*>(pfGlobalLock(table));
    const char* addresses[] = {"192.168.1.5", "10.77.0.12", "not an address"};
    for (int i = 0; i < 3; ++i)
        std::snprintf(hosts[i].address, sizeof hosts[i].address, "%s", addresses[i]);
    pfGlobalUnlock(table);
    // More entries claimed than the block holds: only the three that exist are used.
    ASSERT_EQ(MbxSetHostInfo(table, 5), 0);

    // The device list is made to fail with 10 so the test can inspect the request the library
    // handed to ScnVantList without processing a result.
    script().vantList = SCN_E_NETWORK;
    PfMemory list = 0;
    int32_t count = 0;
    EXPECT_EQ(MbxDeviceList(&list, &count), 10);
    const ScnRequest& seen = script().lastRequest["ScnVantList"];
    ASSERT_NE(seen.registered, 0u);
    EXPECT_NE(seen.registered, table) << "the library keeps a copy";
    EXPECT_EQ(seen.registeredCount, 3);
    const auto* copy = static_cast<const MbxHostEntry*>(pfGlobalLock(seen.registered));
    EXPECT_STREQ(copy[0].address, "192.168.  1.  5");
    EXPECT_STREQ(copy[1].address, " 10. 77.  0. 12");
    EXPECT_STREQ(copy[2].address, "not an address");
    pfGlobalUnlock(seen.registered);
    hosts = static_cast<MbxHostEntry*>(pfGlobalLock(table));
    EXPECT_STREQ(hosts[0].address, "192.168.1.5") << "the caller's block stays as it was";
    pfGlobalUnlock(table);
    pfGlobalFree(table);
}

// ----- busy marker ---------------------------------------------------------------------------

TEST_F(Client, AnExclusiveCallInsideAnotherIsRefusedAndLeavesTheFirstUndisturbed)
{
    const ScnRequest dev = boxtest::scanner(11, "one", "Sim Office");
    script().devices = {dev};
    script().docs = {boxtest::document(1)};
    const MbxDeviceId id = boxtest::idOf(dev);
    int32_t nested = -1;
    script().duringDocList = [&] {
        PfMemory list = 0;
        int32_t count = 0;
        nested = MbxBoxList(&id, &list, &count);
    };
    PfMemory list = 0;
    int32_t count = 0;
    EXPECT_EQ(MbxDocList(&id, 1, &list, &count), 0);
    EXPECT_EQ(nested, 72);
    EXPECT_EQ(calls("ScnBoxList"), 0);
    // take checks the block size against the count and frees the block.
    EXPECT_EQ(boxtest::take<MbxDocEntry>(list, count).size(), 1u);
    script().duringDocList = nullptr;
    // Released on the way out, also after a failure.
    script().docList = SCN_E_BUSY;
    // The failing call must release the marker; otherwise the next MbxDocList would get 72 instead
    // of 0.
    EXPECT_EQ(MbxDocList(&id, 1, &list, &count), 7);
    script().docList = SCN_OK;
    EXPECT_EQ(MbxDocList(&id, 1, &list, &count), 0);
    boxtest::take<MbxDocEntry>(list, count);
}

TEST_F(Client, AMarkerHeldByAnotherProcessRefusesEveryExclusiveCallAtOnce)
{
    // toChild lets the parent end the child by closing its write end; fromChild carries the
    // child's ready octet. O_CLOEXEC keeps the other pipe ends out of the child, while the dup2
    // targets stay open in it.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    // Re-runs this test binary in its --hold-marker mode, which takes the named semaphore and
    // keeps it until its standard input ends.
    char self[] = "/proc/self/exe";
    char mode[] = "--hold-marker";
    char* argv[] = {self, mode, nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    char ready = 0;
    // Waiting for '1' ensures the marker is already held before the calls below; without the wait
    // they could race the child and succeed.
    ASSERT_EQ(read(fromChild[0], &ready, 1), 1);
    ASSERT_EQ(ready, '1');

    // A zero identifier is enough because the marker is checked before any device resolution.
    const MbxDeviceId id{};
    PfMemory list = 0;
    int32_t count = 0, flag = 0;
    char text[64];
    EXPECT_EQ(MbxDeviceList(&list, &count), 72);
    EXPECT_EQ(MbxBoxList(&id, &list, &count), 72);
    EXPECT_EQ(MbxGetDocDate(&id, 1, 1, text, sizeof text), 72);
    EXPECT_EQ(MbxInqLocal(&flag, &id, 1, 1, 0), 72);
    EXPECT_EQ(MbxInitialize("/z"), 72);
    // None of the refused calls reached the driver, MbxInitialize included.
    EXPECT_EQ(calls("ScnVantList") + calls("ScnOverRouter") + calls("ScnSetDiskPath"), 0);
    // The calls that take no marker still work.
    EXPECT_EQ(MbxOpen(), 0);
    EXPECT_EQ(MbxSetOption(32800, 1), 0);

    // Closing the write end gives the child end-of-file; after the child exits, the marker is free
    // again.
    close(toChild[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(fromChild[0]);
    EXPECT_EQ(MbxDeviceList(&list, &count), 0) << "the marker goes with its holder";
}

// ----- initialisation ------------------------------------------------------------------------

TEST(Initialisation, FailuresEndUnboundAndTheBootLockIsFreeAgain)
{
    *standinScript() = standin::Script{};
    // A path over 260 characters on a fresh library: refused, nothing kept.
    EXPECT_EQ(MbxInitialize(std::string(261, 'p').c_str()), 71);
    // 75 is the answer of every call before a successful initialisation.
    EXPECT_EQ(MbxOpen(), 75) << "still unbound";
    PfMemory list = 0;
    int32_t count = 0;
    EXPECT_EQ(MbxDeviceList(&list, &count), 75);

    // The driver's refusal ends the same way.
    standinScript()->initialize = SCN_E_SYSTEM;
    // SCN_E_SYSTEM is not among the translated driver results, so it comes back as 15.
    EXPECT_EQ(MbxInitialize("/s"), 15);
    EXPECT_EQ(MbxOpen(), 75);

    // A 260-character path proceeds, and the boot lock taken then is held until MbxEnd.
    standinScript()->initialize = SCN_OK;
    // 260 characters is the longest accepted path; one more gives 71 as above.
    EXPECT_EQ(MbxInitialize(std::string(260, 'p').c_str()), 0);
    EXPECT_EQ(MbxOpen(), 0);
    EXPECT_EQ(MbxEnd(), 0);
    EXPECT_EQ(MbxOpen(), 75);
    // A second MbxInitialize after MbxEnd succeeds, which needs the boot lock taken by the first
    // one to have been released.
    EXPECT_EQ(MbxInitialize("/s"), 0);
    MbxEnd();
}

} // namespace
