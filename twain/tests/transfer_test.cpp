// transfer_test.cpp - the page transfers on the build's sample pages: native bitmaps, memory strips
// and files agree with each other and with the page, the announcements from document to document,
// the transfer count, driver failures and the multi-page limitation.
#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <platform/messages.h>

#include "fixture.h"

namespace fs = std::filesystem;

namespace twaintest
{
namespace
{

using namespace scansource;

// An image as rows of octets, top row first, each row `bytesPerRow` long (padding cut off).
struct Rows {
    // Width and height are in pixels and rows, and bits is bits per pixel; the tests mostly
    // compare `rows` alone, so both sides must be cut to the same number of octets per row.
    int32_t width = 0, height = 0, bits = 0;
    std::vector<std::vector<uint8_t>> rows;
};

// Each helper drives one transfer mode and reduces its result to Rows, so native, memory and file
// deliveries of one held page can be compared with ==.
class Transfers : public SourceTest
{
  protected:
    // A failed DAT_IMAGEINFO is recorded as a test failure, but a zeroed structure is still
    // returned, so the test goes on with width 0 and 0 bits.
    TW_IMAGEINFO info()
    {
        TW_IMAGEINFO i{};
        EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &i), TWRC_SUCCESS);
        return i;
    }

    // A native transfer: the packed bitmap's rows, top first.
    Rows native(size_t* headerBytes = nullptr, std::vector<uint8_t>* palette = nullptr)
    {
        TW_HANDLE handle = nullptr;
        // A native transfer that ends with anything but TWRC_XFERDONE fails here; the handle is
        // still read below, and a null lock yields empty Rows.
        EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
        Rows out;
        const PfMemory block = pfMemoryOf(handle);
        const auto* dib = static_cast<const uint8_t*>(pfGlobalLock(block));
        if (dib == nullptr)
            return out;
        // The offsets are those of the 40-octet bitmap info header: width at 4, height at 8 and
        // bit count at 14.
        std::memcpy(&out.width, dib + 4, 4);
        std::memcpy(&out.height, dib + 8, 4);
        uint16_t bits = 0;
        std::memcpy(&bits, dib + 14, 2);
        out.bits = bits;
        // The rows follow the palette; the block is 4 octets longer than header, palette and rows.
        const size_t stride = (static_cast<size_t>(bits) * static_cast<size_t>(out.width) + 31) / 32 * 4;
        // The palette holds 2 entries of 4 octets for 1 bit and 256 entries for 8 bits; 24-bit
        // pages have none.
        const size_t rowsAt = 40 + (bits == 1 ? 8 : bits == 8 ? 1024 : 0);
        // The header size is whatever the block holds beyond the rows, so it includes the 4
        // trailing octets that the test expects in 52 = 40 + 8 + 4.
        const size_t header = pfGlobalSize(block) - stride * static_cast<size_t>(out.height);
        if (headerBytes != nullptr)
            *headerBytes = header;
        if (palette != nullptr)
            palette->assign(dib + 40, dib + rowsAt);
        // Only the octets that hold pixels are kept, e.g. width 1700 at 1 bit gives (1700 + 7) / 8
        // = 213 of the 216-octet stride.
        const size_t used = (static_cast<size_t>(bits) * static_cast<size_t>(out.width) + 7) / 8;
        // The bitmap stores rows bottom up, so walking y from the last row back to 0 yields
        // top-first order, as memory and file rows come.
        for (int32_t y = out.height - 1; y >= 0; --y) {
            const uint8_t* row = dib + rowsAt + static_cast<size_t>(y) * stride;
            out.rows.emplace_back(row, row + used);
        }
        pfGlobalUnlock(block);
        // The test releases the block itself once the transfer has handed it over.
        pfGlobalFree(block);
        return out;
    }

    // A memory transfer with buffers of `length` octets; `calls` counts the buffers.
    Rows memory(uint32_t length, int* calls = nullptr)
    {
        Rows out;
        // One buffer is reused for every call, and each strip's rows are copied out before the
        // next call overwrites it.
        std::vector<uint8_t> buffer(length);
        for (int n = 1;; ++n) {
            TW_IMAGEMEMXFER mem{};
            mem.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, length, buffer.data()};
            const TW_UINT16 rc = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem);
            // Only TWRC_SUCCESS (more strips follow) and TWRC_XFERDONE (last strip) continue; any
            // other code ends the transfer with the rows gathered so far.
            if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
                ADD_FAILURE() << "memory transfer ended with " << rc;
                return out;
            }
            // Strips must be contiguous: each one starts at the row count collected so far.
            EXPECT_EQ(+mem.YOffset, out.rows.size());
            EXPECT_EQ(+mem.BytesWritten, +mem.Rows * +mem.BytesPerRow);
            EXPECT_EQ(+mem.BytesPerRow % 4, 0u);
            out.width = static_cast<int32_t>(mem.Columns);
            // The octet count per row comes from info_, so info_ must be set with info() before
            // memory() is called, as every test does.
            const size_t used = (static_cast<size_t>(info_.BitsPerPixel) * mem.Columns + 7) / 8;
            for (uint32_t r = 0; r < mem.Rows; ++r)
                out.rows.emplace_back(buffer.data() + r * mem.BytesPerRow,
                                      buffer.data() + r * mem.BytesPerRow + used);
            if (rc == TWRC_XFERDONE) {
                if (calls != nullptr)
                    *calls = n;
                break;
            }
        }
        out.height = static_cast<int32_t>(out.rows.size());
        out.bits = info_.BitsPerPixel;
        return out;
    }

    TW_UINT16 endXfer(TW_PENDINGXFERS& pending)
    {
        return call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    }

    // A file transfer of the page into `file` in `format`: the set-up's and the transfer's codes.
    std::pair<TW_UINT16, TW_UINT16> toFile(const std::string& file, TW_UINT16 format)
    {
        TW_SETUPFILEXFER setup{};
        std::snprintf(setup.FileName, sizeof setup.FileName, "%s", file.c_str());
        setup.Format = format;
        const TW_UINT16 set = call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
        // The set-up runs in the statement above, before the transfer, and the transfer is
        // attempted even when the set-up was refused.
        return {set, call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr)};
    }

    // Bi-level rows read from a TIFF file with libtiff, as 0 black under the chocolate flavour.
    static Rows tiffRows(const std::string& file)
    {
        Rows out;
        // An unreadable file yields empty Rows, which then fail the comparisons instead of
        // crashing.
        TIFF* tif = TIFFOpen(file.c_str(), "r");
        if (tif == nullptr)
            return out;
        uint32_t w = 0, h = 0;
        uint16_t photometric = 0, bits = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        out.width = static_cast<int32_t>(w);
        out.height = static_cast<int32_t>(h);
        out.bits = bits;
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < h; ++y) {
            // A scanline read error stops the loop and leaves fewer rows than the height.
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
                break;
            // The whole scanline is inverted, padding bits of the last octet included, which is
            // why the negative-image test masks them before comparing.
            if (photometric == PHOTOMETRIC_MINISWHITE)
                for (uint8_t& b : line)
                    b = static_cast<uint8_t>(~b);
            out.rows.push_back(line);
        }
        TIFFClose(tif);
        return out;
    }

    // The share of set bits of a bi-level image (white under the chocolate flavour).
    static double setShare(const Rows& rows)
    {
        // Pixels are read most significant bit first: x = 9 is octet 1, shifted right by 7 − 1 =
        // 6. Only x < width is counted, so padding bits never enter the share, and an empty image
        // gives 0.
        size_t set = 0, all = 0;
        for (const auto& row : rows.rows)
            for (int32_t x = 0; x < rows.width; ++x, ++all)
                set += (row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
        return all == 0 ? 0.0 : static_cast<double>(set) / static_cast<double>(all);
    }

    // The last image information fetched; memory() reads BitsPerPixel from it.
    TW_IMAGEINFO info_{};
};

TEST_F(Transfers, NativeMemoryAndFileDeliverTheSamePage)
{
    // The sample's first page is fetched and held in state 600, and all three transfers below
    // deliver that same held page.
    enterState(kTransferReady, 1, "fax-mh-fine");
    info_ = info();
    EXPECT_EQ(info_.BitsPerPixel, 1);
    EXPECT_EQ(info_.PixelType, TWPT_BW);
    EXPECT_EQ(info_.SamplesPerPixel, 1);
    size_t header = 0;
    std::vector<uint8_t> palette;
    const Rows bitmap = native(&header, &palette);
    EXPECT_EQ(header, 52u); // 40 + black + white + 4
    EXPECT_EQ(palette, (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
    EXPECT_EQ(bitmap.width, info_.ImageWidth);
    EXPECT_EQ(bitmap.height, info_.ImageLength);
    // A fax page is mostly white paper: mostly set bits, 0 being black.
    EXPECT_GT(setShare(bitmap), 0.8);
    // After a native transfer the state falls back to 600 with the page still held, so the memory
    // and file transfers that follow repeat it.
    EXPECT_EQ(state(), kTransferReady);

    // The same page again, by memory and by file.
    const Rows strips = memory(32768);
    EXPECT_EQ(strips.rows, bitmap.rows);

    const std::string file = sandbox() + "/page.tif";
    // Both codes are checked together: set-up success, then a completed file transfer.
    ASSERT_EQ(toFile(file, TWFF_TIFF), std::pair(TW_UINT16{TWRC_SUCCESS}, TW_UINT16{TWRC_XFERDONE}));
    const Rows fromFile = tiffRows(file);
    EXPECT_EQ(fromFile.width, bitmap.width);
    EXPECT_EQ(fromFile.rows, bitmap.rows);
}

TEST_F(Transfers, NegativeImageIsDeliveredInvertedInEveryMode)
{
    // The setting is written before the source is opened and enabled; ImageBit 1 asks for inverted
    // lines.
    pfWriteProfileString(scansource::dialogSettings().c_str(), "PixelInfo", "ImageBit", "1");
    enterState(kTransferReady, 1, "fax-mh-fine");
    info_ = info();
    const Rows bitmap = native();
    EXPECT_LT(setShare(bitmap), 0.2); // white paper turned black
    // Memory strips pass through the same inversion in the reader chain, so they match the
    // inverted bitmap row for row.
    EXPECT_EQ(memory(32768).rows, bitmap.rows);
    // By file the page is converted, not copied, and inverted the same way.
    const std::string file = sandbox() + "/negative.tif";
    ASSERT_EQ(toFile(file, TWFF_TIFF), std::pair(TW_UINT16{TWRC_SUCCESS}, TW_UINT16{TWRC_XFERDONE}));
    const Rows fromFile = tiffRows(file);
    EXPECT_EQ(fromFile.height, bitmap.height);
    // The bits past the last pixel of a row carry nothing.
    const auto pixels = [](Rows rows) {
        // The count of unused bits in the last octet, e.g. width 1729 leaves (8 − 1) % 8 = 7 and
        // width 1728 leaves 0; the mask 0xFF << spare keeps only the pixel bits.
        const int spare = (8 - rows.width % 8) % 8;
        for (auto& row : rows.rows)
            if (!row.empty())
                row.back() = static_cast<uint8_t>(row.back() & (0xFF << spare));
        return rows.rows;
    };
    EXPECT_TRUE(pixels(fromFile) == pixels(bitmap));
}

// A window registered the way another program's window is found.
class RegisteredWindow
{
  public:
    // The window exists from construction until destruction, so it must be alive while the source
    // is enabled and the page transferred.
    RegisteredWindow(const char* className, const char* title)
        : window_(pfCreateWindow(className, title, &procedure, nullptr, PF_WINDOW_REGISTERED))
    {
    }
    ~RegisteredWindow() { pfDestroyWindow(window_); }
    // The platform window value is carried across as a TW_HANDLE through an integer cast, as the
    // application's parent window.
    TW_HANDLE handle() const { return reinterpret_cast<TW_HANDLE>(static_cast<uintptr_t>(window_)); }

  private:
    // The window procedure answers 0 to every message; the window only has to exist with its class
    // and title.
    static intptr_t procedure(PfWindow, uint32_t, uintptr_t, intptr_t) { return 0; }
    PfWindow window_;
};

TEST_F(Transfers, ApplicationsThatReadTheLocalCopyAgainKeepIt)
{
    struct Case {
        const char* sample;
        bool recognitionServer, scanningWindow;
        // Per the table, a grey page with neither window deletes once, a fax page with only the
        // recognition-server window deletes once, and the other two cases keep the copy.
        int deleted; // local copies removed after the page
    };
    const Case cases[] = {
        {"scan-dib-grey-a4-200", false, false, 1},
        {"scan-dib-grey-a4-200", true, false, 0},
        {"fax-mh-fine", true, false, 1},
        {"fax-mh-fine", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sample << c.recognitionServer << c.scanningWindow);
        // Each case restarts the fixture, so driver call counts and source state start from zero.
        TearDown();
        SetUp();
        // The windows are scoped to the loop body, so they are destroyed before the next case
        // registers its own.
        std::optional<RegisteredWindow> server, scanning;
        if (c.recognitionServer)
            server.emplace("ServerW32Class", "ICR Server");
        if (c.scanningWindow)
            scanning.emplace("AfxFrameOrView42", "TwainScan");
        script().docs = {document(3, 2)};
        script().pages = {{SCN_OK, samplePage(c.sample, 1)}};
        setSelection({"10.77.0.11", 1, "", {3}, 0});
        open();
        // The scanning window hands over ShowUI false: that is no fault there.
        TW_USERINTERFACE ui{TW_BOOL(c.scanningWindow ? 0 : 1), 0, scanning ? scanning->handle() : nullptr};
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        pumpEvents();
        ASSERT_EQ(state(), kTransferReady);
        info_ = info();
        // The rows are ignored; only the local-copy deletion that follows the end of the transfer
        // matters here.
        native();
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(endXfer(pending), TWRC_SUCCESS);
        // This counts driver deletions with argument 0, which is what slmFree issues for a
        // transferred page.
        EXPECT_EQ(script().calls["ScnDiskDeleteDoc(0)"], c.deleted);
    }
}

TEST_F(Transfers, VanillaFlavourDeliversZeroAsWhite)
{
    script().docs = {document(3, 1)};
    script().pages = {{SCN_OK, samplePage("fax-mh-fine", 1)}};
    setSelection({"10.77.0.11", 1, "", {3}, 0});
    open();
    // The flavour is set after opening and before enabling, so the page is fetched with zero
    // meaning white.
    ASSERT_EQ(setOneValue(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_VANILLA), TWRC_SUCCESS);
    enable();
    pumpEvents();
    info_ = info();
    // Fax paper is mostly white, so under the vanilla flavour the share of set bits falls below
    // 0.2.
    EXPECT_LT(setShare(memory(32768)), 0.2);
}

TEST_F(Transfers, GreyAndColourBitmapsKeepTheirPixels)
{
    struct Case {
        const char* sample;
        int bits;
        size_t header;
    };
    // The header sizes are 40 + 1024 + 4 for grey with its 256-entry palette, and 40 + 4 for
    // colour with none.
    for (const Case& c : {Case{"scan-dib-grey-a4-200", 8, 1068}, Case{"scan-dib-colour-a4-100", 24, 44}}) {
        SCOPED_TRACE(c.sample);
        TearDown();
        SetUp();
        enterState(kTransferReady, 1, c.sample);
        info_ = info();
        EXPECT_EQ(info_.BitsPerPixel, c.bits);
        EXPECT_EQ(info_.PixelType, c.bits == 8 ? TWPT_GRAY : TWPT_RGB);
        size_t header = 0;
        const Rows bitmap = native(&header);
        EXPECT_EQ(header, c.header);
        // The buffer length equals the source's default maximum from DAT_SETUPMEMXFER.
        Rows strips = memory(163850);
        // Memory rows are red, green, blue; the bitmap's blue, green, red.
        if (c.bits == 24)
            for (auto& row : strips.rows)
                for (size_t x = 0; x + 2 < row.size(); x += 3)
                    std::swap(row[x], row[x + 2]);
        EXPECT_EQ(strips.rows, bitmap.rows);
        // A bitmap page goes out as a bitmap file unchanged.
        const std::string file = sandbox() + "/page.bmp";
        ASSERT_EQ(toFile(file, TWFF_BMP), std::pair(TW_UINT16{TWRC_SUCCESS}, TW_UINT16{TWRC_XFERDONE}));
        // The copy is compared octet for octet with the held page's own file, which is what the
        // copy path of the file transfer produces.
        std::ifstream a(file, std::ios::binary),
            b(scansource::source().page.page.info.fileName, std::ios::binary);
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b)));
        // As JPEG it is converted.
        const std::string jpeg = sandbox() + "/page.jpg";
        ASSERT_EQ(toFile(jpeg, TWFF_JFIF), std::pair(TW_UINT16{TWRC_SUCCESS}, TW_UINT16{TWRC_XFERDONE}));
        std::ifstream j(jpeg, std::ios::binary);
        // A JPEG file starts with the octets FF D8.
        EXPECT_EQ(j.get(), 0xFF);
        EXPECT_EQ(j.get(), 0xD8);
    }
}

TEST_F(Transfers, MemoryBuffersOfOneRowAndTooSmallBuffers)
{
    enterState(kTransferReady, 1, "fax-mh-standard");
    info_ = info();
    // The source's row size for 1 bit: e.g. width 1728 gives (1759 / 8) / 4 × 4 = 216 octets.
    const uint32_t bytesPerRow = static_cast<uint32_t>((info_.ImageWidth + 31) / 8 / 4 * 4);
    std::vector<uint8_t> small(bytesPerRow - 1);
    TW_IMAGEMEMXFER mem{};
    mem.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, bytesPerRow - 1, small.data()};
    // A buffer one octet short of a row is refused with TWCC_BADVALUE, and no rows are consumed.
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    int calls = 0;
    const Rows rows = memory(bytesPerRow, &calls);
    // With a buffer of exactly one row, each call delivers one row, so the call count equals the
    // image height.
    EXPECT_EQ(calls, info_.ImageLength);
    EXPECT_EQ(rows.height, info_.ImageLength);
}

TEST_F(Transfers, ImageInfoResolutionFollowsTheUnits)
{
    enterState(kTransferReady, 1, "scan-dib-grey-a4-200");
    // The units default to inches, where 7874 pixels per metre round to exactly 200.
    TW_IMAGEINFO inches = info();
    EXPECT_EQ(inches.XResolution.Whole, 200);
    EXPECT_EQ(inches.XResolution.Frac, 0);
    // info() is called again after the change, and the resolution is recomputed from the current
    // units on each call.
    writeCapabilityValue("ICAP_UNITS", "Current", "TWUN_CENTIMETERS");
    const TW_IMAGEINFO cm = info();
    EXPECT_EQ(cm.XResolution.Whole, 78); // 7874 pixels per metre
    EXPECT_NEAR(cm.XResolution.Frac / 65536.0, 0.74, 0.01);
}

TEST_F(Transfers, FileSetUpDefaultsAndPageNames)
{
    // In state 400 (open) no page is held, so the default set-up is given without fetching.
    enterState(kOpen);
    TW_SETUPFILEXFER setup{};
    ASSERT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &setup), TWRC_SUCCESS);
    EXPECT_EQ(setup.Format, TWFF_JFIF);
    EXPECT_EQ(std::string(setup.FileName), dataFolder() + "/twain.jpg");
    // A name that cannot be opened is refused; the set-up stays.
    std::snprintf(setup.FileName, sizeof setup.FileName, "%s", "/nonexistent-folder/x.tif");
    setup.Format = TWFF_TIFF;
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADVALUE);
    // The name can be opened, but XBM is not one of the three formats accepted, so the set-up is
    // refused.
    setup.Format = TWFF_XBM;
    std::snprintf(setup.FileName, sizeof setup.FileName, "%s/x.xbm", sandbox().c_str());
    EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_BADVALUE);
}

TEST_F(Transfers, DocumentsAreAnnouncedOneAfterTheOther)
{
    // Document 3 has two pages and document 5 one; the page list feeds the driver's reads in that
    // order.
    script().docs = {document(3, 2), document(5, 1)};
    ScnPageInfo first = samplePage("fax-mh-standard", 1);
    script().pages = {
        {SCN_OK, first}, {SCN_OK, samplePage("fax-mh-standard", 2)}, {SCN_OK, samplePage("fax-mh-fine", 1)}};
    script().docFileName = first.fileName; // page 1 of the document is in the store
    setSelection({"10.77.0.11", 1, "", {3, 5}, 0});
    open();
    enable();
    pumpEvents();
    ASSERT_EQ(state(), kTransferReady);
    // The first announcement concerns the first selected document.
    EXPECT_EQ(source().request.doc.DocId, 3);

    TW_PENDINGXFERS pending{};
    info_ = info();
    native();
    ASSERT_EQ(endXfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 1); // the second page of document 3
    EXPECT_EQ(state(), kTransferReady);
    native();
    // The second transfer fetched page 2 of the same document.
    EXPECT_EQ(source().request.doc.CurrentPage, 2);
    ASSERT_EQ(endXfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    // With no pages pending the source falls back to state 500 (enabled) until the dialog
    // announces the next document.
    EXPECT_EQ(state(), kEnabled);
    pumpEvents(); // the dialog imports the next document
    EXPECT_EQ(state(), kTransferReady);
    EXPECT_EQ(source().request.doc.DocId, 5);
    native();
    ASSERT_EQ(endXfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    pumpEvents();
    // The dialog stays up for more imports: no request to close.
    EXPECT_EQ(notices(), (std::vector<std::string>{"MSG_XFERREADY", "MSG_XFERREADY"}));
    // One driver read per page: two for document 3 and one for document 5.
    EXPECT_EQ(script().calls["ScnRB"], 3);
}

TEST_F(Transfers, TransferCountEndsTheImport)
{
    script().docs = {document(3, 1), document(5, 1)};
    script().pages = {{SCN_OK, samplePage("fax-mh-standard", 1)}, {SCN_OK, samplePage("fax-mh-standard", 2)}};
    setSelection({"10.77.0.11", 1, "", {}, 0});
    open();
    // A transfer count of 1 ends the import after one page, even though two documents wait.
    ASSERT_EQ(setOneValue(CAP_XFERCOUNT, TWTY_INT16, 1), TWRC_SUCCESS);
    enable();
    pumpEvents();
    native();
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(endXfer(pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    // The remaining documents are dropped, so no further announcement follows; the next notice is
    // the close request.
    EXPECT_TRUE(source().documents.empty());
    pumpEvents();
    EXPECT_EQ(notices(), (std::vector<std::string>{"MSG_XFERREADY", "MSG_CLOSEDSREQ"}));
}

TEST_F(Transfers, DriverFailuresAreShownAndReported)
{
    struct Case {
        int32_t driver;
        TW_UINT16 cc;
        int backups;
    };
    // Only the decode failure is a problem result, so only it backs the document up and deletes it
    // with argument 1.
    for (const Case& c : {Case{SCN_E_PASSWORD, TWCC_NODS, 0}, Case{SCN_E_MEMORY, TWCC_LOWMEMORY, 0},
                          Case{SCN_E_DISK, TWCC_FILEWRITEERROR, 0}, Case{SCN_E_BUSY, TWCC_MAXCONNECTIONS, 0},
                          Case{SCN_E_DECODE, TWCC_BUMMER, 1}, Case{SCN_E_TIMEOUT, TWCC_BUMMER, 0}}) {
        SCOPED_TRACE(c.driver);
        TearDown();
        SetUp();
        enterState(kTransferReady);
        // The script is replaced after reaching state 600, so the first image call is the first
        // driver read, and it fails.
        script().pages = {{c.driver, ScnPageInfo{}}};
        TW_HANDLE handle = nullptr;
        EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_CANCEL);
        EXPECT_EQ(condition(), c.cc);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(state(), kTransferReady);
        ASSERT_FALSE(shownMessages().empty());
        // The message shown is the pair of identifiers that the failing driver result maps to.
        EXPECT_EQ(shownMessages().back(), std::make_pair(SCN_MESSAGE_ID(c.driver), SCN_CAPTION_ID(c.driver)));
        EXPECT_EQ(script().calls["ScnDiskBackupDoc"], c.backups);
        EXPECT_EQ(script().calls["ScnDiskDeleteDoc(1)"], c.backups);
        // The failure blocks further fetches until the next announcement.
        EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_CANCEL);
        // The second call did not reach the driver: the stored failure makes the fetch return at
        // once.
        EXPECT_EQ(script().calls["ScnRB"], 1);
        pumpEvents();
        EXPECT_EQ(notices().back(), "MSG_CLOSEDSREQ");
    }
}

TEST_F(Transfers, OnePageApplicationsAreRefusedTheSecondPage)
{
    // Listed without readable version information: one page only.
    pfWriteProfileString(dialogSettings().c_str(), "LimitOfMultiPageReading", "EXE_NAME1",
                         "twain_unit_tests");
    script().docs = {document(3, 2)};
    ScnPageInfo first = samplePage("fax-mh-standard", 1);
    script().pages = {{SCN_OK, first}, {SCN_OK, samplePage("fax-mh-standard", 2)}};
    script().docFileName = first.fileName;
    setSelection({"10.77.0.11", 1, "", {3}, 0});
    open();
    enable();
    pumpEvents();
    native(); // the first page is never refused
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(endXfer(pending), TWRC_SUCCESS);
    ASSERT_EQ(pending.Count, 1);
    TW_HANDLE handle = nullptr;
    // The second page fails the multi-page check and is cancelled without producing a block.
    EXPECT_EQ(call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_CANCEL);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(shownMessages().back(), std::make_pair(331, 587));
    EXPECT_EQ(state(), kTransferring); // until the application ends the transfer
    // MSG_RESET ends the transfer that the refusal left in state 700.
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(state(), kEnabled);
}

} // namespace
} // namespace twaintest
