// The document list's text: header line, rows, names, order and the new-document test.
#include "doclist.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace boxview;

namespace
{

Columns defaultColumns()
{
    ViewSettings view; // defaults as the settings files give them
    const int widths[] = {10, 11, 16, 5, 12, 4, 24, 24};
    for (int i = 0; i < kColumnCount; ++i)
        view.columns[i] = {i < 6, widths[i]};
    return effectiveColumns(view, DeviceTraits{});
}

DocumentEntry doc(int32_t number, std::string date, int32_t type = kDocScan)
{
    DocumentEntry e;
    e.number = number;
    e.date = std::move(date);
    e.type = type;
    e.pages = 3;
    e.compression = 2;
    e.paperSize = 21;
    return e;
}

} // namespace

TEST(DocumentListText, DefaultRowIsMarkerThenSixColumnsEachEndedByATab)
{
    DocumentEntry e = doc(123, "2007/01/29 17:59");
    e.local = 1;
    const QString row = formatRow(e, defaultColumns(), {typeName(e.type), "A4", compressionName(2, false)});
    EXPECT_EQ(row.toStdString(), "*       123\tScan       \t2007/01/29 17:59\t    3\t     A4     \tMH  \t");
    e.local = 0;
    EXPECT_TRUE(formatRow(e, defaultColumns(), {}).startsWith(u' '));
}

TEST(DocumentListText, HeaderLineAlignsAndLetsALongHeaderBorrowFromItsNeighbours)
{
    // "Seiten" is one wider than its column and takes the last blank of the date column;
    // "Format" is two wider and takes one blank before it (there is no shown column after it).
    const QString expected = QStringLiteral(" Datei-Nr. ") + QStringLiteral("  Dateityp  ") +
                             QStringLiteral("      Datum     ") + QStringLiteral(" Seiten") +
                             QStringLiteral("    Größe   ") + QStringLiteral(" Format");
    EXPECT_EQ(headerLine(defaultColumns()).toStdString(), expected.toStdString());

    // Columns beyond 256 characters of widths are left out of the line.
    Columns wide = defaultColumns();
    wide[0].width = 250;
    EXPECT_EQ(headerLine(wide).size(), 251);
}

TEST(DocumentListText, NamesAndOtherPartiesAreShortenedToTheirColumn)
{
    Columns columns = defaultColumns();
    columns[static_cast<size_t>(Column::Name)].shown = true;
    columns[static_cast<size_t>(Column::OtherParty)].shown = true;
    DocumentEntry e = doc(1, "x");
    e.name = std::string(30, 'n');
    e.otherParty = "    ";
    const QStringList cells = formatRow(e, columns, {}).split(u'\t');
    ASSERT_GE(cells.size(), 8);
    EXPECT_EQ(cells[6], QString(21, u'n') + QStringLiteral("..."));
    EXPECT_EQ(cells[7], QString(24, u' ')); // blanks only: an empty cell
    EXPECT_EQ(shortenedText(QStringLiteral("kurz"), 24), QStringLiteral("kurz"));

    // A scanner type without names hides both columns whatever the flags say.
    ViewSettings view;
    view.columns = columns;
    DeviceTraits traits;
    traits.docNameSupported = false;
    traits.otherPartySupported = false;
    const Columns hidden = effectiveColumns(view, traits);
    EXPECT_FALSE(hidden[static_cast<size_t>(Column::Name)].shown);
    EXPECT_FALSE(hidden[static_cast<size_t>(Column::OtherParty)].shown);
}

TEST(DocumentListText, TypeCompressionAndPaperSizeNames)
{
    struct {
        int32_t type;
        const char* name;
    } types[] = {{1, "Scan"}, {2, "Dokument für Abruf"},    {3, "Empfangenes Fax"},
                 {4, "Host"}, {5, "Für Druck gespeichert"}, {6, "Empfangene E-Mail"},
                 {9, "   "}};
    for (const auto& t : types)
        EXPECT_EQ(typeName(t.type), QString::fromUtf8(t.name)) << t.type;
    EXPECT_EQ(compressionName(0, false), "MMR");
    EXPECT_EQ(compressionName(1, false), "MR");
    EXPECT_EQ(compressionName(3, false), "BMP");
    EXPECT_EQ(compressionName(3, true), "RAW");
    EXPECT_EQ(compressionName(4, false), "JPG");
    EXPECT_EQ(compressionName(-1, false), "");

    Settings settings = test::sandboxSettings();
    PaperSizeNames names(settings);
    EXPECT_EQ(names.name(-100, 1), "8K");
    EXPECT_EQ(names.name(21, 1), "A4");
    EXPECT_EQ(names.name(999, 1), " ");
}

TEST(DocumentListText, RowsAreNewestFirstThenHighestNumberAndHiddenTypesStayOut)
{
    const std::vector<DocumentEntry> docs = {doc(1, "2007/01/29 17:59"), doc(2, "2007/01/30 08:00"),
                                             doc(3, "2007/01/29 17:59"), doc(4, "2007/02/01 10:00", kDocFax),
                                             doc(5, "2006/12/31 23:59", kDocHost)};
    const uint32_t noFax = 31 & ~type_bit::kFax;
    const auto rows = orderedRows(docs, noFax);
    std::vector<int32_t> order;
    for (const DocumentEntry* row : rows)
        order.push_back(row->number);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 1, 5})); // host documents always show

    // A new fax does not count while faxes are hidden; a new scan does.
    std::vector<DocumentEntry> fetched = docs;
    fetched.push_back(doc(6, "2007/03/01 09:00", kDocFax));
    EXPECT_FALSE(hasNewDocument(fetched, rows, noFax));
    fetched.push_back(doc(7, "2007/03/01 09:00"));
    EXPECT_TRUE(hasNewDocument(fetched, rows, noFax));
    // The same number with another date is another document.
    EXPECT_TRUE(hasNewDocument({doc(1, "2008/01/01 00:00")}, rows, noFax));
    EXPECT_FALSE(hasNewDocument(docs, rows, noFax));
    EXPECT_TRUE(hasNewDocument(docs, {}, noFax));
}
