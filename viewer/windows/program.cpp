// program.cpp - the services of the real program.
#include "program.h"

#include "doclistwindow.h"
#include "folderdialog.h"
#include "help.h"
#include "importer.h"
#include "optionsdialog.h"
#include "settingsdialog.h"
#include "versiondialog.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace boxview
{

namespace
{

// The document list window's rows as the import visits them.
class WindowRows : public ImportRows
{
  public:
    // Holds a reference, so the window must outlive this adapter; each call is forwarded to the
    // window's row accessors.
    explicit WindowRows(DocumentListWindow& window) : window_(window) {}
    int count() const override { return window_.rowCount(); }
    const DocumentEntry& entry(int row) const override { return window_.rowEntry(row); }
    bool isSelected(int row) const override { return window_.isRowSelected(row); }
    void setSelected(int row, bool selected) override { window_.setRowSelected(row, selected); }
    void clearSelection() override { window_.clearRowSelection(); }

  private:
    DocumentListWindow& window_;
};

ImportContext importContext(Frame& frame, DocumentListWindow& window)
{
    // Joins the frame's shared services with the window's device, box and settings objects, and
    // gives the import the save-in-folder dialog.
    return ImportContext{frame.common(),
                         frame.client(),
                         frame.access(),
                         frame.settings(),
                         frame.reporter(),
                         windowTitle(frame.title()),
                         &window,
                         window.device(),
                         window.box(),
                         window.viewSettings(),
                         window.importSettings(),
                         runSaveInFolderDialog};
}

// Plays a sound file once, asynchronously; one effect at a time.
bool playSoundFile(const QString& file)
{
    // One effect for the whole program; a new file replaces the source of the effect that is
    // already there.
    static QPointer<QSoundEffect> effect;
    // The effect loads its file in the background: a file that is missing or unreadable is known
    // at once, one that cannot be decoded only later, and then beeps instead.
    const QFileInfo info(file);
    // Returns false, so the caller can beep, when the path is empty, not a file or not readable.
    if (file.isEmpty() || !info.isFile() || !info.isReadable())
        return false;
    // The effect and its error handler are created on the first call only, so the handler is
    // connected once.
    if (effect == nullptr) {
        effect = new QSoundEffect(qApp);
        QObject::connect(effect, &QSoundEffect::statusChanged, effect, [] {
            if (effect->status() == QSoundEffect::Error)
                QApplication::beep();
        });
    }
    effect->setSource(QUrl::fromLocalFile(file));
    effect->play();
    // True means playback was started, not that it succeeded; a decoding error later beeps from
    // the handler.
    return true;
}

} // namespace

// Every lambda that captures frame holds a reference, so the frame must outlive the returned
// services.
WindowServices programServices(Frame& frame)
{
    WindowServices services;
    services.showVersion = [&frame](QWidget* owner, int mode, const DeviceEntry* device) {
        // Without a device the version dialog gets an empty product name.
        runVersionDialog(owner, frame.settings(), mode,
                         device != nullptr ? device->productName : std::string());
    };
    services.showHelp = [&frame](int context) { showHelp(frame.settings(), context); };
    services.runOptions = [&frame](QWidget* owner) {
        return runOptionsDialog(owner, frame.settings(), frame.reporter());
    };
    services.runSettings = [&frame](QWidget* owner, ViewSettings& view, ImportSettings& import,
                                    const DeviceEntry& device) {
        return runSettingsDialog(owner, view, import, device, frame.settings(), frame.reporter(),
                                 frame.access(), &frame.common());
    };
    services.askYesNo = [](QWidget* owner, const QString& text, const QString& caption) {
        // No is the default button, so pressing Enter answers no.
        return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    services.importSelected = [&frame](DocumentListWindow& window, bool& imported) {
        ImportContext context = importContext(frame, window);
        WindowRows rows(window);
        // Builds a fresh context and row adapter for each call, both tied to the window for the
        // call's duration.
        return importSelected(context, rows, imported);
    };
    services.importAll = [&frame](DocumentListWindow& window) {
        ImportContext context = importContext(frame, window);
        WindowRows rows(window);
        return importAll(context, rows);
    };
    // Counts the audio outputs present when it is called.
    services.audioOutputs = [] { return static_cast<int>(QMediaDevices::audioOutputs().size()); };
    services.playSound = playSoundFile;
    services.beep = [] { QApplication::beep(); };
    return services;
}

} // namespace boxview
