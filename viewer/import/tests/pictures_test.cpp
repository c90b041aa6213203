// Pictures of the progress window and the cancel confirmation, with the check that no text is cut.
#include "progress.h"

#include "access.h"
#include "fixture.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <QPushButton>

using namespace boxview;
using namespace boxview::test;

namespace
{

TEST(Pictures, ProgressWindowAndConfirmation)
{
    const ClientApi client{};
    Settings settings = sandboxSettings();
    MailboxAccess access(client, settings, "/");
    QWidget owner;
    ASSERT_EQ(startProgress(&owner, access, "Paperwell Mailbox-Viewer 12"), 0u);
    savePictureAndCheckTexts(progressWindow(), "import-progress");
    progressWindow()->findChild<QPushButton*>(kProgressCancelName)->click();
    ASSERT_NE(progressWindow()->confirmation(), nullptr);
    savePictureAndCheckTexts(progressWindow()->confirmation(), "import-confirmation");
    closeProgress();
}

} // namespace
