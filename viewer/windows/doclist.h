// doclist.h - the text of the document list: the column header line, one row per document, the
// names of types, compressions and paper sizes, the order of the rows and the new-document test.
// Widths count characters of the list's fixed-pitch font.
#pragma once

#include "access.h"
#include "viewoptions.h"

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace boxview
{

class Settings;

// The longest header line and row, in characters.
inline constexpr int kMaxLineChars = 256;

enum class Align { Left, Right, Centred };

// A text aligned into a width; a text at least as long as the width stays as it is.
QString alignText(const QString& text, int width, Align align);

// The columns as the list shows them: the view settings' flags, less the name and other-party
// columns when the scanner type does not support them.
using Columns = std::array<ColumnSetting, kColumnCount>;
Columns effectiveColumns(const ViewSettings& view, const DeviceTraits& traits);

QString columnHeaderText(Column column);
QString typeName(int32_t type);
QString compressionName(int32_t compression, bool rawForUncompressed);

// The paper-size names of a scanner type: the device settings may rename codes by name set;
// reloaded whenever a row is formatted for another type than the one loaded last.
class PaperSizeNames
{
  public:
    explicit PaperSizeNames(const Settings& settings) : settings_(settings) {}
    QString name(int32_t code, int32_t deviceType);

  private:
    void load(int32_t deviceType);

    const Settings& settings_;
    bool loaded_ = false;
    int32_t loadedType_ = 0;
    std::map<int32_t, QString> names_;
};

// The header line above the list.  A list of single pages heads its pages column "Seite".
QString headerLine(const Columns& columns, bool pageByPage = false);

// A cell's text as the row shows it (not yet aligned).
struct RowTexts {
    QString type, paperSize, compression;
};
// The shown columns' cells of one row, each aligned into its column's width, as far as the row's
// 256 characters reach.
struct RowCell {
    Column column;
    QString text;
};
std::vector<RowCell> rowCells(const DocumentEntry& entry, const Columns& columns, const RowTexts& texts);
// One row: "*" for a document held in the local store, else a blank, then the cells, each followed
// by a tab.
QString formatRow(const DocumentEntry& entry, const Columns& columns, const RowTexts& texts);
// A name or other-party text cut to a width with "..." at its end.
QString shortenedText(const QString& text, int width);

// The position at which a new row goes: before the first row whose date is smaller, or equal
// with a smaller document number (newest first, then the highest number first).
int insertPosition(const std::vector<const DocumentEntry*>& rows, const DocumentEntry& entry);

// The rows the list shows for a document list, in their order: entries of hidden types left out.
std::vector<const DocumentEntry*> orderedRows(const std::vector<DocumentEntry>& documents, uint32_t typeMask);

// Whether the fetched list holds a shown document that no current row has (same number and
// same date text).
bool hasNewDocument(const std::vector<DocumentEntry>& fetched, const std::vector<const DocumentEntry*>& rows,
                    uint32_t typeMask);

} // namespace boxview
