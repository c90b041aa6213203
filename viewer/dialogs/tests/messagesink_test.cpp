// messagesink_test.cpp - message boxes, the self-closing error box, help and the folder dialog.
#include "dialogfixture.h"

#include "folderdialog.h"
#include "help.h"
#include "qtmessagesink.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <filesystem>

namespace boxview::test
{
namespace
{

// The handler runs while showMessage is blocked in the modal box, so the handler has to click OK
// itself, and seen proves it ran at all.
TEST(MessageSink, StandardBoxShowsTheTextsOwnedByTheWindow)
{
    QWidget owner;
    QtMessageSink sink;
    bool seen = false;
    whenModalShown<QMessageBox>([&](QMessageBox* box) {
        seen = true;
        EXPECT_EQ(box->windowTitle(), "Pfadfehler");
        // The newline and the angle brackets must come through unchanged, which is why the text
        // format is checked to be plain rather than rich text.
        EXPECT_EQ(box->text(), "Zeile 1\n<Zeile 2>");
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->parentWidget(), &owner);
        box->button(QMessageBox::Ok)->click();
    });
    sink.showMessage(&owner, "Zeile 1\n<Zeile 2>", "Pfadfehler");
    EXPECT_TRUE(seen);
}

TEST(MessageSink, ErrorBoxClosesByItselfOrOnOk)
{
    {
        // The last argument is in milliseconds, as the ten-minute case below shows; with 20 ms and
        // no handler, exec can only return because the timer closed the box.
        ErrorBox box(nullptr, "Verbindungs-Timeout", "Timeout-Fehler", 20);
        box.exec(); // returns only when something closed it
        EXPECT_TRUE(box.closedByTimer());
    }
    {
        // Ten minutes: only the OK button can have closed it.
        ErrorBox box(nullptr, "Zeile eins\nZeile zwei, etwas länger", "Timeout-Fehler", 600000);
        whenModalShown<ErrorBox>([](ErrorBox* shown) {
            auto* text = shown->findChild<QLabel*>("id32513");
            ASSERT_NE(text, nullptr);
            // The label must be at least two lines tall and as wide as the longer line, so neither
            // line of the message is cut.
            EXPECT_GE(text->height(), 2 * text->fontMetrics().height());
            EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance("Zeile zwei, etwas länger"));
            shown->findChild<QPushButton*>("id1")->click();
        });
        box.exec();
        EXPECT_FALSE(box.closedByTimer());
        EXPECT_EQ(box.windowTitle(), "Timeout-Fehler");
    }
    // Through the sink: the call returns when the box has closed by itself.
    QtMessageSink sink;
    sink.setErrorBoxTimeout(20);
    sink.showErrorBox(nullptr, "Verbindungs-Timeout", "Timeout-Fehler");
}

class HelpTest : public DialogTest
{
  protected:
    // Resets the opener after each test, so the lambda holding a reference to the test's local
    // vector does not outlive it.
    void TearDown() override { setUrlOpener({}); }
};

TEST_F(HelpTest, HelpOpensTheConfiguredFileAtTheContext)
{
    std::vector<QUrl> opened;
    setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // With an empty help path, showHelp opens nothing.
    writeKey(settings, Key::HelpFilePath, "");
    showHelp(settings, 20004);
    EXPECT_TRUE(opened.empty());
    writeKey(settings, Key::HelpFilePath, "/opt/paperwell/hilfe.html");
    showHelp(settings, 20004);
    ASSERT_EQ(opened.size(), 1u);
    // The context number becomes the URL fragment of the file path: 20004 gives "#20004".
    EXPECT_EQ(opened[0].toString(), "file:///opt/paperwell/hilfe.html#20004");
}

TEST(FolderDialog, ChoosesAFolderOrCancels)
{
    const std::string start = sandboxRoot() + "/docs";
    std::filesystem::create_directories(start + "/scans");
    whenModalShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Speichern in");
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), start);
        // Into the folder, as a double click does: OK then takes the folder shown.
        dialog->setDirectory(QString::fromStdString(start + "/scans"));
        static_cast<QDialog*>(dialog)->accept();
    });
    std::string chosen;
    EXPECT_EQ(runSaveInFolderDialog(nullptr, start, chosen), kFolderChosen);
    EXPECT_EQ(chosen, start + "/scans");

    // Rejecting leaves chosen untouched, which is why it is cleared first and expected empty
    // afterwards.
    whenModalShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    chosen.clear();
    EXPECT_EQ(runSaveInFolderDialog(nullptr, start, chosen), kFolderCancelled);
    EXPECT_EQ(chosen, "");
}

} // namespace
} // namespace boxview::test
