// listtext.h - the document list of the selection dialog as text: one line per document record
// of the driver, the header line above it, the names of data types, and the import order and
// default transfer file that follow from a record.  Widths count characters of the list's
// fixed-pitch font; the column layout and the type and paper-size names are the viewer's.
#pragma once

#include <scandrv.h>

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doclist.h"

namespace boxview
{
class Settings;
}

namespace scansource
{

// What the lines of one list depend on besides the record.
struct ListLayout {
    boxview::Columns columns{};
    bool rawForUncompressed = false; // the device type names uncompressed data "RAW"
    bool pageByPage = false;         // the mailbox is listed page by page
    int32_t deviceType = 0;
};

// The layout for a scanner's device type from the dialog's settings: the columns' flags and
// widths, less the columns the device type cannot fill.
ListLayout readListLayout(const boxview::Settings& settings, int32_t deviceType, bool pageByPage);

// The data type's name of an ImageType code; "RAW" for uncompressed data when asked.
QString dataTypeName(int32_t imageType, bool rawForUncompressed);
// The document name a record shows: a received fax's "%CLnnn-nnn%" routing prefix is left out.
QString shownDocumentName(const ScnDocInfo& doc);

// One list line.  `description` gives the reading page's one-line description: the first six
// columns only.
QString documentLine(const ScnDocInfo& doc, const ListLayout& layout, boxview::PaperSizeNames& paperNames,
                     bool description = false);
// The header line above the list (or above the description).
QString headerLine(const ListLayout& layout, bool description = false);

// The list rows in the order they are imported: top down, or bottom up when `topDown` is false.
std::vector<int> importOrder(std::vector<int> selectedRows, bool topDown);

// The TWAIN file format of the transfer file offered to an application that sets none: JPEG for
// JPEG data, TIFF for other compressed data (and uncompressed data the device type calls raw),
// otherwise a bitmap.
uint16_t defaultTransferFormat(int32_t imageType, bool rawForUncompressed);

// The status line of the reading page: " %5d %s%s" with the page number, "Seite" and what happens
// to the page; empty when the number is 0 or less.
QString readingStatus(int32_t page, bool firstPageStored);

} // namespace scansource
