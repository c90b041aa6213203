// doclist.cpp - the document list's text: header line, rows, names, order.
#include "doclist.h"

#include <platform/text.h>

#include "results.h"
#include "settings.h"

#include <algorithm>
#include <string>

namespace boxview
{

namespace
{

QString stringOf(uint32_t id)
{
    // Looks up a viewer text by its numeric id and converts it to a QString.
    return QString::fromStdString(viewerText(id));
}

struct ColumnText {
    uint32_t header;
    Align headerAlign;
    Align cellAlign;
};

// Header text id, header alignment and cell alignment of each column, in Column order, since
// callers index this by column number.
constexpr ColumnText kColumnTexts[kColumnCount] = {
    {849, Align::Centred, Align::Right},   // number
    {850, Align::Centred, Align::Left},    // type
    {851, Align::Centred, Align::Right},   // date
    {852, Align::Right, Align::Right},     // pages
    {854, Align::Centred, Align::Centred}, // paper size
    {855, Align::Centred, Align::Left},    // compression
    {856, Align::Centred, Align::Left},    // name
    {857, Align::Centred, Align::Left},    // other party
};

struct PaperRow {
    int32_t code;
    uint32_t text;
};

// Maps each paper code to its built-in text id. load walks this list, so only these codes can be
// renamed, and name() gives kUnknownPaperSize for any code not listed.
constexpr PaperRow kPaperSizes[] = {
    {21, 5377},   {20, 5378},   {53, 5379},   {22, 5380},   {54, 5381},   {23, 5382},   {55, 5383},
    {1, 5384},    {2, 5385},    {13, 5386},   {72, 5387},   {70, 5388},   {71, 5389},   {-100, 5390},
    {-101, 5391}, {17, 5395},   {18, 5396},   {19, 5397},   {50, 5398},   {51, 5399},   {52, 5400},
    {14, 5401},   {15, 5402},   {16, 5403},   {-102, 5404}, {-103, 5405}, {-104, 5406}, {-105, 5407},
    {-106, 5409}, {-107, 5410}, {-108, 5411}, {-109, 5412}, {-110, 5413}, {7, 5414},    {10, 5415},
};
constexpr uint32_t kUnknownPaperSize = 5393;
// The longest renamed paper-size name kept, in octets.
constexpr size_t kPaperNameMax = 63;

// The cut of a text to n characters without splitting a character made of two UTF-16 units.
QString leftChars(const QString& text, int n)
{
    if (n <= 0)
        return {};
    // If the cut would fall between a surrogate pair, the whole pair is dropped. For example, "ab"
    // plus one pair cut at 3 finds a low surrogate at index 3 and returns "ab".
    if (n < text.size() && text[n].isLowSurrogate())
        --n;
    return text.left(n);
}

} // namespace

QString alignText(const QString& text, int width, Align align)
{
    const int length = static_cast<int>(text.size());
    if (length >= width)
        return text;
    switch (align) {
    case Align::Left:
        return text + QString(width - length, u' ');
    case Align::Right:
        return QString(width - length, u' ') + text;
    case Align::Centred:
        break;
    }
    // The odd spare character goes after the text: "ab" centred in 5 gives one blank before and
    // two after.
    const int before = (width - length) / 2;
    return QString(before, u' ') + text + QString(width - length - before, u' ');
}

Columns effectiveColumns(const ViewSettings& view, const DeviceTraits& traits)
{
    // Works on a copy, and only the Name and OtherParty shown flags can change. Widths are kept,
    // so the header and row limits still add them up.
    Columns columns = view.columns;
    if (!traits.docNameSupported)
        columns[static_cast<size_t>(Column::Name)].shown = false;
    if (!traits.otherPartySupported)
        columns[static_cast<size_t>(Column::OtherParty)].shown = false;
    return columns;
}

QString columnHeaderText(Column column)
{
    return stringOf(kColumnTexts[static_cast<int>(column)].header);
}

QString typeName(int32_t type)
{
    switch (type) {
    case kDocScan:
        return stringOf(4865);
    case kDocPolling:
        return stringOf(4866);
    case kDocFax:
        return stringOf(4867);
    case kDocHost:
        return stringOf(4868);
    case kDocPrint:
        return stringOf(4870);
    case kDocEmail:
        return stringOf(4871);
    default:
        // Any type not listed, including unknown codes, gets the generic text.
        return stringOf(4869);
    }
}

QString compressionName(int32_t compression, bool rawForUncompressed)
{
    switch (compression) {
    case 0:
        return stringOf(5636);
    case 1:
        return stringOf(5635);
    case 2:
        return stringOf(5634);
    case 3:
        // Code 3's text depends on the device's rawForUncompressed trait.
        return stringOf(rawForUncompressed ? 5641 : 5633);
    case 4:
        return stringOf(5637);
    default:
        return {}; // the table has no text for other codes
    }
}

void PaperSizeNames::load(int32_t deviceType)
{
    // Clearing first means a reload for another type keeps none of the previous type's names.
    names_.clear();
    const std::string type = std::to_string(deviceType);
    const int32_t set = settings_.number(Key::PaperSizeNameSet, type);
    for (const PaperRow& row : kPaperSizes) {
        QString name;
        // A name set of 0 or less means no renaming. Otherwise the set and the code pick the
        // entry, and an empty or missing name falls back to the built-in text.
        if (set > 0) {
            std::string text =
                settings_.text(Key::PaperSizeName, std::to_string(set), std::to_string(row.code));
            text.resize(pfFitOctets(text.c_str(), kPaperNameMax)); // never inside a character
            name = QString::fromStdString(text);
        }
        names_[row.code] = name.isEmpty() ? stringOf(row.text) : name;
    }
    loaded_ = true;
    loadedType_ = deviceType;
}

QString PaperSizeNames::name(int32_t code, int32_t deviceType)
{
    // Loads on the first call and again on each change of device type, so alternating types reload
    // every time.
    if (!loaded_ || loadedType_ != deviceType)
        load(deviceType);
    const auto it = names_.find(code);
    return it == names_.end() ? stringOf(kUnknownPaperSize) : it->second;
}

QString headerLine(const Columns& columns, bool pageByPage)
{
    QString line;
    int sum = 0;
    int borrow = 0; // characters the previous header takes from this column's start
    for (int i = 0; i < kColumnCount; ++i) {
        sum += columns[i].width;
        // The limit adds the widths of hidden columns too, and it stops at the first column that
        // pushes the sum past 256.
        if (sum > kMaxLineChars)
            break;
        if (!columns[i].shown)
            continue;
        const QString text =
            stringOf(pageByPage && i == static_cast<int>(Column::Pages) ? 853 : kColumnTexts[i].header);
        const int width = columns[i].width;
        QString segment = u' ' + alignText(text, width, kColumnTexts[i].headerAlign);
        // min keeps a borrow larger than the segment from removing past its end.
        segment.remove(0, std::min<int>(borrow, static_cast<int>(segment.size())));
        borrow = 0;
        const int over = static_cast<int>(text.size()) - width;
        // A header wider than its column spills into both neighbours. With width 4 and a
        // 7-character header, over is 3, so 2 characters are chopped off the line so far and 1 is
        // taken from the next segment's leading blank side.
        if (over > 0) {
            line.chop(std::min<int>((over + 1) / 2, static_cast<int>(line.size())));
            borrow = over / 2;
        }
        line += segment;
    }
    return line;
}

QString shortenedText(const QString& text, int width)
{
    if (text.size() <= width)
        return text;
    // Below 3 characters there is no room for "...", so the text is only cut. Otherwise "Document"
    // at width 6 gives "Doc...".
    if (width < 3)
        return leftChars(text, width);
    return leftChars(text, width - 3) + QStringLiteral("...");
}

std::vector<RowCell> rowCells(const DocumentEntry& entry, const Columns& columns, const RowTexts& texts)
{
    std::vector<RowCell> cells;
    // The count starts at 1 for the leading mark and adds each width plus one for its tab. Hidden
    // columns count as well, and the first column past 256 ends the row.
    int count = 1;
    for (int i = 0; i < kColumnCount; ++i) {
        count += columns[i].width + 1;
        if (count > kMaxLineChars)
            break;
        if (!columns[i].shown)
            continue;
        QString cell;
        switch (static_cast<Column>(i)) {
        case Column::Number:
            cell = QString::number(entry.number);
            break;
        case Column::Type:
            cell = texts.type;
            break;
        case Column::Date:
            cell = QString::fromStdString(entry.date);
            break;
        case Column::Pages:
            cell = QString::number(entry.pages);
            break;
        case Column::PaperSize:
            cell = texts.paperSize;
            break;
        case Column::Compression:
            cell = texts.compression;
            break;
        case Column::Name:
            cell = shortenedText(QString::fromStdString(entry.name), columns[i].width);
            break;
        case Column::OtherParty: {
            const QString other = QString::fromStdString(entry.otherParty);
            // An empty text also counts as blanks only, because zero blanks equals zero length.
            const bool blanksOnly = other.count(u' ') == other.size();
            cell = blanksOnly ? QString() : shortenedText(other, columns[i].width);
            break;
        }
        case Column::Count:
            break;
        }
        cells.push_back(
            {static_cast<Column>(i), alignText(cell, columns[i].width, kColumnTexts[i].cellAlign)});
    }
    return cells;
}

QString formatRow(const DocumentEntry& entry, const Columns& columns, const RowTexts& texts)
{
    // Only local == 1 gives the "*" mark; any other value gives a blank.
    QString row(entry.local == 1 ? u'*' : u' ');
    for (const RowCell& cell : rowCells(entry, columns, texts))
        row += cell.text + u'\t';
    return row;
}

int insertPosition(const std::vector<const DocumentEntry*>& rows, const DocumentEntry& entry)
{
    const QString date = QString::fromStdString(entry.date);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Dates are compared as text with localeAwareCompare. Rows with an equal date and an equal
        // number are passed over, so the new entry goes after them.
        const int order = QString::localeAwareCompare(QString::fromStdString(rows[i]->date), date);
        if (order < 0 || (order == 0 && rows[i]->number < entry.number))
            return static_cast<int>(i);
    }
    return static_cast<int>(rows.size());
}

std::vector<const DocumentEntry*> orderedRows(const std::vector<DocumentEntry>& documents, uint32_t typeMask)
{
    std::vector<const DocumentEntry*> rows;
    // Walks the documents from last to first. Because ties are placed after existing rows, fully
    // equal entries end up in the reverse of their order in documents.
    for (auto it = documents.rbegin(); it != documents.rend(); ++it) {
        if (!isShown(*it, typeMask))
            continue;
        // The rows point into documents and stay valid only while that vector is unchanged.
        rows.insert(rows.begin() + insertPosition(rows, *it), &*it);
    }
    return rows;
}

bool hasNewDocument(const std::vector<DocumentEntry>& fetched, const std::vector<const DocumentEntry*>& rows,
                    uint32_t typeMask)
{
    for (auto it = fetched.rbegin(); it != fetched.rend(); ++it) {
        if (!isShown(*it, typeMask))
            continue;
        // A row matches only on the same number and the same date text. The first shown fetched
        // entry with no match returns true, and an empty fetched list gives false.
        const bool known = std::any_of(rows.begin(), rows.end(), [&](const DocumentEntry* row) {
            return row->number == it->number && row->date == it->date;
        });
        if (!known)
            return true;
    }
    return false;
}

} // namespace boxview
