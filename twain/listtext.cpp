// listtext.cpp - the selection dialog's document list as text.
#include "listtext.h"

#include <twain_types.h>

#include <algorithm>
#include <cstring>

#include "settings.h"
#include "source.h"
#include "viewoptions.h"

namespace scansource
{

namespace
{

// Looks the id up through stringText, which tries the source's own table and then the driver's
// strings; an id found in neither gives an empty QString.
QString text(int id)
{
    return QString::fromStdString(stringText(id));
}

struct DataTypeRow {
    int32_t imageType;
    int textId;
};

// clang-format off
constexpr DataTypeRow kDataTypes[] = {
    {0, 5633},   // BMP (5641 RAW where the device type says so)
    {1, 5634},   // MH
    {2, 5634},   // MH
    {3, 5635},   // MR
    {4, 5635},   // MR
    {5, 5636},   // MMR
    {6, 5637},   // JPG
    {7, 5638},   // JBG
    {-100, 5642} // PAKET
};
// clang-format on

constexpr int kLaterPageMark = 5394; // "-" in the paper-size column of a later page
constexpr int kLaterPageType = 5640; // "-" in the data-type column of a later page

// A record field need not end in a NUL: strnlen stops at the field's size, so a full field yields
// all its bytes and nothing past them.
std::string fieldText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// The page count is FixedPage when the list goes page by page and TotalPage otherwise; any nonzero
// bUnRead sets local to 1.
boxview::DocumentEntry entryOf(const ScnDocInfo& doc, bool pageByPage)
{
    boxview::DocumentEntry e;
    e.number = doc.DocId;
    e.pages = pageByPage ? doc.FixedPage : doc.TotalPage;
    e.type = doc.DocType;
    e.date = fieldText(doc.szDocDate, sizeof doc.szDocDate);
    e.otherParty = fieldText(doc.szTargetName, sizeof doc.szTargetName);
    e.name = shownDocumentName(doc).toStdString();
    e.local = doc.bUnRead != 0 ? 1 : 0;
    return e;
}

} // namespace

ListLayout readListLayout(const boxview::Settings& settings, int32_t deviceType, bool pageByPage)
{
    const boxview::DeviceTraits traits = boxview::readDeviceTraits(settings, deviceType);
    ListLayout layout;
    layout.columns = boxview::effectiveColumns(boxview::readViewSettings(settings), traits);
    layout.rawForUncompressed = traits.rawForUncompressed;
    layout.pageByPage = pageByPage;
    layout.deviceType = deviceType;
    return layout;
}

// The RAW check comes before the table so that code 0 can be named RAW; codes 1 and 2 share a
// name, as do 3 and 4, and a code missing from the table leaves the column empty.
QString dataTypeName(int32_t imageType, bool rawForUncompressed)
{
    if (imageType == 0 && rawForUncompressed)
        return text(5641);
    for (const DataTypeRow& row : kDataTypes)
        if (row.imageType == imageType)
            return text(row.textId);
    return {};
}

std::string documentName(const ScnDocInfo& doc)
{
    std::string name(doc.szComment, strnlen(doc.szComment, sizeof doc.szComment));
    constexpr int kReceivedFax = 3;
    // The test reads name[10], which size > 10 makes safe to read, and it checks only the fixed
    // characters: "%CL123-456%Memo" becomes "Memo", and an 11-character name that is all prefix
    // becomes empty.
    if (doc.DocType == kReceivedFax && name.size() > 10 && name.compare(0, 3, "%CL") == 0 && name[6] == '-' &&
        name[10] == '%')
        name.erase(0, 11);
    return name;
}

// The list's columns; the reading page's description leaves out the name and the other party.
boxview::Columns shownColumns(const ListLayout& layout, bool description)
{
    // Working on a copy lets the description hide columns without changing the layout the list
    // shares.
    boxview::Columns columns = layout.columns;
    if (description) {
        columns[static_cast<size_t>(boxview::Column::Name)].shown = false;
        columns[static_cast<size_t>(boxview::Column::OtherParty)].shown = false;
    }
    return columns;
}

QString shownDocumentName(const ScnDocInfo& doc)
{
    return QString::fromLocal8Bit(documentName(doc).c_str());
}

QString documentLine(const ScnDocInfo& doc, const ListLayout& layout, boxview::PaperSizeNames& paperNames,
                     bool description)
{
    const boxview::Columns columns = shownColumns(layout, description);
    boxview::RowTexts texts;
    texts.type = boxview::typeName(doc.DocType);
    // In a page-by-page list only page 1 names its paper size and data type; every other page,
    // page 0 included, shows the dash strings.
    if (layout.pageByPage && doc.FixedPage != 1) {
        texts.paperSize = text(kLaterPageMark);
        texts.compression = text(kLaterPageType);
    } else {
        texts.paperSize = paperNames.name(doc.PaperSize, layout.deviceType);
        texts.compression = dataTypeName(doc.ImageType, layout.rawForUncompressed);
    }
    return boxview::formatRow(entryOf(doc, layout.pageByPage), columns, texts);
}

QString headerLine(const ListLayout& layout, bool description)
{
    const boxview::Columns columns = shownColumns(layout, description);
    return boxview::headerLine(columns, layout.pageByPage);
}

std::vector<int> importOrder(std::vector<int> selectedRows, bool topDown)
{
    // Rows are sorted ascending before any reversal, so {5, 2, 7} imports as 2, 5, 7 top down and
    // as 7, 5, 2 bottom up; duplicates are kept.
    std::sort(selectedRows.begin(), selectedRows.end());
    if (!topDown)
        std::reverse(selectedRows.begin(), selectedRows.end());
    return selectedRows;
}

uint16_t defaultTransferFormat(int32_t imageType, bool rawForUncompressed)
{
    // Example: code 6 gives JFIF and code 3 gives TIFF; code 0 gives TIFF when the device type
    // calls it raw and BMP otherwise.
    if (imageType == 6)
        return TWFF_JFIF;
    if (imageType != 0 || rawForUncompressed)
        return TWFF_TIFF;
    return TWFF_BMP;
}

QString readingStatus(int32_t page, bool firstPageStored)
{
    if (page <= 0)
        return {};
    // The page number is right-aligned in five characters, so page 12 gives a space, "   12", a
    // space, string 833, then string 836 or 835.
    return QStringLiteral(" %1 %2%3").arg(page, 5).arg(text(833)).arg(text(firstPageStored ? 836 : 835));
}

} // namespace scansource
