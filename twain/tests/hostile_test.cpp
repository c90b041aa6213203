// hostile_test.cpp - callers that break the protocol: null data and null origins for every
// triplet in every state, containers and buffers whose sizes lie, calls out of sequence and
// transfers ended that never began.  None may crash the source (the sanitizer build runs these).
#include "fixture.h"

namespace twaintest
{
namespace
{

using namespace scansource;

// An empty fixture that gives these tests their own suite name while reusing every SourceTest
// helper, including the mid-test TearDown and SetUp pairs.
class Hostile : public SourceTest
{
};

// One call address: the data group, data argument type and message that DS_Entry dispatches on;
// the table below lists 24 of them.
struct Triplet {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
};

// clang-format off
constexpr Triplet kTriplets[] = {
    {DG_CONTROL, DAT_IDENTITY, MSG_GET},          {DG_CONTROL, DAT_IDENTITY, MSG_OPENDS},
    {DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS},      {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS},
    {DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS},
    {DG_CONTROL, DAT_CAPABILITY, MSG_GET},        {DG_CONTROL, DAT_CAPABILITY, MSG_SET},
    {DG_CONTROL, DAT_CAPABILITY, MSG_RESET},      {DG_CONTROL, DAT_STATUS, MSG_GET},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_GET},      {DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER},
    {DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET},    {DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET},
    {DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET},     {DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT},
    {DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET},     {DG_CONTROL, DAT_XFERGROUP, MSG_GET},
    {DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT},    {DG_IMAGE, DAT_IMAGEINFO, MSG_GET},
    {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET},         {DG_IMAGE, DAT_PALETTE8, MSG_GET},
    {DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET},        {DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET},
    {DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET},
};
// clang-format on

constexpr int32_t kStates[] = {kLoaded, kOpen, kEnabled, kTransferReady, kTransferring};

// Runs 5 states times 24 triplets, 120 rounds, each on a freshly built source, so one round's
// damage cannot leak into the next.
TEST_F(Hostile, NullDataIsRefusedWithoutDamage)
{
    for (const int32_t from : kStates) {
        for (const Triplet& t : kTriplets) {
            // The trace prints state and triplet as plain numbers, so a failing round names itself
            // in the output.
            SCOPED_TRACE("state " + std::to_string(from) + " " + std::to_string(t.dg) + "/" +
                         std::to_string(t.dat) + "/" + std::to_string(t.msg));
            // Detach first, then attach again in SetUp: a null-data call may have moved the state,
            // and each round must start exactly from `from`.
            TearDown();
            SetUp();
            // For kLoaded this returns at once; for kTransferring the state is forced by hand
            // after reaching transfer-ready.
            enterState(from);
            // Null data for every triplet, including ones such as MSG_ENABLEDS whose data the
            // source must read or fill in.
            const TW_UINT16 rc = call(t.dg, t.dat, t.msg, nullptr);
            // Whatever writes an answer into the data cannot succeed without it.
            const bool answers = t.msg == MSG_GET || t.msg == MSG_GETDEFAULT || t.msg == MSG_OPENDS ||
                                 t.msg == MSG_ENABLEDS || (t.dat == DAT_CAPABILITY);
            // DAT_IMAGEFILEXFER is exempt because its MSG_GET takes no data at all; filePage in
            // the network tests passes nullptr on purpose. Any DAT_CAPABILITY message counts as
            // answering, so MSG_SET and MSG_RESET with null must fail too.
            if (answers && t.dat != DAT_IMAGEFILEXFER) {
                EXPECT_NE(rc, TWRC_SUCCESS);
            }
            // The source still answers sensibly.
            TW_IDENTITY id{};
            // A working identity query after the bad call shows that the entry point and the
            // source's globals are still usable.
            EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
            // The state must stay inside the range the source can legally be in, whatever the
            // refused call was.
            EXPECT_GE(state(), kLoaded);
            EXPECT_LE(state(), kTransferring);
        }
    }
}

// An origin of null or with identifier 0 must never be matched to the application the source is
// open for, neither when opening nor once open.
TEST_F(Hostile, NullOriginIsNeverTakenForTheConnectedApplication)
{
    TW_IDENTITY source{};
    // Only the source's own identity is needed, as data for MSG_OPENDS.
    call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &source);
    // A refused open still leaves a readable condition code, fetched with the fixture's proper
    // origin.
    EXPECT_EQ(DS_Entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    TW_IDENTITY nobody{}; // identifier 0 means no application
    // Identifier 0 is refused as well, and the state stays kLoaded.
    EXPECT_EQ(DS_Entry(&nobody, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_FAILURE);
    EXPECT_EQ(state(), kLoaded);
    // Opens properly with app_ (Id 17), so the source now has a connected application to confuse a
    // null origin with.
    open();
    TW_STATUS status{};
    // Even a harmless status query with a null origin is refused once a session exists, and so is
    // closing; the state stays kOpen.
    EXPECT_EQ(DS_Entry(nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_FAILURE);
    EXPECT_EQ(DS_Entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_FAILURE);
    EXPECT_EQ(state(), kOpen);
}

// A capability container for MSG_SET whose block is `size` octets, starting with `head`.
PfMemory containerOf(size_t size, const std::vector<uint8_t>& head)
{
    // The block is zero-filled, so every byte past `head` reads as zero; in the range case, 8 of
    // its 10 bytes are zeros.
    const PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, size);
    auto* p = static_cast<uint8_t*>(pfGlobalLock(block));
    // Copies no more than the block holds, so a `head` longer than `size` cannot overrun it.
    std::memcpy(p, head.data(), std::min(size, head.size()));
    pfGlobalUnlock(block);
    return block;
}

// Each MSG_SET container is malformed, and the source must refuse it with TWCC_BADVALUE without
// reading past the block or storing anything.
TEST_F(Hostile, CapabilityContainersThatLieAboutTheirSize)
{
    open();
    // The stored current value is remembered so the checks after the loops can prove that no
    // refused set reached the settings file.
    const std::string before = capFile("ICAP_XFERMECH", "Current");
    struct Case {
        const char* what;
        TW_UINT16 cap;
        TW_UINT16 conType;
        size_t size;
        std::vector<uint8_t> head;
    };
    // The first two bytes of each head are the item type. In the array case, the count bytes
    // promise vastly more items than an eight-byte block can hold, and in the last case the
    // container type is one the source does not know.
    const Case cases[] = {
        {"a one-value cut after its item type", ICAP_XFERMECH, TWON_ONEVALUE, 2, {TWTY_UINT16, 0}},
        {"a one-value of another item type", ICAP_XFERMECH, TWON_ONEVALUE, 6, {TWTY_STR255, 0, 1, 0, 0, 0}},
        {"an array promising more items than it holds",
         CAP_EXTENDEDCAPS,
         TWON_ARRAY,
         8,
         {TWTY_UINT16, 0, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"an array cut inside its header", CAP_EXTENDEDCAPS, TWON_ARRAY, 4, {TWTY_UINT16, 0, 1, 0}},
        {"a range shorter than a range", CAP_XFERCOUNT, TWON_RANGE, 10, {TWTY_INT16, 0}},
        {"an unknown container type", ICAP_XFERMECH, 99, 64, {TWTY_UINT16, 0}},
    };
    // The test frees each block itself after the call, whatever the answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PfMemory block = containerOf(c.size, c.head);
        // twHandleOf turns the platform block into the handle a TWAIN application would pass.
        TW_CAPABILITY data{c.cap, c.conType, twHandleOf(block)};
        EXPECT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &data), TWRC_FAILURE);
        EXPECT_EQ(condition(), TWCC_BADVALUE);
        pfGlobalFree(block);
    }
    // Handles that are no blocks at all.
    for (TW_HANDLE bogus : {static_cast<TW_HANDLE>(nullptr), twHandleOf(0x7FFFFFF0u)}) {
        // A null handle and an address that no allocation returned; both must be refused before
        // anything is locked or read.
        TW_CAPABILITY data{ICAP_XFERMECH, TWON_ONEVALUE, bogus};
        EXPECT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &data), TWRC_FAILURE);
        EXPECT_EQ(condition(), TWCC_BADVALUE);
    }
    // Neither the transfer mechanism nor the extended-capability list changed: the list still
    // equals the installed default.
    EXPECT_EQ(capFile("ICAP_XFERMECH", "Current"), before);
    EXPECT_EQ(capFile("CAP_EXTENDEDCAPS", "Current"),
              "[CAP_XFERCOUNT,CAP_CLEARPAGE,CAP_FEEDPAGE,CAP_REWINDPAGE]");
}

// Buffers that cannot be written must be refused with TWCC_BADVALUE, and a real but short buffer
// must be clamped to its actual size.
TEST_F(Hostile, MemoryBuffersThatAreNotThere)
{
    // Transfer-ready puts the memory transfer in sequence, so any refusal comes from the buffer
    // alone.
    enterState(kTransferReady);
    struct Case {
        const char* what;
        TW_MEMORY memory;
    };
    const Case cases[] = {
        {"a null pointer", {TWMF_APPOWNS | TWMF_POINTER, 65536, nullptr}},
        {"a handle that is no block", {TWMF_APPOWNS | TWMF_HANDLE, 65536, twHandleOf(0x7FFFFFF0u)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh struct each round keeps an earlier answer from leaking into this round's checks.
        TW_IMAGEMEMXFER mem{};
        mem.Memory = c.memory;
        EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem), TWRC_FAILURE);
        EXPECT_EQ(condition(), TWCC_BADVALUE);
    }
    // A block smaller than the length it claims: only the block's size is written.
    const PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE, 300);
    // The claimed length of 1 << 20, which is 1048576 bytes, is far more than the 300-byte block.
    // The source has to use the block's real size, so at most 300 bytes are written, and at least
    // one row must still fit.
    TW_IMAGEMEMXFER mem{};
    mem.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_HANDLE, 1 << 20, twHandleOf(block)};
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem), TWRC_SUCCESS);
    EXPECT_LE(+mem.BytesWritten, 300u);
    EXPECT_GT(+mem.Rows, 0u);
    pfGlobalFree(block);
}

// Transfer calls made before a transfer exists, a second end of a transfer, and a close during a
// memory transfer.
TEST_F(Hostile, CallsOutOfSequence)
{
    // Both are reused across rounds; `handle` must still be null after every refused native
    // transfer.
    TW_PENDINGXFERS pending{};
    TW_HANDLE handle = nullptr;
    // Ending a transfer that never began, resetting one, transferring before anything is ready.
    for (const int32_t from : {kLoaded, kOpen, kEnabled}) {
        SCOPED_TRACE(from);
        TearDown();
        SetUp();
        enterState(from);
        // All three calls need a pending transfer; in states below transfer-ready each must fail
        // with TWCC_SEQERROR.
        EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_FAILURE);
        EXPECT_EQ(condition(), TWCC_SEQERROR);
        EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_FAILURE);
        EXPECT_EQ(condition(), TWCC_SEQERROR);
        EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_FAILURE);
        EXPECT_EQ(condition(), TWCC_SEQERROR);
        EXPECT_EQ(state(), from); // a stray call skips no step
        // A refused native transfer hands out no handle.
        EXPECT_EQ(handle, nullptr);
        // The scripted driver recorded no ScnRB call, so the refused transfer never reached the
        // driver.
        EXPECT_EQ(script().calls["ScnRB"], 0);
    }
    // Ending twice: the second end finds nothing to end.
    TearDown();
    SetUp();
    enterState(kTransferReady);
    // The one document holds one page, so the first end empties the queue and leaves Count at 0.
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_SEQERROR);
    // Closing in the middle of a memory transfer releases it.
    TearDown();
    // A fresh source in transfer-ready with a 256-byte buffer, so the memory transfer stops after
    // its first strip.
    SetUp();
    enterState(kTransferReady);
    std::vector<uint8_t> buffer(256);
    TW_IMAGEMEMXFER mem{};
    mem.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, 256, buffer.data()};
    // After one strip the source is in the middle of a transfer and holds a buffer and a page.
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem), TWRC_SUCCESS);
    TW_IDENTITY mine = identity_;
    // The close goes through while the transfer is still open, and it must release both things it
    // held.
    EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &mine), TWRC_SUCCESS);
    EXPECT_EQ(source().memory, nullptr);
    EXPECT_FALSE(source().page.held);
    // With the source closed, the same strip request is refused.
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem), TWRC_FAILURE);
}

// FileName is filled with 'a' to its last byte, so it has no terminating zero; the source must
// refuse it and not read past the array.
TEST_F(Hostile, FileNamesWithoutTerminator)
{
    enterState(kOpen);
    TW_SETUPFILEXFER setup{};
    std::memset(setup.FileName, 'a', sizeof setup.FileName);
    // TIFF is a format the test also uses elsewhere, so only the name is at fault here.
    setup.Format = TWFF_TIFF;
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADVALUE);
}

} // namespace
} // namespace twaintest
