// The progress window: one at a time, its cancel button asks first, "Nein" goes back, "Ja"
// cancels the running retrieval and ends the window, and each window ends only once.
#include "progress.h"

#include "access.h"
#include "fixture.h"
#include "results.h"

#include <gtest/gtest.h>

#include <QPushButton>

using namespace boxview;
using namespace boxview::test;

namespace
{

// Counts the calls of the stubbed MbxCancel; the fixture constructor resets it because all tests
// share one stub.
int gCancelCalls = 0;

class Progress : public testing::Test
{
  protected:
    // settings_ is declared before access_, so it is constructed first and access_ receives a
    // finished Settings.
    Progress() : settings_(sandboxSettings()), access_(client(), settings_, "/")
    {
        gCancelCalls = 0;
        owner_.setWindowTitle("owner");
    }
    // Leaves no window behind for the next test, whose startProgress would otherwise get
    // code::kOther; closing with nothing open does no harm.
    ~Progress() override { closeProgress(); }

    static const ClientApi& client()
    {
        // Built once on first use and kept for the whole run, so the access_ of each fixture can
        // hold a reference to it; all other entries stay value-initialised.
        static ClientApi api = [] {
            ClientApi a{};
            a.MbxCancel = [] {
                ++gCancelCalls;
                return int32_t{MBX_OK};
            };
            return a;
        }();
        return api;
    }

    QPushButton* button(QWidget* parent, const char* name)
    {
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function; a
        // missing button is recorded by name and null is returned.
        auto* b = parent->findChild<QPushButton*>(name);
        EXPECT_NE(b, nullptr) << name;
        return b;
    }

    Settings settings_;
    MailboxAccess access_;
    QWidget owner_;
};

TEST_F(Progress, OneWindowAtATimeOwnedByTheDocumentList)
{
    ASSERT_EQ(startProgress(&owner_, access_, "title"), code::kSuccess);
    ProgressWindow* window = progressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &owner_);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    // A second start while a window exists is refused with code::kOther and leaves the first
    // window in place.
    EXPECT_EQ(startProgress(&owner_, access_, "title"), code::kOther);
    closeProgress();
    EXPECT_EQ(progressWindow(), nullptr);
    closeProgress(); // nothing to close: no harm
    EXPECT_EQ(startProgress(&owner_, access_, "title"), code::kSuccess);
}

TEST_F(Progress, NeinGoesBackAndJaCancels)
{
    ASSERT_EQ(startProgress(&owner_, access_, "title"), code::kSuccess);
    ProgressWindow* window = progressWindow();
    QPushButton* cancel = button(window, kProgressCancelName);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Abbrechen");

    cancel->click();
    CancelConfirmation* confirm = window->confirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), "Abbruch des Dateiimports");
    // While the question is open the cancel button is disabled, so the next click makes no second
    // confirmation.
    EXPECT_FALSE(cancel->isEnabled());
    cancel->click(); // disabled: no second question
    EXPECT_EQ(window->confirmation(), confirm);
    button(confirm, kConfirmNoName)->click();
    EXPECT_EQ(window->confirmation(), nullptr);
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(progressCancelled());
    EXPECT_EQ(gCancelCalls, 0);

    cancel->click();
    ASSERT_NE(window->confirmation(), nullptr);
    button(window->confirmation(), kConfirmYesName)->click();
    EXPECT_TRUE(progressCancelled());
    EXPECT_EQ(gCancelCalls, 1);
    EXPECT_FALSE(window->isVisible());
    // The yes answer hides the window and calls MbxCancel once; the flag outlives closeProgress,
    // and only the next startProgress clears it.
    EXPECT_EQ(progressWindow(), window); // removed by the import loop, which reads the flag first

    closeProgress();
    EXPECT_TRUE(progressCancelled());
    ASSERT_EQ(startProgress(&owner_, access_, "title"), code::kSuccess);
    EXPECT_FALSE(progressCancelled());
}

TEST_F(Progress, EndingTheWindowAnswersAnOpenConfirmationWithNein)
{
    ASSERT_EQ(startProgress(&owner_, access_, "title"), code::kSuccess);
    ProgressWindow* window = progressWindow();
    std::vector<int> ended, answered;
    QObject::connect(window, &QDialog::finished, [&](int r) { ended.push_back(r); });
    window->findChild<QPushButton*>(kProgressCancelName)->click();
    CancelConfirmation* confirm = window->confirmation();
    ASSERT_NE(confirm, nullptr);
    QObject::connect(confirm, &QDialog::finished, [&](int r) { answered.push_back(r); });

    // With a question open, end() finishes it with 1 and the window with 0; the second end() and
    // the later finish(0) change nothing.
    window->end();
    window->end();
    confirm->finish(0); // too late: it has ended already
    EXPECT_EQ(answered, std::vector<int>{1});
    EXPECT_EQ(ended, std::vector<int>{0});
    EXPECT_FALSE(progressCancelled());
    EXPECT_EQ(gCancelCalls, 0);
}

} // namespace
