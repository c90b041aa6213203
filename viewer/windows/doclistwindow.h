// doclistwindow.h - the document list window, the viewer's main window: the documents of one
// open mailbox, kept current by polling, with the new-document notice, delete, import and the
// settings dialog.
#pragma once

#include "doclist.h"
#include "seqwindow.h"

#include <vector>

class QLabel;
class QTimer;
class QTreeWidget;

namespace boxview
{

class DocumentListWindow : public SequenceWindow
{
    Q_OBJECT

  public:
    // Results: 4101 change scanner, 4103 close, 2 closed by the system.
    static constexpr int kChangeScanner = 4101;
    static constexpr int kCloseViewer = 4103;
    // Item data roles of the list: the row's index, and its text as the list formats it.
    static constexpr int kRowTextRole = Qt::UserRole + 1;

    DocumentListWindow(ViewerContext& context, WindowServices& services, WindowRect& rect,
                       const DeviceEntry& device, int32_t box, std::string password,
                       std::vector<DocumentEntry> documents, QWidget* parent = nullptr);

    // The rows as the import visits them.
    int rowCount() const { return static_cast<int>(rows_.size()); }
    const DocumentEntry& rowEntry(int row) const { return *rows_[static_cast<size_t>(row)]; }
    bool isRowSelected(int row) const;
    void setRowSelected(int row, bool selected);
    void clearRowSelection();

    const DeviceEntry& device() const { return device_; }
    int32_t box() const { return box_; }
    const std::string& password() const { return password_; }
    ViewSettings& viewSettings() { return view_; }
    ImportSettings& importSettings() { return import_; }

    // Whether a command runs (controls disabled, polling stopped).
    bool busy() const { return busy_; }
    QTimer* animationTimer() const { return animation_; }
    int animationFrame() const { return animationCounter_; }
    QTreeWidget* list() const { return list_; }

    // Milliseconds of one polling minute; tests shorten it.
    static void setMinuteMs(int ms);

  protected:
    void firstShown() override;
    void changeEvent(QEvent* event) override;

  private:
    // Runs a command: polling stopped and controls disabled around it.
    template <typename Body> void command(Body body);
    void setControlsEnabled(bool on);
    void startPolling();
    void stopPolling();
    void layoutColumns();
    void fillList();
    void refresh(bool fromPolling, bool automaticImport);
    void afterImport(uint32_t lastResult, bool fromPolling);
    void poll();
    void animate();
    void restoreWindow();
    void importSelected();
    void deleteSelected();
    void runSettings();
    void notifyNewDocuments();

    const DeviceEntry device_;
    const int32_t box_;
    const std::string password_;
    std::vector<DocumentEntry> documents_;
    std::vector<const DocumentEntry*> rows_;
    ViewSettings view_;
    ImportSettings import_;
    DeviceTraits traits_;
    Columns columns_{};
    PaperSizeNames paperNames_;
    QString header_;
    int audioOutputs_ = 0;
    bool busy_ = false;
    int animationCounter_ = 0;

    QLabel* scannerName_;
    QLabel* boxNumber_;
    QTreeWidget* list_;
    QPushButton* import_button_;
    QPushButton* delete_;
    QPushButton* refresh_;
    QPushButton* change_;
    QPushButton* settings_;
    QPushButton* close_;
    QPushButton* help_;
    QTimer* firstFill_;
    QTimer* polling_;
    QTimer* animation_;
};

} // namespace boxview
