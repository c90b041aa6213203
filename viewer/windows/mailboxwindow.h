// mailboxwindow.h - the mailbox open window: mailbox number and password for the chosen scanner.
#pragma once

#include "seqwindow.h"

#include <vector>

class QCheckBox;
class QLineEdit;

namespace boxview
{

class MailboxOpenWindow : public SequenceWindow
{
    Q_OBJECT

  public:
    // Wrong passwords in a row that end the viewer.
    static constexpr int kMaxWrongPasswords = 3;

    MailboxOpenWindow(ViewerContext& context, WindowServices& services, WindowRect& rect,
                      const DeviceEntry& device, QWidget* parent = nullptr);

    // After 4100: the opened mailbox and its documents.
    int32_t box() const { return box_; }
    const std::string& password() const { return password_; }
    std::vector<DocumentEntry>& documents() { return documents_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void setControlsEnabled(bool on);
    void applyNumberRule();
    void openMailbox();
    void saveOrForget();

    const DeviceEntry& device_;
    QLineEdit* name_;
    QLineEdit* number_;
    QLineEdit* passwordField_;
    QCheckBox* save_;
    QPushButton* open_;
    QPushButton* change_;
    QPushButton* cancel_;
    QPushButton* help_;
    int wrongPasswords_ = 0;
    int32_t box_ = 0;
    std::string password_;
    std::vector<DocumentEntry> documents_;

  protected:
    void firstShown() override;
};

} // namespace boxview
