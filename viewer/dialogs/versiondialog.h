// versiondialog.h - the version dialog of every window's "about" item: product, version, logo
// and a button to the product's website.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;

namespace boxview
{

class Settings;

// Where the dialog was opened from: the product text is the program's name from the scanner
// selection, the scanner's product name from the other two windows.
enum VersionMode : int {
    kVersionFromSelection = 0,
    kVersionFromMailboxOpen = 1,
    kVersionFromDocumentList = 2
};

// What the dialog shows: its title, the product and version lines, and the website ("" hides
// the button).
struct VersionTexts {
    QString caption;
    std::string product;
    std::string version;
    QString homepage;
};

// The viewer's texts: the caption of its "about" item, the product by where the dialog was
// opened from, the version from the settings.
VersionTexts viewerVersionTexts(const Settings& settings, int mode, const std::string& productName);

class VersionDialog : public QDialog
{
    Q_OBJECT
  public:
    VersionDialog(QWidget* owner, const VersionTexts& texts);
    VersionDialog(QWidget* owner, const Settings& settings, int mode, const std::string& productName);

  private:
    QString homepage_;
};

// The product text of the dialog: the product name with a line break after the first `breakAfter`
// octets (never inside a character; none when below 1), trailing blanks removed.
std::string versionProductText(const std::string& productName, int32_t breakAfter);

// Fills the version format: each "%s" takes the next argument (an absent one gives nothing),
// "%%" is a percent sign.
std::string fillVersionFormat(std::string_view format, std::string_view first, std::string_view second);

// Runs the dialog modally; the dialog's result.
int runVersionDialog(QWidget* owner, const Settings& settings, int mode, const std::string& productName);

} // namespace boxview
