// pictures_test.cpp - a picture of every dialog, with the check that no text is cut.
#include "dialogfixture.h"

#include "folderdialog.h"
#include "importsettingsdialog.h"
#include "optionsdialog.h"
#include "pictures.h"
#include "qtmessagesink.h"
#include "settingsdialog.h"
#include "versiondialog.h"

#include <QCheckBox>
#include <QFileDialog>

namespace boxview::test
{
namespace
{

class Pictures : public DialogTest
{
};

TEST_F(Pictures, OptionsAndHostInput)
{
    // The registered-host switch is on and there are two rows, one with a long name, so the list
    // and its buttons appear with content.
    writeKey(settings, Key::RouterSwitch, "1");
    writeKey(settings, Key::TableType, "0");
    writeKey(settings, Key::HostsFilePath, "/etc/hosts");
    writeRegisteredHosts(settings, {makeHostEntry("192.168.  1. 10", "Empfang Erdgeschoss"),
                                    makeHostEntry(" 10.  0.  0.  1", "Keller")});
    OptionsDialog options(nullptr, settings, reporter);
    savePictureAndCheckTexts(&options, "options");

    HostTable hosts = options.hosts();
    // Editing row 0 opens the input dialog with its fields filled in.
    HostInputDialog input(nullptr, hosts, 0, reporter);
    savePictureAndCheckTexts(&input, "host-input");
}

TEST_F(Pictures, SettingsAndImportSettings)
{
    ClientApi client;
    MailboxAccess access(client, settings, "/kept");
    // With this flag the print checkbox is shown and is part of the picture.
    writeKey(settings, Key::PrintChkBoxDispFlag, "1");
    ViewSettings view = readViewSettings(settings);
    view.saveMode = kSaveFixedFolder;
    view.importFolder = sandboxRoot() + "/docs";
    view.sound = true;
    view.column(Column::Name).shown = true;
    SettingsDialog dialog(nullptr, view, ImportSettings{}, DeviceEntry{}, settings, reporter, access);
    savePictureAndCheckTexts(&dialog, "settings");

    ImportSettingsDialog import(nullptr, ImportSettings{}, DeviceTraits{}, reporter, &settings);
    savePictureAndCheckTexts(&import, "import-settings");

    // The folder dialog exists only while it runs modally, so the handler takes its picture and
    // then rejects it to let runSaveInFolderDialog return.
    whenModalShown<QFileDialog>([](QFileDialog* folders) {
        savePictureAndCheckTexts(folders, "save-in-folder");
        folders->reject();
    });
    std::string chosen;
    runSaveInFolderDialog(nullptr, sandboxRoot(), chosen);

    const auto chooser = makeSoundFileDialog(nullptr, QString());
    // A fixed size keeps the chooser's picture the same between runs.
    chooser->resize(640, 400);
    savePictureAndCheckTexts(chooser.get(), "sound-file");
}

TEST_F(Pictures, VersionAndErrorBox)
{
    writeKey(settings, Key::HomepageUrl, "https://example.com/paperwell");
    VersionDialog version(nullptr, settings, kVersionFromDocumentList, "Quorvin MF 4020");
    savePictureAndCheckTexts(&version, "version");

    // Ten minutes, so the box cannot close by itself while its picture is taken.
    ErrorBox box(nullptr, QString::fromStdString(messageFor(0x80000022).message),
                 QString::fromStdString(messageFor(0x80000022).caption), 600000);
    savePictureAndCheckTexts(&box, "error-box");
}

} // namespace
} // namespace boxview::test
