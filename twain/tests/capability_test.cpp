// capability_test.cpp - capability negotiation: every listed capability answers with its container,
// changes round-trip through MSG_SET, MSG_GETCURRENT, MSG_RESET and MSG_GETDEFAULT and persist in
// the capability file, and the refusals the negotiation has.
#include <cmath>

#include "fixture.h"

namespace twaintest
{
namespace
{

using namespace scansource;

// Adds helpers that read typed values out of an answer's raw bytes: offset 0 holds the two-octet
// item type, and the item or the container header follows it.
class Capabilities : public SourceTest
{
  protected:
    // Copies a T out of the bytes with memcpy, so alignment does not matter. When the answer is
    // too short it returns a zero T, so the comparison fails instead of reading past the buffer.
    // For example, at<uint32_t>(c, 2) needs at least 6 bytes.
    template <typename T> static T at(const Container& c, size_t offset)
    {
        T v{};
        if (offset + sizeof v <= c.bytes.size())
            std::memcpy(&v, c.bytes.data() + offset, sizeof v);
        return v;
    }
    // The one-value item of an answer (first 4 octets after the item type).
    static uint32_t item(const Container& c) { return at<uint32_t>(c, 2); }
    // Reinterprets the 32 bits of a one-value item as TW_FIX32, so the test can check the Whole
    // and Frac parts the source wrote.
    static TW_FIX32 fix(uint32_t bits)
    {
        TW_FIX32 f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

// Every capability of CAP_SUPPORTEDCAPS with the item type and the containers of MSG_GET,
// MSG_GETCURRENT and MSG_GETDEFAULT that the installed capability file gives it.
struct Listed {
    TW_UINT16 cap;
    TW_UINT16 type;
    // The expected container types for MSG_GET, MSG_GETCURRENT and MSG_GETDEFAULT, in that order;
    // the loop below matches them by position.
    TW_UINT16 get, current, byDefault;
};

// Short aliases that keep the rows of kListed narrow.
constexpr TW_UINT16 E = TWON_ENUMERATION, O = TWON_ONEVALUE, A = TWON_ARRAY;

// clang-format off
constexpr Listed kListed[] = {
    {CAP_XFERCOUNT,      TWTY_INT16,  O, O, O},
    {ICAP_COMPRESSION,   TWTY_UINT16, E, O, O},
    {ICAP_PIXELTYPE,     TWTY_UINT16, E, O, O},
    {ICAP_UNITS,         TWTY_UINT16, E, O, O},
    {ICAP_XFERMECH,      TWTY_UINT16, E, O, O},
    {CAP_CAPTION,        TWTY_STR255, O, O, O},
    {CAP_FEEDERENABLED,  TWTY_BOOL,   E, O, O},
    {CAP_FEEDERLOADED,   TWTY_BOOL,   O, O, O},
    {CAP_SUPPORTEDCAPS,  TWTY_UINT16, A, A, A},
    {CAP_EXTENDEDCAPS,   TWTY_UINT16, A, A, A},
    {CAP_AUTOFEED,       TWTY_BOOL,   E, O, O},
    {CAP_CLEARPAGE,      TWTY_BOOL,   O, O, O},
    {CAP_FEEDPAGE,       TWTY_BOOL,   O, O, O},
    {CAP_REWINDPAGE,     TWTY_BOOL,   O, O, O},
    {0x100b,             TWTY_BOOL,   E, O, O}, // CAP_INDICATORS
    {0x100e,             TWTY_BOOL,   O, O, O}, // CAP_UICONTROLLABLE
    {0x100f,             TWTY_BOOL,   O, O, O}, // CAP_DEVICEONLINE
    {0x110c,             TWTY_UINT16, E, O, O}, // ICAP_IMAGEFILEFORMAT
    {0x1111,             TWTY_FIX32,  O, O, O}, // ICAP_PHYSICALWIDTH
    {0x1112,             TWTY_FIX32,  O, O, O}, // ICAP_PHYSICALHEIGHT
    {ICAP_XRESOLUTION,   TWTY_FIX32,  E, O, O},
    {ICAP_YRESOLUTION,   TWTY_FIX32,  E, O, O},
    {0x111c,             TWTY_UINT16, E, O, O}, // ICAP_BITORDER
    {ICAP_PIXELFLAVOR,   TWTY_UINT16, E, O, O},
    {0x1120,             TWTY_UINT16, E, O, O}, // ICAP_PLANARCHUNKY
    {ICAP_BITDEPTH,      TWTY_UINT16, E, O, O},
};
// clang-format on

TEST_F(Capabilities, EveryListedCapabilityAnswersWithItsContainer)
{
    open();
    const Container supported = capability(MSG_GET, CAP_SUPPORTEDCAPS);
    ASSERT_EQ(supported.rc, TWRC_SUCCESS);
    // NumItems sits at offset 2 of the array answer, after the item type. A capability the source
    // lists but the table lacks changes the count and fails here.
    EXPECT_EQ(at<uint32_t>(supported, 2), std::size(kListed));
    for (size_t i = 0; i < std::size(kListed); ++i) {
        const Listed& l = kListed[i];
        SCOPED_TRACE("capability " + std::to_string(l.cap));
        // Each UINT16 item lies 2*i octets after ItemList, so the table order must equal the order
        // the source lists them in.
        EXPECT_EQ(at<uint16_t>(supported, offsetof(TW_ARRAY, ItemList) + 2 * i), l.cap);
        const TW_UINT16 messages[] = {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT};
        const TW_UINT16 containers[] = {l.get, l.current, l.byDefault};
        // Each of the three messages must succeed and answer with the expected container and item
        // type. The message number tags any failure so the trace names both the capability and the
        // message.
        for (int m = 0; m < 3; ++m) {
            const Container c = capability(messages[m], l.cap);
            ASSERT_EQ(c.rc, TWRC_SUCCESS) << "message " << messages[m];
            EXPECT_EQ(c.conType, containers[m]) << "message " << messages[m];
            EXPECT_EQ(at<uint16_t>(c, 0), l.type) << "message " << messages[m];
        }
    }
}

// A change of one capability: the value set, how the file keeps it, and its default.
struct RoundTrip {
    TW_UINT16 cap;
    TW_UINT16 type;
    // The raw one-value item that is sent. For TWTY_FIX32 the whole part is in the low half, so
    // 300u means 300.0.
    uint32_t value;
    const char* section;
    // The text the file's "Current" key must hold after MSG_SET, as a name or a number in the
    // file's own notation.
    const char* stored; // "Current" in the file after MSG_SET
    // The text "Current" must hold again after MSG_RESET.
    const char* storedDefault;
    // The item expected from MSG_GETCURRENT and MSG_GETDEFAULT after the reset. CAP_XFERCOUNT's -1
    // appears as 0xFFFF because the item is masked to 16 bits.
    uint32_t defaultValue;
};

// clang-format off
const RoundTrip kRoundTrips[] = {
    {CAP_XFERCOUNT,     TWTY_INT16,  5,      "CAP_XFERCOUNT",     "5",                "-1",             0xFFFF},
    {ICAP_XFERMECH,     TWTY_UINT16, 2,      "ICAP_XFERMECH",     "TWSX_MEMORY",      "TWSX_NATIVE",    0},
    {ICAP_UNITS,        TWTY_UINT16, 1,      "ICAP_UNITS",        "TWUN_CENTIMETERS", "TWUN_INCHES",    0},
    {ICAP_PIXELFLAVOR,  TWTY_UINT16, 1,      "ICAP_PIXELFLAVOR",  "TWPF_VANILLA",     "TWPF_CHOCOLATE", 0},
    {ICAP_PIXELTYPE,    TWTY_UINT16, 2,      "ICAP_PIXELTYPE",    "TWPT_RGB",         "TWPT_BW",        0},
    {CAP_FEEDERENABLED, TWTY_BOOL,   1,      "CAP_FEEDERENABLED", "TRUE",             "FALSE",          0},
    {ICAP_BITDEPTH,     TWTY_UINT16, 8,      "ICAP_BITDEPTH",     "8",                "1",              1},
    {ICAP_XRESOLUTION,  TWTY_FIX32,  300u,   "ICAP_XRESOLUTION",  "300.000000",       "200.000000",     200u},
};
// clang-format on

TEST_F(Capabilities, ChangesRoundTripThroughTheCapabilityFile)
{
    open();
    for (const RoundTrip& r : kRoundTrips) {
        SCOPED_TRACE(r.section);
        // Fixed-point values travel as TW_FIX32 bits: the whole part in the low half.
        EXPECT_EQ(setOneValue(r.cap, r.type, r.value), TWRC_SUCCESS);
        EXPECT_EQ(condition(), TWCC_SUCCESS);
        // MSG_SET must write the value to the file at once. For example, ICAP_UNITS 1 is stored as
        // "TWUN_CENTIMETERS".
        EXPECT_EQ(capFile(r.section, "Current"), r.stored);
        const Container current = capability(MSG_GETCURRENT, r.cap);
        ASSERT_EQ(current.rc, TWRC_SUCCESS);
        EXPECT_EQ(current.conType, TWON_ONEVALUE);
        // Fixed-point answers are compared on the whole part only. Other items are masked to their
        // low 16 bits, where a 16-bit type's value sits in a one-value item.
        if (r.type == TWTY_FIX32)
            EXPECT_EQ(fix(item(current)).Whole, static_cast<TW_INT16>(r.value));
        else
            EXPECT_EQ(item(current) & (r.type == TWTY_UINT32 ? 0xFFFFFFFFu : 0xFFFFu), r.value);

        // MSG_RESET must put the file's default back into "Current" and restore "Allowed" from
        // "PowerON". Both get messages must then report the default, e.g. ICAP_BITDEPTH goes from
        // 8 back to 1.
        const Container reset = capability(MSG_RESET, r.cap);
        ASSERT_EQ(reset.rc, TWRC_SUCCESS);
        EXPECT_EQ(capFile(r.section, "Current"), r.storedDefault);
        EXPECT_EQ(capFile(r.section, "Allowed"), capFile(r.section, "PowerON"));
        for (TW_UINT16 msg : {MSG_GETCURRENT, MSG_GETDEFAULT}) {
            const Container c = capability(msg, r.cap);
            ASSERT_EQ(c.rc, TWRC_SUCCESS);
            if (r.type == TWTY_FIX32)
                EXPECT_EQ(fix(item(c)).Whole, static_cast<TW_INT16>(r.defaultValue));
            else
                EXPECT_EQ(item(c) & 0xFFFFu, r.defaultValue);
        }
    }
}

TEST_F(Capabilities, FixedPointValueIsStoredWithSixDecimals)
{
    open();
    // Frac 0x8000 is half of 65536, so this value is 400.5. It gets TWCC_BADVALUE, while 400 with
    // Frac 0 is accepted and written with six decimals.
    const TW_FIX32 dpi{400, 0x8000}; // 400.5 is not allowed: 400 is
    uint32_t bits;
    // The TW_FIX32 bytes are copied into a plain integer so they pass through setOneValue's
    // uint32_t parameter unchanged.
    std::memcpy(&bits, &dpi, sizeof bits);
    EXPECT_EQ(setOneValue(ICAP_YRESOLUTION, TWTY_FIX32, bits), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    const TW_FIX32 allowed{400, 0};
    std::memcpy(&bits, &allowed, sizeof bits);
    EXPECT_EQ(setOneValue(ICAP_YRESOLUTION, TWTY_FIX32, bits), TWRC_SUCCESS);
    EXPECT_EQ(capFile("ICAP_YRESOLUTION", "Current"), "400.000000");
}

TEST_F(Capabilities, ValuesPersistAcrossLoadsAndOpenResetsTheTransferSettings)
{
    open();
    ASSERT_EQ(setOneValue(ICAP_UNITS, TWTY_UINT16, 1), TWRC_SUCCESS);
    ASSERT_EQ(setOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWRC_SUCCESS);
    ASSERT_EQ(setOneValue(CAP_XFERCOUNT, TWTY_INT16, 7), TWRC_SUCCESS);
    // Detaching and attaching again reloads the library, so only what the capability file kept can
    // survive. Units stay 1, while the open returns the mechanism to native and the count to -1,
    // in the file too.
    detach();
    ASSERT_TRUE(attach());
    open();
    EXPECT_EQ(item(capability(MSG_GETCURRENT, ICAP_UNITS)) & 0xFFFF, 1u);
    // The open resets the transfer mechanism, the pixel flavour, the feeder and the count.
    EXPECT_EQ(item(capability(MSG_GETCURRENT, ICAP_XFERMECH)) & 0xFFFF, static_cast<uint32_t>(TWSX_NATIVE));
    EXPECT_EQ(item(capability(MSG_GETCURRENT, CAP_XFERCOUNT)) & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(capFile("ICAP_XFERMECH", "Current"), "TWSX_NATIVE");
}

TEST_F(Capabilities, EnumerationCarriesTheCurrentAndDefaultIndexes)
{
    open();
    ASSERT_EQ(setOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    const Container c = capability(MSG_GET, ICAP_XFERMECH);
    ASSERT_EQ(c.conType, TWON_ENUMERATION);
    // Enumeration layout after the item type: NumItems at 2, CurrentIndex at 6 and DefaultIndex at
    // 10, each 4 octets. Native is at index 0, file at 1 (checked below) and memory at 2.
    EXPECT_EQ(at<uint32_t>(c, 2), 3u);  // NumItems
    EXPECT_EQ(at<uint32_t>(c, 6), 2u);  // CurrentIndex: TWSX_MEMORY
    EXPECT_EQ(at<uint32_t>(c, 10), 0u); // DefaultIndex: TWSX_NATIVE
    EXPECT_EQ(at<uint16_t>(c, offsetof(TW_ENUMERATION, ItemList) + 2), TWSX_FILE);
    // A known application that cannot take file transfers is offered two mechanisms only.
    source().photoEditor = true;
    EXPECT_EQ(at<uint32_t>(capability(MSG_GET, ICAP_XFERMECH), 2), 2u);
    EXPECT_EQ(setOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADVALUE);
}

TEST_F(Capabilities, RangeValuesAreRoundedDownToTheirStep)
{
    open();
    // "Allowed" of the form "low_to_high,step" is a range. 205 lies in 100..600 and is rounded
    // down to the step, giving 200. 650 lies above the top, is refused, and leaves "Current" at
    // 200.
    writeCapabilityValue("CAP_XFERCOUNT", "Allowed", "100_to_600,50");
    EXPECT_EQ(setOneValue(CAP_XFERCOUNT, TWTY_INT16, 205), TWRC_SUCCESS);
    EXPECT_EQ(capFile("CAP_XFERCOUNT", "Current"), "200");
    EXPECT_EQ(setOneValue(CAP_XFERCOUNT, TWTY_INT16, 650), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    EXPECT_EQ(capFile("CAP_XFERCOUNT", "Current"), "200");

    // A range container replaces the allowed values, the current and the default.
    writeCapabilityValue("CAP_XFERCOUNT", "Set", "TWON_ONEVALUE,TWON_RANGE");
    // The test owns this block and frees it at the end, because the answer is read back from the
    // same block.
    const PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, sizeof(TW_RANGE));
    *static_cast<TW_RANGE*>(pfGlobalLock(block)) = TW_RANGE{TWTY_INT16, 1, 10, 1, 2, 3};
    pfGlobalUnlock(block);
    TW_CAPABILITY data{CAP_XFERCOUNT, TWON_RANGE, twHandleOf(block)};
    EXPECT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &data), TWRC_SUCCESS);
    EXPECT_EQ(capFile("CAP_XFERCOUNT", "Allowed"), "1_to_10,1");
    EXPECT_EQ(capFile("CAP_XFERCOUNT", "Current"), "3");
    EXPECT_EQ(capFile("CAP_XFERCOUNT", "Default"), "2");
    // The answer goes back in the application's own container.
    EXPECT_EQ(data.ConType, TWON_RANGE);
    // The unary plus makes a plain copy, so EXPECT_EQ does not bind a reference to the struct's
    // field.
    EXPECT_EQ(+static_cast<TW_RANGE*>(pfGlobalLock(block))->MaxValue, 10u);
    pfGlobalUnlock(block);
    pfGlobalFree(block);
}

TEST_F(Capabilities, Refusals)
{
    open();
    // Kept so the test can check afterwards that the forbidden reset left the file as it was.
    const std::string supported = capFile("CAP_SUPPORTEDCAPS", "Allowed");
    struct Case {
        const char* what;
        TW_UINT16 msg;
        TW_UINT16 cap;
        TW_UINT16 cc;
    };
    // Unknown or unsupported capabilities and the caption reset give TWCC_BADCAP. A message
    // negotiation does not handle, and a reset the file forbids, give TWCC_BADPROTOCOL.
    for (const Case& c :
         {Case{"a number the value table lacks", MSG_GET, 0x1234, TWCC_BADCAP},
          Case{"an unsupported but named capability", MSG_GET, 0x1004 /* CAP_TIMEDATE */, TWCC_BADCAP},
          Case{"a message the negotiation lacks", MSG_QUERYSUPPORT, ICAP_XFERMECH, TWCC_BADPROTOCOL},
          Case{"a reset the file forbids", MSG_RESET, CAP_SUPPORTEDCAPS, TWCC_BADPROTOCOL},
          Case{"the caption reset", MSG_RESET, CAP_CAPTION, TWCC_BADCAP}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(capability(c.msg, c.cap).rc, TWRC_FAILURE);
        EXPECT_EQ(condition(), c.cc);
    }
    EXPECT_EQ(capFile("CAP_SUPPORTEDCAPS", "Allowed"), supported); // the forbidden reset changed nothing

    EXPECT_EQ(setOneValue(CAP_CAPTION, TWTY_STR255, 0), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADCAP);
    EXPECT_EQ(setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, 7), TWRC_FAILURE); // not an allowed value
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    // A refused value leaves "Current" at its default of TWPT_BW.
    EXPECT_EQ(capFile("ICAP_PIXELTYPE", "Current"), "TWPT_BW");
    EXPECT_EQ(setOneValue(CAP_FEEDERLOADED, TWTY_BOOL, 0), TWRC_FAILURE); // "Set" is NONE
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    EXPECT_EQ(setOneValue(CAP_REWINDPAGE, TWTY_BOOL, 1), TWRC_FAILURE); // without a feeder
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    // CAP_REWINDPAGE is accepted only once the feeder is enabled, so the order of these two sets
    // matters.
    ASSERT_EQ(setOneValue(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    EXPECT_EQ(setOneValue(CAP_REWINDPAGE, TWTY_BOOL, 1), TWRC_SUCCESS);
}

TEST_F(Capabilities, AfterEnablingOnlyExtendedCapabilitiesChange)
{
    open();
    // The application narrows the extended capabilities to the transfer count.
    const PfMemory block =
        pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, offsetof(TW_ARRAY, ItemList) + 2);
    auto* array = static_cast<TW_ARRAY*>(pfGlobalLock(block));
    array->ItemType = TWTY_UINT16;
    array->NumItems = 1;
    const uint16_t xferCount = CAP_XFERCOUNT;
    std::memcpy(array->ItemList, &xferCount, 2);
    pfGlobalUnlock(block);
    TW_CAPABILITY data{CAP_EXTENDEDCAPS, TWON_ARRAY, twHandleOf(block)};
    EXPECT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &data), TWRC_SUCCESS);
    // The file keeps an array value as a bracketed list of capability names.
    EXPECT_EQ(capFile("CAP_EXTENDEDCAPS", "Current"), "[CAP_XFERCOUNT]");
    // An item outside the allowed ones is refused.
    const uint16_t units = ICAP_UNITS;
    std::memcpy(static_cast<TW_ARRAY*>(pfGlobalLock(block))->ItemList, &units, 2);
    pfGlobalUnlock(block);
    // Set again before the second call because the first answer is written back into the same
    // structure.
    data.ConType = TWON_ARRAY;
    EXPECT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &data), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    // Frees through data.hContainer, the container that data names after both answers.
    pfGlobalFree(pfMemoryOf(data.hContainer));

    // The scripted driver lists document 3, and the selection picks it from mailbox 1, so enable()
    // goes ahead without a dialog.
    script().docs = {document(3, 1)};
    setSelection({"10.77.0.11", 1, "", {3}, 0});
    enable();
    // Once enabled, CAP_XFERCOUNT can still be set because it was left as the only extended
    // capability. Setting or resetting any other capability gives TWCC_BADCAP.
    EXPECT_EQ(setOneValue(CAP_XFERCOUNT, TWTY_INT16, 4), TWRC_SUCCESS);
    EXPECT_EQ(setOneValue(CAP_CLEARPAGE, TWTY_BOOL, 1), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADCAP);
    EXPECT_EQ(setOneValue(ICAP_UNITS, TWTY_UINT16, 1), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADCAP);
    EXPECT_EQ(capability(MSG_RESET, ICAP_UNITS).rc, TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADCAP);
}

TEST_F(Capabilities, CaptionIsTheDocumentNameWhileATransferIsReady)
{
    // Reads the STR255 one-value answer: two octets of item type, then the string. The answer must
    // be exactly that size.
    const auto caption = [&] {
        const Container c = capability(MSG_GET, CAP_CAPTION);
        EXPECT_EQ(c.rc, TWRC_SUCCESS);
        EXPECT_EQ(c.bytes.size(), 2u + sizeof(TW_STR255));
        return std::string(reinterpret_cast<const char*>(c.bytes.data()) + 2);
    };
    // The "%CL...%" prefix in this name must be dropped, so the caption expected later is
    // "Angebot".
    script().docs = {document(3, 1, "%CL123-456%Angebot")};
    script().docs[0].DocType = 3;
    setSelection({"10.77.0.11", 1, "", {3}, 0});
    open();
    // Before enabling there is no current document, so the caption is empty.
    EXPECT_EQ(caption(), "");
    enable();
    // Runs the queued dialog commands, which import the selection and make the source
    // transfer-ready.
    pumpEvents();
    ASSERT_EQ(state(), kTransferReady);
    EXPECT_EQ(caption(), "Angebot");
}

TEST_F(Capabilities, MemorySetUpComesFromTheCapabilityFile)
{
    open();
    TW_SETUPMEMXFER setup{};
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    // These are the built-in sizes, which the installed capability file also gives.
    EXPECT_EQ(+setup.MinBufSize, 1u);
    EXPECT_EQ(+setup.MaxBufSize, 163850u);
    EXPECT_EQ(+setup.Preferred, 32768u);
    // A key in this section overrides the matching size on the next MSG_GET.
    writeCapabilityValue("Setup Memory Transfer", "Preferred", "4096");
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(+setup.Preferred, 4096u);
    // Without the section the built-in sizes apply.
    pfWriteProfileString(source().capabilityFile.c_str(), "Setup Memory Transfer", nullptr, nullptr);
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(+setup.MinBufSize, 1u);
    EXPECT_EQ(+setup.MaxBufSize, 163850u);
    EXPECT_EQ(+setup.Preferred, 32768u);
}

} // namespace
} // namespace twaintest
