// network_test.cpp - the data source end to end: the built scansource.ds loaded as an application
// loads it, the real driver, lookup service and a simulated scanner on the test network.  Every
// page that arrives by native, memory or file transfer is compared pixel for pixel with the bitmap
// that boxtool fetches for the same page.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <twain_types.h>
#include <unistd.h>

#include <platform/memory.h>
#include <platform/profile.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;
using namespace slmtest;

namespace
{

// The documents of mailbox 1 of the simulated scanner, in document order.
const std::vector<std::string> kSamples = {"fax-mh-standard", "scan-dib-grey-a4-200",
                                           "scan-dib-colour-a4-100"};
// Pages per document, in the same order as kSamples.
const std::vector<int> kPages = {3, 3, 3};

// An image as RGB pixels, top row first.
struct Image {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // The defaulted comparison covers width, height and every pixel, so equality means a
    // pixel-for-pixel match.
    bool operator==(const Image&) const = default;
};

// Decodes a packed bitmap (header, palette, rows) of 1, 8 or 24 bits into RGB pixels.
Image decodeBitmap(const uint8_t* dib, size_t size)
{
    // Reads the BMP information header at its standard offsets: header size at 0, width at 4,
    // height at 8, bit count at 14 and colours used at 32. A negative height marks top-down rows.
    Image out;
    // Fewer than 40 bytes cannot hold the header; the empty image then compares unequal to any
    // reference.
    if (size < 40)
        return out;
    int32_t width, height;
    uint16_t bits;
    uint32_t headerSize, coloursUsed;
    std::memcpy(&headerSize, dib, 4);
    std::memcpy(&width, dib + 4, 4);
    std::memcpy(&height, dib + 8, 4);
    std::memcpy(&bits, dib + 14, 2);
    std::memcpy(&coloursUsed, dib + 32, 4);
    const bool topDown = height < 0;
    height = std::abs(height);
    // 24-bit bitmaps have no palette; otherwise colours used, or 2^bits when it is 0 (2 entries
    // for 1 bit, 256 for 8).
    const size_t colours = bits == 24 ? 0 : (coloursUsed != 0 ? coloursUsed : (1u << bits));
    const uint8_t* palette = dib + headerSize;
    const uint8_t* rows = palette + colours * 4;
    // Rows are padded to multiples of 4 bytes: 1 bit at width 1700 gives (1700 + 31) / 32 * 4 =
    // 216 bytes.
    const size_t stride = (static_cast<size_t>(bits) * static_cast<size_t>(width) + 31) / 32 * 4;
    // Rows that would run past the buffer give back an empty image instead of a read out of
    // bounds.
    if (rows + stride * static_cast<size_t>(height) > dib + size)
        return out;
    out.width = width;
    out.height = height;
    for (int32_t y = 0; y < height; ++y) {
        // Bottom-up bitmaps store their last row first, so output row y comes from stored row
        // height - 1 - y.
        const uint8_t* row = rows + stride * static_cast<size_t>(topDown ? y : height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            if (bits == 24) {
                const uint8_t* p = row + x * 3;
                // 24-bit pixels are stored blue, green, red; they are packed as 0xRRGGBB.
                out.pixels.push_back(p[2] << 16 | p[1] << 8 | p[0]);
                continue;
            }
            // At 1 bit, the most significant bit is the leftmost pixel; x 9 reads bit 6 of byte 1.
            const size_t index = bits == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
            const uint8_t* c = palette + index * 4;
            out.pixels.push_back(c[2] << 16 | c[1] << 8 | c[0]);
        }
    }
    return out;
}

// Reads the whole file and requires the "BM" magic and the 14-byte file header; anything else
// returns an empty image.
Image decodeBitmapFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 14 || bytes[0] != 'B' || bytes[1] != 'M')
        return {};
    return decodeBitmap(bytes.data() + 14, bytes.size() - 14);
}

// Where two images of the same size first differ, for the failure message.
std::string firstDifference(const Image& a, const Image& b)
{
    // `first` starts at the size, so it is only used once some pixel differs; `differing++ == 0`
    // records the first differing index only.
    size_t differing = 0, first = a.pixels.size();
    for (size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i)
        if (a.pixels[i] != b.pixels[i] && differing++ == 0)
            first = i;
    std::ostringstream out;
    out << differing << " of " << a.pixels.size() << " pixels differ";
    // The index becomes coordinates: with width 100, index 250 is x 50, y 2.
    if (differing != 0 && a.width > 0)
        out << ", first at x " << first % static_cast<size_t>(a.width) << " y "
            << first / static_cast<size_t>(a.width) << ": " << std::hex << a.pixels[first] << " instead of "
            << b.pixels[first];
    return out.str();
}

// Gives boxtool its own store under the sandbox, waits for it, and returns its exit status.
int runBoxtool(const std::vector<std::string>& args)
{
    std::vector<std::string> full = {program("BOXTOOL"), "--store", sandboxRoot() + "/boxtool-store"};
    full.insert(full.end(), args.begin(), args.end());
    return startProgram(full).wait();
}

// ----- the source's dialog, found by its window and control names -----------------------------

QWidget* dialogWindow()
{
    // Returns the first visible top-level window named TW_FILE_LB, or null once the dialog has
    // closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("TW_FILE_LB") && w->isVisible())
            return w;
    return nullptr;
}

int dialogPage()
{
    QWidget* dialog = dialogWindow();
    // Returns the stacked widget's current page, or -1 when no dialog is shown.
    return dialog != nullptr ? dialog->findChild<QStackedWidget*>()->currentIndex() : -1;
}

// The shown page's control of an id.
template <typename T> T* control(int id)
{
    // Searches only the page currently shown, for a child named "id<N>"; controls on other pages
    // are not found.
    QWidget* dialog = dialogWindow();
    if (dialog == nullptr)
        return nullptr;
    return dialog->findChild<QStackedWidget*>()->currentWidget()->findChild<T*>(
        QStringLiteral("id%1").arg(id));
}

void click(int id)
{
    // An ASSERT here returns from click only, so the calling test goes on and fails on its next
    // check.
    auto* b = control<QAbstractButton>(id);
    ASSERT_NE(b, nullptr) << "no button " << id << " on page " << dialogPage();
    ASSERT_TRUE(b->isEnabled()) << "button " << id << " is disabled";
    QTest::mouseClick(b, Qt::LeftButton);
}

// Answers every message box the source shows with its first choice (yes, or OK) and keeps the
// texts.
class BoxAnswerer
{
  public:
    // Polls every 20 ms. A message box runs its own event loop, which still delivers this timer,
    // so open boxes get answered.
    BoxAnswerer()
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            texts.push_back(box->text().toStdString());
            // Yes if the box has it, otherwise accept, which answers an OK-only box.
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->accept();
        });
        timer_.start();
    }
    std::vector<std::string> texts;

  private:
    // Owned by the answerer, so answering stops when it goes out of scope.
    QTimer timer_;
};

class TwainNet : public testing::Test
{
  protected:
    // Starts the service and one simulator with three mailboxes, then fetches the references once
    // for the whole suite. fetched_ keeps boxtool's status and each SetUp checks it.
    static void SetUpTestSuite()
    {
        const fs::path install = fs::path(sandboxRoot()) / "install";
        for (const char* t : {"QVNDLG12", "QVN1CP12", "QVN2CP12", "QVNUTL12", "QVNDEV12"}) {
            fs::copy_file(fs::path(TWAIN_TEMPLATE_DIR) / (std::string(t) + ".IN_"),
                          install / (std::string(t) + ".IN_"), fs::copy_options::overwrite_existing);
            fs::copy_file(fs::path(TWAIN_TEMPLATE_DIR) / (std::string(t) + ".IN_"),
                          install / (std::string(t) + ".ini"), fs::copy_options::overwrite_existing);
        }
        fs::copy_file(fs::path(TWAIN_TEMPLATE_DIR) / "QvnHInfo.tx_", install / "QvnHInfo.tx_",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(TWAIN_TEMPLATE_DIR) / "QvnHInfo.tx_", install / "QvnHInfo.txt",
                      fs::copy_options::overwrite_existing);
        writeSettings("[LocalBroadCast]\nTimeout=1\n");
        service_ = new Child(startService());
        // Mailbox 1 holds the three samples as documents 1 to 3, in kSamples order.
        std::string body = "[scanner]\nproduct = Quorvin MF 4020\naddress = " + scannerAddress(1) +
                           "\nfunctional_unit = 7\nlist_entries = 4\nchunk_size = 65536\n"
                           "[mailbox.1]\nnumber = 1\nname = Intake\n";
        for (size_t i = 0; i < kSamples.size(); ++i)
            body += "[mailbox.1.document." + std::to_string(i + 1) + "]\nsample = " + kSamples[i] +
                    "\nid = " + std::to_string(i + 1) + "\n";
        // Mailbox 2 holds a document whose retrieval breaks off after its first page; mailbox 3 a
        // copy of the first document for the cancelled import, whose delivered pages leave the
        // local store.
        body += "[mailbox.2]\nnumber = 2\nname = Faults\n[mailbox.2.document.1]\nsample = " + kSamples[0] +
                "\nid = 1\ndefective_after_pages = 1\n";
        body += "[mailbox.3]\nnumber = 3\nname = Cancel\n";
        for (size_t i = 0; i < kSamples.size(); ++i)
            body += "[mailbox.3.document." + std::to_string(i + 1) + "]\nsample = " + kSamples[i] +
                    "\nid = " + std::to_string(i + 1) + "\n";
        const std::string file = sandboxRoot() + "/sim1.ini";
        std::ofstream(file) << body;
        scanner_ = new Child(startSimulator(1, file, sandboxRoot() + "/sim1.log"));
        // What boxtool makes of every page: the reference.
        reference_ = sandboxRoot() + "/reference";
        fs::create_directories(reference_);
        // Only mailbox 1 is fetched, so reference() always reads box1 files; mailbox 3 holds the
        // same samples under the same ids.
        fetched_ =
            runBoxtool({"fetch", scannerAddress(1), "1", "--all", "--format", "bmp", "-o", reference_});
    }
    // The QApplication goes first, before the child processes are deleted.
    static void TearDownTestSuite()
    {
        application_.reset();
        delete scanner_;
        scanner_ = nullptr;
        delete service_;
        service_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(fetched_, 0) << "boxtool could not fetch the reference pages";
        // Names the scanner, mailbox 1 and documents 1, 2 and 3 for the runs without the dialog;
        // startWithDialog removes the variable again.
        const std::string selection = sandboxRoot() + "/selection.ini";
        std::ofstream(selection) << "[Selection]\nDevice=" << scannerAddress(1)
                                 << "\nMailbox=1\nDocuments=1,2,3\n";
        setenv("PW_TWAIN_SELECTION", selection.c_str(), 1);
        // An empty log per test, so notice counts start at zero.
        log_ = sandboxRoot() + "/dsm.log";
        std::ofstream(log_, std::ios::trunc).close();
        setenv("TWAINDSM_LOG", log_.c_str(), 1);
        // Each test loads the source anew and TearDown closes it.
        library_ = dlopen(program("SCANSOURCE").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        entry_ = reinterpret_cast<DSENTRYPROC>(dlsym(library_, "DS_Entry"));
        ASSERT_NE(entry_, nullptr);
        app_.Id = 1;
    }
    void TearDown() override
    {
        if (library_ != nullptr)
            dlclose(library_);
    }

    TW_UINT16 call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data)
    {
        return entry_(&app_, dg, dat, msg, data);
    }

    // The call's return code is ignored; a status that was never written reads as 0.
    TW_UINT16 condition()
    {
        TW_STATUS status{};
        call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }

    // Counts lines that contain `name` anywhere.
    size_t notices(const char* name)
    {
        std::ifstream in(log_);
        std::string line;
        size_t n = 0;
        while (std::getline(in, line))
            n += line.find(name) != std::string::npos;
        return n;
    }

    // Opens, selects the transfer mechanism and enables the source.
    void start(TW_UINT16 mechanism)
    {
        TW_IDENTITY source{};
        ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &source), TWRC_SUCCESS);
        // Given Id 2 before opening, the same as a manager would assign.
        source.Id = 2;
        ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS) << condition();
        const PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, sizeof(TW_ONEVALUE));
        *static_cast<TW_ONEVALUE*>(pfGlobalLock(block)) = TW_ONEVALUE{TWTY_UINT16, mechanism};
        pfGlobalUnlock(block);
        TW_CAPABILITY cap{ICAP_XFERMECH, TWON_ONEVALUE, twHandleOf(block)};
        ASSERT_EQ(call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS) << condition();
        // Frees the block through the handle the capability holds after the call.
        pfGlobalFree(pfMemoryOf(cap.hContainer));
        TW_USERINTERFACE ui{1, 0, nullptr};
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS) << condition();
    }

    // Feeds events until the n-th transfer-ready notice has come.
    bool awaitReady(size_t n)
    {
        // The count is cumulative, so the second document waits for the second transfer-ready
        // notice; at most 50 event rounds.
        for (int i = 0; i < 50 && notices("MSG_XFERREADY") < n; ++i) {
            TW_EVENT event{};
            call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        }
        return notices("MSG_XFERREADY") >= n;
    }

    // Builds names such as "<address>-box1-doc2-p3.bmp"; a width of 0 marks a missing or
    // unreadable reference.
    Image reference(int doc, int page)
    {
        const std::string name = reference_ + "/" + scannerAddress(1) + "-box1-doc" + std::to_string(doc) +
                                 "-p" + std::to_string(page) + ".bmp";
        Image image = decodeBitmapFile(name);
        EXPECT_GT(image.width, 0) << name;
        return image;
    }

    // Runs the whole import with `transfer` delivering each page as an image.
    template <typename Transfer> void importAll(TW_UINT16 mechanism, Transfer transfer)
    {
        start(mechanism);
        for (size_t doc = 1; doc <= kSamples.size(); ++doc) {
            SCOPED_TRACE(kSamples[doc - 1]);
            ASSERT_TRUE(awaitReady(doc));
            // A Count of 1 only starts the loop; every end of a transfer overwrites it with the
            // number of pages left.
            TW_PENDINGXFERS pending{1, 0};
            for (int page = 1; pending.Count != 0; ++page) {
                SCOPED_TRACE(page);
                // Stops a source that never reaches a Count of 0 from looping on forever.
                ASSERT_LE(page, kPages[doc - 1]);
                TW_IMAGEINFO info{};
                ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS) << condition();
                const Image got = transfer(info);
                const Image want = reference(static_cast<int>(doc), page);
                EXPECT_EQ(got.width, want.width);
                EXPECT_EQ(got.height, want.height);
                EXPECT_TRUE(got == want) << firstDifference(got, want);
                // After the last page, a Count of 0 ends the document, and its page number must
                // then equal the expected count.
                ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
                if (pending.Count == 0) {
                    EXPECT_EQ(page, kPages[doc - 1]);
                }
            }
        }
        TW_USERINTERFACE ui{1, 0, nullptr};
        EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        TW_IDENTITY source{};
        EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    }

    // The handle is a platform block holding a packed bitmap; it is decoded and then freed here.
    // Any code other than TWRC_XFERDONE gives an empty image.
    Image nativePage()
    {
        TW_HANDLE handle = nullptr;
        const TW_UINT16 rc = call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
        lastRc_ = rc;
        if (rc != TWRC_XFERDONE)
            return {};
        const PfMemory block = pfMemoryOf(handle);
        const auto* dib = static_cast<const uint8_t*>(pfGlobalLock(block));
        Image image = dib != nullptr ? decodeBitmap(dib, pfGlobalSize(block)) : Image{};
        pfGlobalUnlock(block);
        pfGlobalFree(block);
        return image;
    }

    // Pulls strips into one 32768-byte buffer until TWRC_XFERDONE, appending mem.Rows rows of
    // mem.BytesPerRow bytes each; any other failing code abandons the page.
    Image memoryPage(const TW_IMAGEINFO& info)
    {
        Image image;
        std::vector<uint8_t> buffer(32768);
        for (;;) {
            TW_IMAGEMEMXFER mem{};
            mem.Memory =
                TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
            const TW_UINT16 rc = call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem);
            lastRc_ = rc;
            if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE)
                return {};
            image.width = static_cast<int32_t>(mem.Columns);
            for (uint32_t r = 0; r < mem.Rows; ++r) {
                const uint8_t* row = buffer.data() + r * mem.BytesPerRow;
                for (int32_t x = 0; x < image.width; ++x) {
                    if (info.BitsPerPixel == 24)
                        image.pixels.push_back(row[x * 3] << 16 | row[x * 3 + 1] << 8 | row[x * 3 + 2]);
                    else if (info.BitsPerPixel == 8)
                        image.pixels.push_back(row[x] * 0x010101u);
                    else // chocolate: 0 is black
                        image.pixels.push_back(((row[x / 8] >> (7 - x % 8)) & 1) ? 0xFFFFFFu : 0u);
                }
                ++image.height;
            }
            if (rc == TWRC_XFERDONE)
                return image;
        }
    }

    // A new file name for each page, for example file-1.bmp then file-2.bmp; the file transfer
    // itself takes no data.
    Image filePage()
    {
        TW_SETUPFILEXFER setup{};
        const std::string file = sandboxRoot() + "/file-" + std::to_string(++files_) + ".bmp";
        std::snprintf(setup.FileName, sizeof setup.FileName, "%s", file.c_str());
        setup.Format = TWFF_BMP;
        EXPECT_EQ(call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
        lastRc_ = call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
        return lastRc_ == TWRC_XFERDONE ? decodeBitmapFile(file) : Image{};
    }

    // One page by the mechanism; lastRc_ keeps the transfer's return code.
    Image page(TW_UINT16 mechanism, const TW_IMAGEINFO& info)
    {
        // Any mechanism other than native or memory is treated as file transfer.
        return mechanism == TWSX_NATIVE   ? nativePage()
               : mechanism == TWSX_MEMORY ? memoryPage(info)
                                          : filePage();
    }

    // Opens the source and shows its dialog, as an application that runs Qt itself.
    void startWithDialog(TW_UINT16 mechanism)
    {
        // Without the selection file, the source is expected to show its dialog on page 0.
        unsetenv("PW_TWAIN_SELECTION");
        if (!application_) {
            // QApplication keeps references to argc and argv, so they are static and outlive it;
            // the application is created once and reused by later tests.
            static int argc = 1;
            static char name[] = "twain_network_tests";
            static char* argv[] = {name, nullptr};
            application_ = std::make_unique<QApplication>(argc, argv);
        }
        std::ofstream(log_, std::ios::trunc).close();
        start(mechanism);
        ASSERT_NE(dialogWindow(), nullptr);
        ASSERT_EQ(dialogPage(), 0);
    }

    // Chooses the scanner and opens a mailbox.
    void openMailbox(int box)
    {
        // Exactly one scanner must be listed before the dialog moves on through the pages, each
        // click checked by the page it lands on.
        auto* scanners = control<QListWidget>(8193);
        ASSERT_NE(scanners, nullptr);
        ASSERT_EQ(scanners->count(), 1) << "the scanner search found no scanner";
        click(4098);
        ASSERT_EQ(dialogPage(), 1);
        QTest::keyClicks(control<QLineEdit>(12290), QString::number(box));
        click(4100);
        ASSERT_EQ(dialogPage(), 2);
    }

    // Selects the documents of these numbers in the list (a line holds the number after its mark).
    void selectDocuments(std::vector<int> ids)
    {
        // Characters 1 to 10 of each line, trimmed, must be the number alone; toInt returns 0
        // otherwise and the line stays unselected.
        auto* list = control<QListWidget>(8194);
        ASSERT_NE(list, nullptr);
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i) {
            const int id = list->item(i)->text().mid(1, 10).trimmed().toInt();
            if (std::find(ids.begin(), ids.end(), id) != ids.end())
                list->item(i)->setSelected(true);
        }
        // Equal counts mean every wanted id matched exactly one line.
        ASSERT_EQ(list->selectedItems().size(), static_cast<qsizetype>(ids.size()));
    }

    // Pulls the pages of the announced document and compares each with boxtool's bitmap.
    void transferDocument(TW_UINT16 mechanism, size_t announced, int doc, int pages)
    {
        SCOPED_TRACE(doc);
        // `announced` is the cumulative notice count; `doc` picks the reference, which is not
        // always the same number.
        ASSERT_TRUE(awaitReady(announced));
        TW_PENDINGXFERS pending{1, 0};
        for (int p = 1; pending.Count != 0; ++p) {
            SCOPED_TRACE(p);
            ASSERT_LE(p, pages);
            TW_IMAGEINFO info{};
            ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS) << condition();
            const Image got = page(mechanism, info);
            EXPECT_EQ(lastRc_, TWRC_XFERDONE) << condition();
            EXPECT_TRUE(got == reference(doc, p)) << firstDifference(got, reference(doc, p));
            ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        }
    }

    void pump(int times = 10)
    {
        for (int i = 0; i < times; ++i) {
            TW_EVENT event{};
            call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        }
    }

    void stop()
    {
        TW_USERINTERFACE ui{1, 0, nullptr};
        EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        // Disabling must also close the dialog.
        EXPECT_EQ(dialogWindow(), nullptr);
        TW_IDENTITY source{};
        EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    }

    static std::unique_ptr<QApplication> application_;
    static Child* service_;
    static Child* scanner_;
    static std::string reference_;
    static int fetched_;
    void* library_ = nullptr;
    DSENTRYPROC entry_ = nullptr;
    TW_IDENTITY app_{};
    std::string log_;
    TW_UINT16 lastRc_ = 0;
    int files_ = 0;
};

std::unique_ptr<QApplication> TwainNet::application_;

Child* TwainNet::service_ = nullptr;
Child* TwainNet::scanner_ = nullptr;
std::string TwainNet::reference_;
// -1 until the suite setup stores boxtool's status, so a suite setup that never ran fails every
// test.
int TwainNet::fetched_ = -1;

TEST_F(TwainNet, NativeTransferMatchesTheFetchedPages)
{
    // Each lambda checks the return code of the mechanism it drives.
    importAll(TWSX_NATIVE, [&](const TW_IMAGEINFO&) {
        Image image = nativePage();
        EXPECT_EQ(lastRc_, TWRC_XFERDONE) << condition();
        return image;
    });
}

TEST_F(TwainNet, MemoryTransferMatchesTheFetchedPages)
{
    importAll(TWSX_MEMORY, [&](const TW_IMAGEINFO& info) {
        Image image = memoryPage(info);
        EXPECT_EQ(lastRc_, TWRC_XFERDONE) << condition();
        return image;
    });
}

TEST_F(TwainNet, FileTransferAsBitmapMatchesTheFetchedPages)
{
    importAll(TWSX_FILE, [&](const TW_IMAGEINFO&) {
        Image image = filePage();
        EXPECT_EQ(lastRc_, TWRC_XFERDONE) << condition();
        return image;
    });
}

// ----- through the dialog ----------------------------------------------------------------------

TEST_F(TwainNet, DialogImportsTwoChosenDocumentsInEveryMode)
{
    // All three mechanisms run on the same loaded source, one after another; startWithDialog
    // clears the log, so the counts apply per mechanism.
    for (const TW_UINT16 mechanism : {TWSX_NATIVE, TWSX_MEMORY, TWSX_FILE}) {
        SCOPED_TRACE(mechanism);
        startWithDialog(mechanism);
        openMailbox(1);
        ASSERT_EQ(control<QListWidget>(8194)->count(), 3);
        selectDocuments({1, 3});
        click(4105);
        ASSERT_EQ(dialogPage(), 3);
        transferDocument(mechanism, 1, 1, kPages[0]);
        // Second announced document, compared with the references of document 3.
        transferDocument(mechanism, 2, 3, kPages[2]);
        // The queue is done: the dialog shows the mailbox again and the source stays enabled.
        pump();
        EXPECT_EQ(dialogPage(), 2);
        // Two transfer-ready notices and no close request: the queue is finished, and the source
        // stays enabled.
        EXPECT_EQ(notices("MSG_XFERREADY"), 2u);
        EXPECT_EQ(notices("MSG_CLOSEDSREQ"), 0u);
        stop();
    }
}

// Mailbox 3's documents are copies of mailbox 1's, so mailbox 1's references apply.
TEST_F(TwainNet, DialogCancelInTheMiddleClosesAfterTheCurrentPage)
{
    startWithDialog(TWSX_NATIVE);
    openMailbox(3);
    selectDocuments({1, 2, 3});
    click(4105);
    ASSERT_TRUE(awaitReady(1));
    TW_IMAGEINFO info{};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS) << condition();
    // One page is delivered before the cancel.
    EXPECT_TRUE(nativePage() == reference(1, 1));
    {
        BoxAnswerer answerer; // "yes" to the question whether to cancel
        // The cancel's confirmation box is answered inside this scope; the answerer is gone before
        // the transfer is ended.
        click(4103);
        ASSERT_EQ(answerer.texts.size(), 1u);
        EXPECT_NE(answerer.texts[0].find("Trotzdem abbrechen?"), std::string::npos);
    }
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    // Ending the transfer reports nothing left, so the rest of document 1 and documents 2 and 3
    // are dropped.
    EXPECT_EQ(pending.Count, 0);
    pump();
    EXPECT_EQ(notices("MSG_CLOSEDSREQ"), 1u);
    EXPECT_EQ(notices("MSG_XFERREADY"), 1u);
    stop();
}

TEST_F(TwainNet, DialogMultiPageLimitationRefusesAPageOfAnotherFormat)
{
    // This program is an application whose pages must all have one depth: its version record
    // (the sidecar beside the executable) and its limitation entry in the dialog settings.
    char self[4096] = {};
    // readlink writes no terminator; the zeroed buffer and size - 1 leave one.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string sidecar = std::string(self) + ".version";
    std::ofstream(sidecar) << "[VarFileInfo]\nTranslation=0409 04B0\n";
    startWithDialog(TWSX_NATIVE);
    std::string dialogSettings;
    // The dialog settings are looked for only after the source has started.
    for (const auto& e : fs::recursive_directory_iterator(sandboxRoot() + "/config"))
        if (e.path().filename() == "QVNDLG12.ini")
            dialogSettings = e.path();
    ASSERT_FALSE(dialogSettings.empty());
    // Only the file name goes into the limitation entry.
    const std::string exe = fs::path(self).filename();
    pfWriteProfileString(dialogSettings.c_str(), "LimitOfMultiPageReading", "EXE_NAME1", exe.c_str());
    pfWriteProfileString(dialogSettings.c_str(), "LimitOfMultiPageReading", "LIMITATION_TYPE1", "32");

    openMailbox(1);
    // Document 2 goes through whole; the refusal has to hit document 3's first page.
    selectDocuments({2, 3}); // grey pages, then colour pages
    BoxAnswerer answerer;
    click(4105);
    transferDocument(TWSX_NATIVE, 1, 2, kPages[1]);
    ASSERT_TRUE(awaitReady(2));
    TW_IMAGEINFO info{};
    ASSERT_EQ(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS) << condition();
    // The refused page reports 24 bits, the depth that differs from document 2's pages.
    EXPECT_EQ(info.BitsPerPixel, 24);
    nativePage();
    // The transfer of the refused page ends in TWRC_CANCEL, and one message box was shown.
    EXPECT_EQ(lastRc_, TWRC_CANCEL);
    EXPECT_EQ(answerer.texts.size(), 1u);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    pump();
    stop();
    // Writes a null value for the name entry and deletes the sidecar after the run.
    pfWriteProfileString(dialogSettings.c_str(), "LimitOfMultiPageReading", "EXE_NAME1", nullptr);
    fs::remove(sidecar);
}

TEST_F(TwainNet, DialogDefectiveDocumentIsReportedAndEndsTheImport)
{
    startWithDialog(TWSX_NATIVE);
    openMailbox(2);
    selectDocuments({1});
    BoxAnswerer answerer;
    click(4105);
    ASSERT_TRUE(awaitReady(1));
    // The retrieval breaks off: the user hears of the defect, and no page of the broken
    // document is handed over as if the document were whole.
    TW_IMAGEINFO info{};
    // Mailbox 2's document breaks off after one page; the image information call is expected to
    // fail.
    EXPECT_NE(call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(answerer.texts.size(), 1u);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    pump();
    // The broken import ends the session: the application is asked to close the source, which
    // then closes cleanly.
    EXPECT_EQ(notices("MSG_CLOSEDSREQ"), 1u);
    EXPECT_EQ(notices("MSG_XFERREADY"), 1u);
    stop();
}

// The terminal test application walks the same import in every transfer mode.
TEST_F(TwainNet, TestApplicationWalksEveryTransferMode)
{
    // The library is closed before twainapp starts, and library_ is set to null so TearDown does
    // not close it again.
    dlclose(library_); // twainapp loads the source itself
    library_ = nullptr;
    const std::string out = sandboxRoot() + "/twainapp";
    fs::create_directories(out);
    ProgramRun run = startProgram({program("TWAINAPP"), program("SCANSOURCE"), "--out", out});
    EXPECT_EQ(run.wait(), 0) << run.err;
    // Nine pages in each of the three modes; the bitmaps of the first mode match boxtool's.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(out))
        files += e.is_regular_file();
    // 27 files: nine pages in each of the three modes.
    EXPECT_EQ(files, 27u);
    EXPECT_TRUE(decodeBitmapFile(out + "/page-001.bmp") == reference(1, 1));
    // File 10 is also expected to equal document 1's first page, which fits numbering that runs on
    // across modes at nine pages each.
    EXPECT_TRUE(decodeBitmapFile(out + "/page-010.bmp") == reference(1, 1));
}

// A companion program starts the application for a scanner: the source opened in it finds the
// hand-over, and closing the source tells the companion program that it has ended.
TEST_F(TwainNet, CompanionProgramStartsTheApplication)
{
    // As before, the library is closed and set to null before the companion starts twainapp.
    dlclose(library_);
    library_ = nullptr;
    const std::string out = sandboxRoot() + "/companion";
    fs::create_directories(out);
    ProgramRun run = startProgram({program("PWCOMPANION"), "--address", scannerAddress(1), "--window", "0",
                                   "--left", "40", "--top", "30", "--application", "--", program("TWAINAPP"),
                                   program("SCANSOURCE"), "--out", out, "--mode", "native"});
    ASSERT_EQ(run.wait(), 0) << run.err;
    // The companion reports on its output how the application ended and the end option.
    EXPECT_NE(run.out.find("ended=signalled\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("end-option=0\n"), std::string::npos) << run.out;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(out))
        files += e.is_regular_file();
    // Nine files: only the native mode runs here.
    EXPECT_EQ(files, 9u);
}

} // namespace
