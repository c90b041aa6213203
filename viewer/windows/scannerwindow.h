// scannerwindow.h - the scanner selection window: the scanners the library finds, one to pick.
#pragma once

#include "seqwindow.h"

#include <vector>

class QLineEdit;
class QListWidget;
class QTimer;

namespace boxview
{

class ScannerSelectionWindow : public SequenceWindow
{
    Q_OBJECT

  public:
    ScannerSelectionWindow(ViewerContext& context, WindowServices& services, WindowRect& rect,
                           QWidget* parent = nullptr);

    // After 4098: the chosen scanner.
    const DeviceEntry& chosen() const { return chosen_; }

    // Fills the list again (the first fill runs one second after opening).
    void fillList();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void firstShown() override;

  private:
    void setControlsEnabled(bool on);
    void selectScanner();
    void runOptions();

    QLineEdit* name_;
    QListWidget* list_;
    QPushButton* select_;
    QPushButton* options_;
    QPushButton* refresh_;
    QPushButton* cancel_;
    QPushButton* help_;
    QTimer* firstFill_;
    std::vector<DeviceEntry> devices_;
    DeviceEntry chosen_;
};

} // namespace boxview
