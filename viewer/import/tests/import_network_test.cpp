// The import end to end: documents of a simulated scanner reach the import folder through the
// real client library, driver and lookup service, bound by name as the viewer binds them.
#include "importer.h"

#include "fixture.h"
#include "progress.h"
#include "qtpump.h"
#include "results.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "harness.h"

namespace fs = std::filesystem;
using namespace boxview;
using namespace slmtest;

namespace
{

// Written once for the whole suite in SetUpTestSuite, before the lookup service starts, so the
// service and the client library read them from the start. They set the local-broadcast timeout
// and one named target whose product name matches the simulator's.
const char* kDialogSettings = "[LocalBroadCast]\nTimeout=1\n"
                              "[Target]\nTargetName1=Sim Office\nTargetAlias1=OFFICE\n";

// Head of every simulator configuration. startScanner appends the document and fault sections
// directly after it, so the text ends inside the mailbox section with a newline. The address here
// is the one in the device id parsed in startScanner; file names show it with each part padded to
// three digits, as 010077000011.
const char* kScannerHead = R"([scanner]
product = Sim Office
address = 10.77.0.11
functional_unit = 7
chunk_size = 65536
[mailbox.1]
number = 1
name = Intake
)";

const char* kTitle = "Paperwell Mailbox-Viewer 12";

// The document list as the import sees it.
class Rows : public ImportRows
{
  public:
    // Every row starts unselected: selected_ holds one flag per document. All accessors use at(),
    // so a row out of range throws instead of reading past either vector.
    explicit Rows(std::vector<DocumentEntry> docs) : docs_(std::move(docs)), selected_(docs_.size(), false) {}
    int count() const override { return static_cast<int>(docs_.size()); }
    const DocumentEntry& entry(int row) const override { return docs_.at(row); }
    bool isSelected(int row) const override { return selected_.at(row); }
    void setSelected(int row, bool selected) override { selected_.at(row) = selected; }
    void clearSelection() override { std::fill(selected_.begin(), selected_.end(), false); }
    // Not part of ImportRows. Tests call it before importSelected so that every document of the
    // list is imported.
    void selectAll() { std::fill(selected_.begin(), selected_.end(), true); }

  private:
    std::vector<DocumentEntry> docs_;
    std::vector<bool> selected_;
};

// Lists every file and folder below `folder`, relative to it; a page in a per-document folder
// appears as "name/page-0001.tif" next to "name". Because the error_code form is used, a missing
// folder gives an empty set instead of an exception.
std::set<std::string> filesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        names.insert(fs::relative(e.path(), folder).string());
    return names;
}

// The number of TIFF directories (pages) tiffinfo reads in a file; -1 when it cannot read it.
int tiffPages(const std::string& file)
{
    // stderr is merged into stdout so that one pipe carries everything tiffinfo prints; the page
    // count is then taken from that text.
    const std::string command = "tiffinfo '" + file + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // A non-zero exit, for example on a file that is not a TIFF, gives -1, so any comparison with
    // a real page count fails.
    if (pclose(pipe) != 0)
        return -1;
    int pages = 0;
    // One "TIFF Directory at" line per directory. Searching again from at + 1 steps past each
    // match, so a three-page fax gives 3.
    for (size_t at = out.find("TIFF Directory at"); at != std::string::npos;
         at = out.find("TIFF Directory at", at + 1))
        ++pages;
    return pages;
}

// Reads at most n bytes and keeps only what was read (gcount). Asking for 10 bytes of a file
// holding "kept" gives "kept", not "kept" padded with six zero bytes.
std::string head(const std::string& file, size_t n)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

class ImportNet : public testing::Test
{
  protected:
    // A QApplication is made only if main has not made one. argc and argv are static because Qt
    // needs them to stay valid for the application's whole life. installQtPump lets the driver's
    // wait loop handle Qt events, so the progress window and timers keep working during a
    // retrieval.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "boxview_import_network_tests";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv); // lives as long as the process
        installQtPump();
        writeSettings(kDialogSettings);
        service_ = std::make_unique<Child>(startService());
    }
    // Destroying the Child stops the lookup service started for the suite.
    static void TearDownTestSuite() { service_.reset(); }

    // The order matters. The common library is bound first and its ini file copied before the
    // client library is bound. Settings are located through the common library. The store is
    // initialised before MailboxAccess is built on it. Each test gets an output folder named after
    // itself, so no test sees another's files.
    void SetUp() override
    {
        if (std::getenv("SCANNERSIM") == nullptr)
            GTEST_SKIP() << "the scanner simulator is not built";
        ASSERT_EQ(common_.bind(kCommonLibraryName), 0u);
        ASSERT_EQ(common_.api().TevComCopyIniFileToAppDataFolder(), 0);
        ASSERT_EQ(client_.bind(kClientLibraryName), 0u);
        settings_ = std::make_unique<Settings>(SettingsPlace::fromCommon(common_.api()));
        store_ = sandboxRoot() + "/store";
        ASSERT_EQ(client_.api().MbxInitialize(store_.c_str()), MBX_OK);
        access_ = std::make_unique<MailboxAccess>(client_.api(), *settings_, store_);
        reporter_ = std::make_unique<ErrorReporter>(common_.api(), *settings_, boxes_);
        out_ = sandboxRoot() + "/out-" + testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(out_);
        view_.saveMode = kSaveFixedFolder;
        view_.importFolder = out_;
        import_.readOrder = 1;
        import_.naming = 0;
        window_ = std::make_unique<QWidget>();
        window_->setWindowTitle(kTitle);
        window_->show();
    }
    // Undoes SetUp in reverse order, closing any progress window first so that no dialog outlives
    // the window or the access object. MbxEnd is called only if the client library got loaded,
    // since a failed ASSERT in SetUp can leave it unbound.
    void TearDown() override
    {
        closeProgress();
        window_.reset();
        reporter_.reset();
        access_.reset();
        if (client_.loaded())
            client_.api().MbxEnd();
        client_.unload();
        common_.unload();
        scanner_.stop();
    }

    // Starts the scanner with mailbox 1 holding the documents (and faults) of `documents`, and
    // fetches the mailbox's list.
    void startScanner(const std::string& documents)
    {
        // The temporary ofstream is flushed and closed at the end of the statement, before the
        // simulator reads the file. A failing ASSERT here returns only from startScanner, so
        // callers check docs_.size() again.
        const std::string config = sandboxRoot() + "/sim1.ini";
        std::ofstream(config) << kScannerHead << documents;
        simLog_ = out_ + ".sim.log";
        ASSERT_NO_THROW(scanner_ = startSimulator(1, config, simLog_));
        // The last four parts of the id are the simulator's address from kScannerHead.
        device_.id = *parseDeviceId("5.10.77.0.11");
        ASSERT_EQ(access_->refreshDevice(device_), 0u);
        ASSERT_EQ(access_->fetchDocuments(device_, 1, "", docs_), 0u);
    }

    // The folder chooser records each owner and start folder it is called with, then answers with
    // chooserAnswer_. An empty answer counts as the user cancelling (kFolderCancelled); otherwise
    // the folder is handed back with kFolderChosen.
    ImportContext context()
    {
        return ImportContext{common_.api(),
                             client_.api(),
                             *access_,
                             *settings_,
                             *reporter_,
                             kTitle,
                             window_.get(),
                             device_,
                             1,
                             view_,
                             import_,
                             [this](QWidget* owner, const std::string& start, std::string& chosen) {
                                 chooserCalls_.push_back({owner, start});
                                 chosen = chooserAnswer_;
                                 return chooserAnswer_.empty() ? kFolderCancelled : kFolderChosen;
                             }};
    }

    // Every caller reaches the import itself, so `imported` is expected to come back true even
    // when the result is kQuiet, as when the folder dialog is cancelled.
    uint32_t importRows(Rows& rows)
    {
        ImportContext ctx = context();
        bool imported = false;
        const uint32_t rc = importSelected(ctx, rows, imported);
        EXPECT_TRUE(imported);
        return rc;
    }

    // Asks the client library whether the document is held in the local store. The flag starts at
    // -1, so a failed query is never read as "local".
    bool isLocal(int32_t document)
    {
        int32_t flag = -1;
        EXPECT_EQ(client_.api().MbxInqLocal(&flag, &device_.id, 1, document, 0), MBX_OK);
        return flag == 1;
    }

    // How often the scanner was asked to send pages of a document.
    size_t retrievals(int32_t document)
    {
        std::ifstream in(simLog_);
        // The document number must be followed by "," or "}", so counting document 1 does not also
        // count documents 10 or 12.
        const std::string doc = "\"document\":" + std::to_string(document);
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find("\"dir\":\"in\"") != std::string::npos &&
                line.find("\"number\":91,") != std::string::npos &&
                (line.find(doc + ",") != std::string::npos || line.find(doc + "}") != std::string::npos))
                ++n;
        return n;
    }

    // Builds the name the import would use, without importing anything. It is an absolute path
    // inside the import folder, and tests use it to find a document's file or page folder.
    std::string baseName(const DocumentEntry& entry)
    {
        ImportContext ctx = context();
        std::string base;
        EXPECT_EQ(buildBaseName(ctx, entry, base), 0u);
        return base;
    }

    // Joins every shown message box as "caption: message" lines; it is streamed into failing
    // assertions to show what the import reported.
    std::string messages() const
    {
        std::string all;
        for (const auto& b : boxes_.shown)
            all += b.caption + ": " + b.message + "\n";
        return all;
    }

    // Shared by all tests of the suite; it is started once in SetUpTestSuite and stopped in
    // TearDownTestSuite.
    static std::unique_ptr<Child> service_;
    CommonLibrary common_;
    ClientLibrary client_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<MailboxAccess> access_;
    test::RecordingSink boxes_;
    std::unique_ptr<ErrorReporter> reporter_;
    std::unique_ptr<QWidget> window_;
    std::string store_, out_, simLog_;
    Child scanner_;
    DeviceEntry device_;
    std::vector<DocumentEntry> docs_;
    ViewSettings view_;
    ImportSettings import_;
    std::string chooserAnswer_;
    std::vector<std::pair<QWidget*, std::string>> chooserCalls_;
};

std::unique_ptr<Child> ImportNet::service_;

TEST_F(ImportNet, AllPagesInOneFileThenNothingTheSecondTime)
{
    // The fax sample has three pages. saveWay 1 puts all of them into one TIFF file.
    startScanner("[mailbox.1.document.1]\nsample = fax-mh-standard\nid = 1\n");
    ASSERT_EQ(docs_.size(), 1u);
    import_.saveWay = 1;
    Rows rows(docs_);
    rows.selectAll();
    ASSERT_EQ(importRows(rows), 0u) << messages();
    EXPECT_TRUE(boxes_.shown.empty()) << messages();

    // A fax is named by its other party, then the scanner's address, the number and the date.
    const std::set<std::string> files = filesIn(out_);
    ASSERT_EQ(files.size(), 1u);
    const std::string file = *files.begin();
    // rfind(prefix, 0) == 0 tests that the name starts with the prefix: the other party, the
    // address, the ten-digit document number, then the date.
    EXPECT_EQ(file.rfind("0301234567-010077000011-0000000001-", 0), 0u) << file;
    EXPECT_EQ(fs::path(file).extension(), ".tif");
    EXPECT_EQ(tiffPages(out_ + "/" + file), 3);
    // After the import the document is no longer in the local store, and it was retrieved exactly
    // once.
    EXPECT_FALSE(isLocal(1));
    EXPECT_EQ(retrievals(1), 1u);
    EXPECT_EQ(progressWindow(), nullptr);

    // Imported before: nothing is fetched, the file stays as it is.
    const auto written = fs::last_write_time(out_ + "/" + file);
    ASSERT_EQ(importRows(rows), 0u) << messages();
    EXPECT_EQ(filesIn(out_), files);
    EXPECT_EQ(fs::last_write_time(out_ + "/" + file), written);
    EXPECT_EQ(retrievals(1), 1u);
}

TEST_F(ImportNet, OneFilePerPageInAFolderPerDocumentKeepingPagesAlreadyThere)
{
    startScanner("[mailbox.1.document.1]\nsample = fax-mh-standard\nid = 1\n"
                 "[mailbox.1.document.2]\nsample = scan-jpeg-colour-a4-300\nid = 2\n");
    ASSERT_EQ(docs_.size(), 2u);
    // saveWay 0 writes one file per page into a folder named after the base name. JPEG compression
    // makes the colour pages .jpg files.
    import_.saveWay = 0;
    import_.colorCompression = kCompJPEG;
    Rows rows(docs_);
    rows.selectAll();
    // A page of the colour document is there already: it is kept and not fetched again.
    const std::string colour = baseName(docs_[1]);
    // baseName returns an absolute path inside out_, so this creates the colour document's page
    // folder before the import runs.
    fs::create_directories(colour);
    std::ofstream(colour + "/page-0002.jpg") << "kept";

    ASSERT_EQ(importRows(rows), 0u) << messages();
    EXPECT_TRUE(boxes_.shown.empty()) << messages();
    const std::string fax = baseName(docs_[0]);
    const std::string faxFolder = fs::path(fax).filename();
    const std::string colourFolder = fs::path(colour).filename();
    EXPECT_EQ(filesIn(out_), (std::set<std::string>{
                                 faxFolder, faxFolder + "/page-0001.tif", faxFolder + "/page-0002.tif",
                                 faxFolder + "/page-0003.tif", colourFolder, colourFolder + "/page-0001.jpg",
                                 colourFolder + "/page-0002.jpg", colourFolder + "/page-0003.jpg"}));
    for (const char* page : {"/page-0001.tif", "/page-0002.tif", "/page-0003.tif"})
        EXPECT_EQ(tiffPages(fax + page), 1) << page;
    for (const char* page : {"/page-0001.jpg", "/page-0003.jpg"})
        EXPECT_EQ(head(colour + page, 3), "\xFF\xD8\xFF") << page;
    EXPECT_EQ(head(colour + "/page-0002.jpg", 10), "kept");
    EXPECT_FALSE(isLocal(1));
    EXPECT_FALSE(isLocal(2));
}

TEST_F(ImportNet, APageThatFailsIsShownAndTheRestOfTheDocumentFollows)
{
    startScanner(
        "[mailbox.1.document.1]\nsample = fax-mh-standard\nid = 1\nbreak_page = 2\nbreak_after = 2000\n");
    import_.saveWay = 0;
    Rows rows(docs_);
    rows.selectAll();
    ASSERT_EQ(importRows(rows), 0u) << messages();
    ASSERT_EQ(boxes_.shown.size(), 1u) << messages();
    EXPECT_EQ(boxes_.shown[0].message, "Problem bei der Wiederherstellung.");
    EXPECT_EQ(boxes_.shown[0].owner, window_.get());
    const std::string folder = baseName(docs_[0]);
    for (const char* page : {"/page-0001.tif", "/page-0002.tif", "/page-0003.tif"})
        EXPECT_EQ(tiffPages(folder + page), 1) << page;
    EXPECT_FALSE(isLocal(1));
}

TEST_F(ImportNet, JaDuringTheFirstOfThreeDocumentsLeavesTheOthersUntouched)
{
    // Every reply of a retrieval comes late, so the first document is still on its way when the
    // user answers.
    startScanner("[mailbox.1.document.1]\nsample = fax-mh-standard\nid = 1\n"
                 "[mailbox.1.document.2]\nsample = fax-mh-fine\nid = 2\n"
                 "[mailbox.1.document.3]\nsample = scan-mh-a4-200\nid = 3\n"
                 "[faults]\ndelay_ms = 400\ndelay_operation = retrieve\ndelay_from_chunk = 1\n");
    ASSERT_EQ(docs_.size(), 3u);
    import_.saveWay = 1;
    Rows rows(docs_);
    rows.selectAll();

    // The user: presses "Abbrechen" while the first retrieval waits, then "Ja".
    bool pressedCancel = false, answered = false;
    // Plays the user every 20 ms. It acts only while a progress window exists and the driver is
    // waiting inside the library: the first such tick clicks "Abbrechen", a later one clicks "Ja"
    // once the confirmation is open, and `answered` stops any further clicks.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        ProgressWindow* progress = progressWindow();
        if (progress == nullptr || !insideLibraryWait() || answered)
            return;
        if (!pressedCancel) {
            pressedCancel = true;
            progress->findChild<QPushButton*>(kProgressCancelName)->click();
        } else if (progress->confirmation() != nullptr) {
            answered = true;
            progress->confirmation()->findChild<QPushButton*>(kConfirmYesName)->click();
        }
    });
    user.start(20);
    const uint32_t rc = importRows(rows);
    user.stop();
    EXPECT_TRUE(answered);
    // A confirmed cancel ends the import quietly: no message, no progress window, and documents 2
    // and 3 never retrieved.
    EXPECT_EQ(rc, code::kQuiet);
    EXPECT_TRUE(boxes_.shown.empty()) << messages();
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_TRUE(filesIn(out_).empty()); // no partial file under either name
    EXPECT_EQ(retrievals(2), 0u);
    EXPECT_EQ(retrievals(3), 0u);
    EXPECT_FALSE(isLocal(2));
    EXPECT_FALSE(isLocal(3));
    std::vector<DocumentEntry> still;
    // The mailbox is listed again: all three documents are still on the scanner, because the
    // cancel removed none.
    ASSERT_EQ(access_->fetchDocuments(device_, 1, "", still), 0u);
    EXPECT_EQ(still.size(), 3u);
}

TEST_F(ImportNet, AnUnusableFolderAsksForAnotherOne)
{
    startScanner("[mailbox.1.document.1]\nsample = scan-mh-a4-200\nid = 1\n");
    import_.saveWay = 1;
    // The import folder does not exist, so the import reports an invalid path and asks for another
    // folder. With chooserAnswer_ still empty, the chooser answers "cancelled".
    view_.importFolder = out_ + "/missing";
    Rows rows(docs_);
    rows.selectAll();

    // Cancelling the folder dialog ends the import without a further message.
    ASSERT_EQ(importRows(rows), code::kQuiet);
    ASSERT_EQ(chooserCalls_.size(), 1u);
    EXPECT_EQ(chooserCalls_[0].first, window_.get());
    EXPECT_EQ(chooserCalls_[0].second, sandboxRoot() + "/docs/Quorvin/Paperwell")
        << "start: the documents folder, as the import folder does not exist";
    ASSERT_EQ(boxes_.shown.size(), 1u) << messages();
    EXPECT_EQ(boxes_.shown[0].message, "Pfad ungültig.");
    EXPECT_EQ(boxes_.shown[0].owner, window_.get());
    EXPECT_TRUE(filesIn(out_).empty());
    EXPECT_EQ(retrievals(1), 0u);

    // Choosing a folder imports the same document there and keeps the folder.
    const std::string chosen = out_ + "/chosen";
    fs::create_directories(chosen);
    // The trailing slash is given on purpose; the folder is kept and stored without it, as the
    // checks below show.
    chooserAnswer_ = chosen + "/";
    ASSERT_EQ(importRows(rows), 0u) << messages();
    EXPECT_EQ(view_.importFolder, chosen);
    EXPECT_EQ(settings_->text(Key::DocSavePath), chosen);
    const std::set<std::string> files = filesIn(chosen);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(tiffPages(chosen + "/" + *files.begin()), 2);
    EXPECT_FALSE(isLocal(1));
}

TEST_F(ImportNet, AutomaticImportVisitsEveryRowInReadOrderWithTheNamingTheScannerAllows)
{
    startScanner("[mailbox.1.document.1]\nsample = scan-mh-a4-200\nid = 1\n"
                 "[mailbox.1.document.2]\nsample = fax-mh-standard\nid = 2\npages = 1\n");
    ASSERT_EQ(docs_.size(), 2u);
    // This scanner type has neither document names nor other parties: the user's string names
    // the files for this import, and the stored naming stays automatic.
    const std::string type = std::to_string(device_.deviceType);
    // Appends a section for this device type to the user's device settings, so the import sees a
    // scanner without document names or other parties.
    std::ofstream(settings_->path(SettingsFile::DeviceUser), std::ios::app)
        << "\n[DeviceType" << type << "]\nDocNameSupported=0\nOtherPartySupported=0\n";
    import_.saveWay = 1;
    import_.readOrder = 0; // bottom of the list first
    import_.userString = "Kunde";
    Rows rows(docs_);
    ImportContext ctx = context();
    // importAll selects every row itself; the rows were left unselected.
    ASSERT_EQ(importAll(ctx, rows), 0u) << messages();

    EXPECT_TRUE(rows.isSelected(0) && rows.isSelected(1));
    const std::set<std::string> files = filesIn(out_);
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& f : files)
        EXPECT_EQ(f.rfind("Kunde-010077000011-000000000", 0), 0u) << f;
    EXPECT_EQ(import_.naming, 0);
    EXPECT_EQ(settings_->number(Key::SupplimentForm), 0);
    // The scanner was asked for document 2 before document 1.
    std::ifstream in(simLog_);
    std::string order;
    // Each retrieval request appends '2' or '1' in log order. With one request per document, "21"
    // means the bottom row was fetched first.
    for (std::string line; std::getline(in, line);)
        if (line.find("\"number\":91,") != std::string::npos &&
            line.find("\"dir\":\"in\"") != std::string::npos)
            order += line.find("\"document\":2") != std::string::npos ? '2' : '1';
    EXPECT_EQ(order, "21");
}

// Without the viewer's window the recovery cannot ask for a folder: the error is shown without
// an owner and the import ends.
TEST_F(ImportNet, WithoutTheViewersWindowAFolderErrorEndsTheImport)
{
    startScanner("[mailbox.1.document.1]\nsample = scan-mh-a4-200\nid = 1\n");
    view_.importFolder = out_ + "/missing";
    // The window's title no longer matches the context's title, which is what leaves the folder
    // recovery without the viewer's window.
    window_->setWindowTitle("another title");
    Rows rows(docs_);
    rows.selectAll();
    EXPECT_EQ(importRows(rows), code::kOther);
    EXPECT_TRUE(chooserCalls_.empty());
    // Two messages: the invalid path, shown without an owner, and then the closing "Fehler", owned
    // by the window.
    ASSERT_EQ(boxes_.shown.size(), 2u) << messages();
    EXPECT_EQ(boxes_.shown[0].message, "Pfad ungültig.");
    EXPECT_EQ(boxes_.shown[0].owner, nullptr);
    EXPECT_EQ(boxes_.shown[1].message, "Fehler");
    EXPECT_EQ(boxes_.shown[1].owner, window_.get());
    EXPECT_EQ(progressWindow(), nullptr);
}

} // namespace
