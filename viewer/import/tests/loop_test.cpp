// The import loop against a scripted client library, for what a real scanner cannot be made to
// do on cue: a retrieval that fails with a kept partial file just as the user confirms the cancel.
#include "importer.h"

#include "fixture.h"
#include "progress.h"
#include "results.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace boxview;
using namespace boxview::test;

namespace
{

// Record, in call order, the documents the scripted client was asked to retrieve and to drop from
// the local store. They outlive each test, so the fixture clears them.
std::vector<int32_t> gFetched, gDropped;
bool gCancelWhileFetching = false;

// Writes the document; with gCancelWhileFetching the user confirms the cancel meanwhile and the
// retrieval still ends with a decoding error, keeping its partial file.
int32_t fetch(const MbxDeviceId*, int32_t, int32_t document, const char* output)
{
    // The clicks go through the real progress window while the import is inside the retrieval:
    // "Abbrechen" opens the confirmation and "Ja" confirms it. This relies on the import showing
    // its progress window before it retrieves.
    gFetched.push_back(document);
    if (!gCancelWhileFetching) {
        std::ofstream(output) << "whole";
        return MBX_OK;
    }
    std::ofstream(output) << "partial";
    progressWindow()->findChild<QPushButton*>(kProgressCancelName)->click();
    progressWindow()->confirmation()->findChild<QPushButton*>(kConfirmYesName)->click();
    // The retrieval still fails after the confirmed cancel, leaving "partial" in the output file.
    return MBX_E_DECODE;
}

const ClientApi& scriptedClient()
{
    // Built once per process. ClientApi a{} leaves every entry not set here value-initialised;
    // only open, close, cancel, option setting, retrieval and local deletion are scripted.
    static const ClientApi api = [] {
        ClientApi a{};
        a.MbxOpen = [] { return int32_t{MBX_OK}; };
        a.MbxClose = [] { return int32_t{MBX_OK}; };
        a.MbxCancel = [] { return int32_t{MBX_OK}; };
        a.MbxSetOption = [](int32_t, int32_t) { return int32_t{MBX_OK}; };
        a.MbxGetTiffFile = fetch;
        a.MbxDelLocal = [](const MbxDeviceId*, int32_t, int32_t document) {
            gDropped.push_back(document);
            return int32_t{MBX_OK};
        };
        return a;
    }();
    return api;
}

// Every row reports itself selected and changes to the selection are ignored, so importSelected
// always takes both documents.
class Rows : public ImportRows
{
  public:
    explicit Rows(std::vector<DocumentEntry> docs) : docs_(std::move(docs)) {}
    int count() const override { return static_cast<int>(docs_.size()); }
    const DocumentEntry& entry(int row) const override { return docs_.at(row); }
    bool isSelected(int) const override { return true; }
    void setSelected(int, bool) override {}
    void clearSelection() override {}

  private:
    std::vector<DocumentEntry> docs_;
};

class ImportLoop : public testing::Test
{
  protected:
    // The globals are reset here because the scripted client is static and keeps them across
    // tests. Each test imports into a folder named after itself.
    ImportLoop()
        : settings_(sandboxSettings()), access_(scriptedClient(), settings_, "/"),
          reporter_(boundCommon(), settings_, sink_)
    {
        gFetched.clear();
        gDropped.clear();
        gCancelWhileFetching = false;
        window_.setWindowTitle("loop title");
        view_.saveMode = kSaveFixedFolder;
        view_.importFolder =
            sandboxRoot() + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(view_.importFolder);
        import_.saveWay = 1;
        import_.readOrder = 1;
        device_.id = *parseDeviceId("5.10.0.0.1");
        DocumentEntry first, second;
        first.number = 1;
        first.type = second.type = kDocScan;
        second.number = 2;
        docs_ = {first, second};
    }

    ImportContext context()
    {
        // The window's title equals the context's title, so the import finds its owner window,
        // which the message and chooser checks rely on.
        return ImportContext{boundCommon(), scriptedClient(), access_, settings_, reporter_, "loop title",
                             &window_,      device_,          1,       view_,     import_,   chooser_};
    }

    std::vector<std::string> files(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        return names;
    }

    Settings settings_;
    MailboxAccess access_;
    RecordingSink sink_;
    ErrorReporter reporter_;
    QWidget window_;
    ViewSettings view_;
    ImportSettings import_;
    DeviceEntry device_;
    std::vector<DocumentEntry> docs_;
    FolderChooser chooser_;
};

TEST_F(ImportLoop, ACancelConfirmedDuringAFailingDocumentEndsTheImportAfterIt)
{
    gCancelWhileFetching = true;
    Rows rows(docs_);
    ImportContext ctx = context();
    bool imported = false;
    // The import still ends with success. Only document 1 was retrieved and dropped locally, its
    // failure was shown once on the window, and document 2 was never reached.
    EXPECT_EQ(importSelected(ctx, rows, imported), code::kSuccess);
    EXPECT_EQ(gFetched, std::vector<int32_t>{1});
    EXPECT_EQ(gDropped, std::vector<int32_t>{1});
    ASSERT_EQ(sink_.shown.size(), 1u);
    EXPECT_EQ(sink_.shown[0].message, "Problem bei der Wiederherstellung.");
    EXPECT_EQ(sink_.shown[0].owner, &window_);
    EXPECT_EQ(progressWindow(), nullptr);
    // The partial document stays under its final name.
    const std::vector<std::string> names = files(view_.importFolder);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(fs::path(names[0]).extension(), ".tif");
    EXPECT_EQ(readFile(view_.importFolder + "/" + names[0]), "partial");
}

TEST_F(ImportLoop, ChoosingTheFolderFirstKeepsItOrImportsNothing)
{
    view_.saveMode = kSaveChooseFolder;
    const std::string chosen = view_.importFolder + "/chosen";
    fs::create_directories(chosen);
    std::string start;
    int answer = kFolderCancelled;
    // The chooser always returns the folder with a doubled slash; `answer` decides whether that
    // counts as chosen.
    chooser_ = [&](QWidget* owner, const std::string& from, std::string& folder) {
        EXPECT_EQ(owner, &window_);
        start = from;
        folder = chosen + "//";
        return answer;
    };
    Rows rows(docs_);
    ImportContext ctx = context();
    bool imported = true;
    // With the folder asked for first and then cancelled, nothing is imported and `imported` comes
    // back false. The chooser starts at the current import folder.
    EXPECT_EQ(importSelected(ctx, rows, imported), code::kQuiet);
    EXPECT_FALSE(imported);
    EXPECT_EQ(start, view_.importFolder);
    EXPECT_TRUE(gFetched.empty());
    EXPECT_TRUE(sink_.shown.empty());

    answer = kFolderChosen;
    // Choosing the folder stores it without the trailing slashes, both in the view and in the
    // settings, and both documents land there.
    EXPECT_EQ(importSelected(ctx, rows, imported), code::kSuccess);
    EXPECT_TRUE(imported);
    EXPECT_EQ(view_.importFolder, chosen);
    EXPECT_EQ(settings_.text(Key::DocSavePath), chosen);
    EXPECT_EQ(gFetched, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(files(chosen).size(), 2u);
}

} // namespace
