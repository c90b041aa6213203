// state_test.cpp - the state machine: every triplet the source knows, in every state from 300 to
// 700, with its return code, condition code and the state it leaves; unknown groups, data types
// and messages; one application at a time.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "fixture.h"

namespace twaintest
{
namespace
{

using namespace scansource;

// The expected result of one triplet: return code, condition code read afterwards, and resulting
// state.
struct Outcome {
    TW_UINT16 rc;
    TW_UINT16 cc;
    int32_t after; // 0: the state it was called in
};

constexpr Outcome ok{TWRC_SUCCESS, TWCC_SUCCESS, 0};
constexpr Outcome seq{TWRC_FAILURE, TWCC_SEQERROR, 0};
constexpr Outcome protocol{TWRC_FAILURE, TWCC_BADPROTOCOL, 0};
constexpr Outcome badcap{TWRC_FAILURE, TWCC_BADCAP, 0};
// An image transfer that completes returns XFERDONE and leaves the session in kTransferReady.
constexpr Outcome done{TWRC_XFERDONE, TWCC_SUCCESS, kTransferReady};
constexpr Outcome to(int32_t state)
{
    return {TWRC_SUCCESS, TWCC_SUCCESS, state};
}
constexpr Outcome seqTo(int32_t state)
{
    return {TWRC_FAILURE, TWCC_SEQERROR, state};
}

struct Row {
    const char* name;
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
    // Index i lines up with kStates[i], so column order must match that array.
    Outcome in[5]; // states 300, 400, 500, 600, 700
};

// clang-format off
const Row kRows[] = {
//   triplet                         group       data type             message          300          400           500           600           700
    {"IDENTITY GET",                DG_CONTROL, DAT_IDENTITY,         MSG_GET,         {ok,          ok,           ok,           ok,           ok}},
    {"IDENTITY OPENDS",             DG_CONTROL, DAT_IDENTITY,         MSG_OPENDS,      {to(400),     seq,          seq,          seq,          seq}},
    {"IDENTITY CLOSEDS",            DG_CONTROL, DAT_IDENTITY,         MSG_CLOSEDS,     {seq,         to(300),      to(300),      to(300),      to(300)}},
    {"USERINTERFACE ENABLEDS",      DG_CONTROL, DAT_USERINTERFACE,    MSG_ENABLEDS,    {seq,         to(500),      seq,          seq,          seq}},
    {"USERINTERFACE DISABLEDS",     DG_CONTROL, DAT_USERINTERFACE,    MSG_DISABLEDS,   {seq,         seq,          to(400),      to(400),      to(400)}},
    {"CAPABILITY GET",              DG_CONTROL, DAT_CAPABILITY,       MSG_GET,         {seq,         ok,           ok,           ok,           ok}},
    {"CAPABILITY GETCURRENT",       DG_CONTROL, DAT_CAPABILITY,       MSG_GETCURRENT,  {seq,         ok,           ok,           ok,           ok}},
    {"CAPABILITY GETDEFAULT",       DG_CONTROL, DAT_CAPABILITY,       MSG_GETDEFAULT,  {seq,         ok,           ok,           ok,           ok}},
    {"CAPABILITY SET",              DG_CONTROL, DAT_CAPABILITY,       MSG_SET,         {seq,         ok,           badcap,       badcap,       seq}},
    {"CAPABILITY RESET",            DG_CONTROL, DAT_CAPABILITY,       MSG_RESET,       {seq,         ok,           badcap,       badcap,       seq}},
    {"CAPABILITY QUERYSUPPORT",     DG_CONTROL, DAT_CAPABILITY,       MSG_QUERYSUPPORT,{seq,         protocol,     protocol,     protocol,     protocol}},
    {"STATUS GET",                  DG_CONTROL, DAT_STATUS,           MSG_GET,         {ok,          ok,           ok,           ok,           ok}},
    {"PENDINGXFERS GET",            DG_CONTROL, DAT_PENDINGXFERS,     MSG_GET,         {seq,         ok,           ok,           ok,           ok}},
    {"PENDINGXFERS ENDXFER",        DG_CONTROL, DAT_PENDINGXFERS,     MSG_ENDXFER,     {seq,         seq,          seq,          to(500),      to(500)}},
    {"PENDINGXFERS RESET",          DG_CONTROL, DAT_PENDINGXFERS,     MSG_RESET,       {seq,         seq,          seq,          to(500),      to(500)}},
    {"SETUPMEMXFER GET",            DG_CONTROL, DAT_SETUPMEMXFER,     MSG_GET,         {seq,         ok,           ok,           ok,           seq}},
    {"SETUPFILEXFER GET",           DG_CONTROL, DAT_SETUPFILEXFER,    MSG_GET,         {seq,         ok,           ok,           ok,           seq}},
    {"SETUPFILEXFER GETDEFAULT",    DG_CONTROL, DAT_SETUPFILEXFER,    MSG_GETDEFAULT,  {seq,         ok,           ok,           ok,           seq}},
    {"SETUPFILEXFER SET",           DG_CONTROL, DAT_SETUPFILEXFER,    MSG_SET,         {seq,         ok,           ok,           ok,           seq}},
    {"XFERGROUP GET",               DG_CONTROL, DAT_XFERGROUP,        MSG_GET,         {seq,         ok,           ok,           ok,           seq}},
    {"XFERGROUP SET",               DG_CONTROL, DAT_XFERGROUP,        MSG_SET,         {seq,         ok,           ok,           ok,           seq}},
    {"IMAGEINFO GET",               DG_IMAGE,   DAT_IMAGEINFO,        MSG_GET,         {seq,         seq,          seq,          ok,           seq}},
    {"IMAGELAYOUT GET",             DG_IMAGE,   DAT_IMAGELAYOUT,      MSG_GET,         {ok,          ok,           ok,           ok,           ok}},
    {"IMAGELAYOUT SET",             DG_IMAGE,   DAT_IMAGELAYOUT,      MSG_SET,         {ok,          ok,           ok,           ok,           ok}},
    {"PALETTE8 GET",                DG_IMAGE,   DAT_PALETTE8,         MSG_GET,         {seq,         seq,          seq,          ok,           seq}},
    {"IMAGEMEMXFER GET",            DG_IMAGE,   DAT_IMAGEMEMXFER,     MSG_GET,         {protocol,    protocol,     protocol,     done,         done}},
    {"IMAGENATIVEXFER GET",         DG_IMAGE,   DAT_IMAGENATIVEXFER,  MSG_GET,         {seq,         seq,          seq,          done,         seqTo(600)}},
    {"IMAGEFILEXFER GET",           DG_IMAGE,   DAT_IMAGEFILEXFER,    MSG_GET,         {seq,         seq,          seq,          done,         seqTo(600)}},
};
// clang-format on

constexpr int32_t kStates[] = {kLoaded, kOpen, kEnabled, kTransferReady, kTransferring};

// The data a triplet is called with: large enough for its structure, filled where the call reads.
struct CallData {
    TW_IDENTITY identity{};
    // The user interface is requested as shown (ShowUI 1) with no parent window.
    TW_USERINTERFACE ui{1, 0, nullptr};
    // Gets and resets pass a null container; only MSG_SET replaces it in of().
    TW_CAPABILITY cap{ICAP_XFERMECH, 0, nullptr};
    TW_STATUS status{};
    TW_PENDINGXFERS pending{};
    TW_SETUPMEMXFER setupMem{};
    TW_SETUPFILEXFER setupFile{};
    TW_UINT32 group = 0;
    TW_IMAGEINFO info{};
    TW_IMAGELAYOUT layout{};
    TW_PALETTE8 palette{};
    TW_IMAGEMEMXFER mem{};
    TW_HANDLE native = nullptr;
    // 4 << 20 = 4,194,304 bytes. This is the buffer a memory transfer is given to fill.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(4 << 20);
    // Owned by this object; set only when a capability SET builds its container.
    PfMemory container = 0;

    // Frees the SET container and, if a native transfer stored a handle in `native`, that image
    // block too.
    ~CallData()
    {
        if (container != 0)
            pfGlobalFree(container);
        if (native != nullptr)
            pfGlobalFree(pfMemoryOf(native));
    }

    // Picks the structure for the row's data type and fills only the fields the call reads. A data
    // type it does not know yields nullptr.
    void* of(const Row& row, const TW_IDENTITY& source, const std::string& folder)
    {
        switch (row.dat) {
        case DAT_IDENTITY:
            // Copied fresh for each call, so OPENDS and CLOSEDS get the identity the test prepared
            // rather than a value from an earlier row.
            identity = source;
            return &identity;
        case DAT_USERINTERFACE:
            return &ui;
        case DAT_CAPABILITY:
            if (row.msg == MSG_SET) {
                // Builds a one-value container holding TWSX_MEMORY as a TW_UINT16 and wraps it as
                // the capability's handle. The container is freed by the destructor.
                container = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, sizeof(TW_ONEVALUE));
                auto* one = static_cast<TW_ONEVALUE*>(pfGlobalLock(container));
                *one = TW_ONEVALUE{TWTY_UINT16, TWSX_MEMORY};
                pfGlobalUnlock(container);
                cap = TW_CAPABILITY{ICAP_XFERMECH, TWON_ONEVALUE, twHandleOf(container)};
            }
            return &cap;
        case DAT_STATUS:
            return &status;
        case DAT_PENDINGXFERS:
            return &pending;
        case DAT_SETUPMEMXFER:
            return &setupMem;
        case DAT_SETUPFILEXFER:
            // Points the file transfer into the sandbox folder as TIFF, so a completed file
            // transfer writes inside the test's own directory.
            std::snprintf(setupFile.FileName, sizeof setupFile.FileName, "%s/out.tif", folder.c_str());
            setupFile.Format = TWFF_TIFF;
            return &setupFile;
        case DAT_XFERGROUP:
            return &group;
        case DAT_IMAGEINFO:
            return &info;
        case DAT_IMAGELAYOUT:
            return &layout;
        case DAT_PALETTE8:
            return &palette;
        case DAT_IMAGEMEMXFER:
            // The application owns the buffer and passes it by pointer; the length given is the
            // whole 4 MiB buffer.
            mem.Memory =
                TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
            return &mem;
        case DAT_IMAGENATIVEXFER:
            return &native;
        default:
            return nullptr;
        }
    }
};

class StateMachine : public SourceTest
{
  protected:
    // Whether another process could take the machine-wide start-up lock now.
    static bool otherProcessCanLock()
    {
        // The child tries the lock and reports through its exit code: 0 when it got TEVCOM_OK,
        // else 1. A child that does not exit normally counts as unable to lock.
        const pid_t pid = fork();
        if (pid == 0)
            _exit(scansource::gCommon.bootLock() == TEVCOM_OK ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// 28 rows times 5 states gives 140 cases. Each one tears the fixture down and sets it up again, so
// no case sees state left by the one before.
TEST_F(StateMachine, EveryKnownTripletInEveryState)
{
    for (const Row& row : kRows) {
        for (size_t i = 0; i < std::size(kStates); ++i) {
            const int32_t from = kStates[i];
            SCOPED_TRACE(std::string(row.name) + " in state " + std::to_string(from));
            TearDown();
            SetUp();
            enterState(from);
            // Asserted, not expected, so a case that did not reach its starting state stops before
            // its triplet is judged.
            ASSERT_EQ(state(), from);
            ASSERT_EQ(condition(), TWCC_SUCCESS);
            TW_IDENTITY source = identity_;
            // In the loaded state, the identity passed on is first filled by the source's own
            // IDENTITY GET.
            if (from == kLoaded)
                call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &source);
            CallData data;
            const Outcome& want = row.in[i];
            EXPECT_EQ(call(row.dg, row.dat, row.msg, data.of(row, source, sandbox())), want.rc);
            EXPECT_EQ(condition(), want.cc);
            // An `after` of 0 means the call must leave the state it started in.
            EXPECT_EQ(state(), want.after != 0 ? want.after : from);
        }
    }
}

TEST_F(StateMachine, UnknownGroupsDataTypesAndMessagesAreBadProtocol)
{
    enterState(kOpen);
    struct Case {
        TW_UINT32 dg;
        TW_UINT16 dat;
        TW_UINT16 msg;
    };
    // 2048 zeroed bytes give any call that reads its data a valid buffer, whatever structure it
    // expects.
    TW_UINT8 scratch[2048] = {};
    // The cases mix unknown groups and data types, known data types under the wrong group, and
    // known pairs with messages they do not take. Each must fail with BADPROTOCOL and leave the
    // open state unchanged.
    for (const Case c :
         {Case{0x0004, DAT_STATUS, MSG_GET}, Case{0, DAT_IDENTITY, MSG_GET},
          Case{DG_CONTROL, DAT_PARENT, MSG_OPENDSM}, Case{DG_CONTROL, 0x0077, MSG_GET},
          Case{DG_IMAGE, DAT_CIECOLOR, MSG_GET}, Case{DG_IMAGE, DAT_IDENTITY, MSG_GET},
          Case{DG_CONTROL, DAT_STATUS, MSG_SET}, Case{DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT},
          Case{DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY},
          Case{DG_CONTROL, DAT_PENDINGXFERS, MSG_SET}, Case{DG_CONTROL, DAT_SETUPMEMXFER, MSG_SET},
          Case{DG_IMAGE, DAT_IMAGELAYOUT, MSG_ENDXFER}}) {
        SCOPED_TRACE(std::to_string(c.dg) + "/" + std::to_string(c.dat) + "/" + std::to_string(c.msg));
        EXPECT_EQ(call(c.dg, c.dat, c.msg, scratch), TWRC_FAILURE);
        EXPECT_EQ(condition(), TWCC_BADPROTOCOL);
        EXPECT_EQ(state(), kOpen);
    }
}

TEST_F(StateMachine, ConditionCodeIsReportedOnceAndImageCallsClearIt)
{
    enterState(kOpen);
    TW_USERINTERFACE ui{1, 0, nullptr};
    // DISABLEDS in the open state fails with a sequence error, which sets the condition code.
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_FAILURE);
    TW_UINT32 group = 0;
    EXPECT_EQ(call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS); // control: kept
    EXPECT_EQ(group, DG_IMAGE);
    // The first read reports the code and the second reads SUCCESS, so reading the condition
    // resets it.
    EXPECT_EQ(condition(), TWCC_SEQERROR);
    EXPECT_EQ(condition(), TWCC_SUCCESS);

    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_FAILURE);
    TW_IMAGELAYOUT layout{};
    // Unlike the control call above, a successful image call resets the pending condition before
    // it is read.
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS); // image: cleared
    EXPECT_EQ(condition(), TWCC_SUCCESS);
    EXPECT_EQ(+layout.DocumentNumber, 1u);
    EXPECT_EQ(+layout.PageNumber, 1u);
    EXPECT_EQ(+layout.FrameNumber, 1u);
}

TEST_F(StateMachine, IdentityDescribesTheSource)
{
    TW_IDENTITY id{};
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
    // Before any open, the reported identifier is 0.
    EXPECT_EQ(+id.Id, 0u);
    EXPECT_EQ(id.ProtocolMajor, 1);
    EXPECT_EQ(id.ProtocolMinor, 8);
    EXPECT_EQ(+id.SupportedGroups, DG_CONTROL | DG_IMAGE);
    EXPECT_EQ(id.Version.MajorNum, 12); // "VER_MAJOR" of the installed dialog settings
    EXPECT_EQ(id.Version.Language, 13);
    EXPECT_STREQ(id.Version.Info, "April 1998");
    EXPECT_STREQ(id.ProductFamily, "Quorvin");
    EXPECT_STREQ(id.Manufacturer, "");
    // After the open the identity is the one the manager prepared, with its identifier.
    open();
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
    // After the open, the identity carries identifier 99, the Id the fixture's open gives the
    // source.
    EXPECT_EQ(+id.Id, 99u);
}

TEST_F(StateMachine, SecondApplicationIsRefusedAndTheFirstKeepsItsConnection)
{
    enterState(kEnabled);
    TW_IDENTITY other = app_;
    // Same identity as the first application except for its Id, so only the Id tells them apart.
    other.Id = 18;
    TW_IDENTITY source = identity_;
    EXPECT_EQ(DS_Entry(&other, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_MAXCONNECTIONS);
    TW_STATUS status{};
    // While the first application holds the connection, the second gets BADPROTOCOL for status and
    // close as well as for open.
    EXPECT_EQ(DS_Entry(&other, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_FAILURE);
    EXPECT_EQ(DS_Entry(&other, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADPROTOCOL);
    EXPECT_EQ(state(), kEnabled);
    // The connection stays with the first application's identifier throughout.
    EXPECT_EQ(+scansource::source().app.Id, 17u);
    // The first application goes on: its transfer is announced.
    pumpEvents();
    EXPECT_EQ(state(), kTransferReady);
    EXPECT_EQ(notices(), std::vector<std::string>{"MSG_XFERREADY"});
    // After it closes, the other one may open.
    TW_IDENTITY mine = identity_;
    EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &mine), TWRC_SUCCESS);
    // Closing frees the single connection, so the second application's open now succeeds.
    EXPECT_EQ(DS_Entry(&other, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
}

TEST_F(StateMachine, EnableWithoutUiNeedsASelectionAndChecksStatus)
{
    open();
    TW_USERINTERFACE ui{0, 0, nullptr};
    // With ShowUI 0 and no selection set, enabling fails with an operation error and the source
    // stays open.
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_OPERATIONERROR);
    EXPECT_EQ(state(), kOpen);

    script().docs = {document(3, 1)};
    setSelection({"10.77.0.11", 1, "", {3}, 0});
    // Once a selection exists, the enable is carried out and reaches kEnabled, but returns
    // CHECKSTATUS with condition BADVALUE.
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_CHECKSTATUS);
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    EXPECT_EQ(state(), kEnabled);
}

TEST_F(StateMachine, SelectionFileOfTheEnvironmentEnablesTheSource)
{
    const std::string file = sandbox() + "/selection.ini";
    pfWriteProfileString(file.c_str(), "Selection", "Device", "10.77.0.11");
    pfWriteProfileString(file.c_str(), "Selection", "Mailbox", "2");
    pfWriteProfileString(file.c_str(), "Selection", "Documents", "4, 3");
    script().docs = {document(3, 1), document(4, 1)};
    // The variable is set only across open and enable and removed before events are pumped, so the
    // file must be read during those two calls.
    setenv("PW_TWAIN_SELECTION", file.c_str(), 1);
    open();
    enable();
    unsetenv("PW_TWAIN_SELECTION");
    pumpEvents();
    EXPECT_EQ(state(), kTransferReady);
    // Of "4, 3", the first document becomes the request's current one and mailbox 2 its box.
    // Document 3 is left as the only queued document.
    EXPECT_EQ(source().request.doc.DocId, 4);
    EXPECT_EQ(source().request.boxNumber, 2);
    ASSERT_EQ(source().documents.size(), 1u);
    EXPECT_EQ(source().documents.front().DocId, 3);
}

TEST_F(StateMachine, ScannerThatCannotBeFoundIsReportedAndNothingIsAnnounced)
{
    script().docs = {document(3, 1)};
    setSelection({"10.77.0.12", 1, "", {3}, 0});
    open();
    enable();
    pumpEvents();
    EXPECT_EQ(state(), kEnabled);
    EXPECT_TRUE(notices().empty());
    ASSERT_FALSE(shownMessages().empty());
    EXPECT_EQ(shownMessages().back(),
              std::make_pair(SCN_MESSAGE_ID(SCN_E_NO_SCANNER), SCN_CAPTION_ID(SCN_E_NO_SCANNER)));
}

TEST_F(StateMachine, FailedOpenReleasesEverythingAndTheNextOpenWorks)
{
    // Moving the value table aside makes the next open fail. It is moved back before the second
    // open.
    const std::string table = settingsFile(TEVCOM_INI_VALUE_TABLE);
    const std::string kept = table + ".kept";
    std::filesystem::rename(table, kept);
    TW_IDENTITY source{};
    call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &source);
    source.Id = 99;
    // The open is given identifier 99, the same Id the fixture's open uses.
    EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_NODS);
    EXPECT_EQ(shownMessages().back(), std::make_pair(384, 640));
    // A failed open must leave the source loaded, clear the application's identifier and release
    // the start-up lock.
    EXPECT_EQ(state(), kLoaded);
    EXPECT_EQ(+scansource::source().app.Id, 0u);
    EXPECT_TRUE(otherProcessCanLock());
    std::filesystem::rename(kept, table);
    open();
    EXPECT_EQ(state(), kOpen);
}

TEST_F(StateMachine, TheOpenSourceHoldsTheStartUpLockUntilItCloses)
{
    // The lock is free before the open, held while the source is open, and free again once it
    // closes.
    EXPECT_TRUE(otherProcessCanLock());
    open();
    EXPECT_FALSE(otherProcessCanLock());
    TW_IDENTITY mine = identity_;
    ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &mine), TWRC_SUCCESS);
    EXPECT_TRUE(otherProcessCanLock());
}

} // namespace
} // namespace twaintest
