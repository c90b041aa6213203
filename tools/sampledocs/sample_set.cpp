// The sample documents: fax and scan pages in every headerless coding, and TIFF, JPEG and
// bitmap pages, each document several pages long.
#include "sample_set.h"

#include <stdexcept>

namespace sampledocs
{

namespace
{

using enum PageEncoding;
using enum DocKind;
using PaperSize::A3;
using PaperSize::A4;

// Goes into the remark column, the other party, of every received-fax row; scan rows use
// kScanPanel there instead.
constexpr std::string_view kFaxSender = "0301234567";
// Remark of every scan row, used where fax rows carry kFaxSender.
constexpr std::string_view kScanPanel = "Panel";

// Row order is document order: sampleSet() hands this array out unchanged and its rows are
// numbered 1, 2, ... in that order, so inserting a row renumbers every row after it. Rows that
// stop after the remark take PageLength::Stated from the member default; only the two
// unknown-length fax rows set it. Every row's encoding needs a row in kEncodingTraits, or traitsOf
// throws for it. Received faxes have 3 pages except the defective and unknown-length ones with 2,
// headerless scans have 2, and TIFF, JPEG and bitmap scans have 3.
constexpr DocumentSpec kSampleSet[] = {
    // Columns: name, kind, page encoding, paper, resolution code, pages, comment, remark.
    {"fax-mh-standard", ReceivedFax, Mh, A4, 0, 3, "Fax MH standard", kFaxSender},
    {"fax-mh-fine", ReceivedFax, Mh, A4, 1, 3, "Fax MH fine", kFaxSender},
    {"fax-mh-superfine", ReceivedFax, Mh, A4, 2, 3, "Fax MH superfine", kFaxSender},
    {"fax-mr-standard", ReceivedFax, Mr, A4, 0, 3, "Fax MR standard", kFaxSender},
    {"fax-mr-fine", ReceivedFax, Mr, A4, 1, 3, "Fax MR fine", kFaxSender},
    {"fax-mr-superfine", ReceivedFax, Mr, A4, 2, 3, "Fax MR superfine", kFaxSender},
    {"fax-mmr-standard", ReceivedFax, Mmr, A4, 0, 3, "Fax MMR standard", kFaxSender},
    {"fax-mmr-fine", ReceivedFax, Mmr, A4, 1, 3, "Fax MMR fine", kFaxSender},
    {"fax-mmr-superfine", ReceivedFax, Mmr, A4, 2, 3, "Fax MMR superfine", kFaxSender},
    // A received fax that the scanner marks as defective: "%CL", error code, "%", then the name.
    {"fax-mmr-defective", ReceivedFax, Mmr, A4, 1, 2, "%CL123-456%Invoice", kFaxSender},
    // Pages whose header states no length (height 0).
    {"fax-mh-unknown-length", ReceivedFax, Mh, A4, 1, 2, "Fax of unknown length", kFaxSender,
     PageLength::Unknown},
    {"fax-mmr-unknown-length", ReceivedFax, Mmr, A4, 0, 2, "Fax of unknown length", kFaxSender,
     PageLength::Unknown},

    {"scan-mh-a4-200", Scan, Mh, A4, 5, 2, "Scan MH A4 200 dpi", kScanPanel},
    {"scan-mh-a4-300", Scan, Mh, A4, 7, 2, "Scan MH A4 300 dpi", kScanPanel},
    {"scan-mh-a4-400", Scan, Mh, A4, 9, 2, "Scan MH A4 400 dpi", kScanPanel},
    {"scan-mh-a4-600", Scan, Mh, A4, 10, 2, "Scan MH A4 600 dpi", kScanPanel},
    {"scan-mh-a3-200", Scan, Mh, A3, 5, 2, "Scan MH A3 200 dpi", kScanPanel},
    {"scan-mh-a3-300", Scan, Mh, A3, 7, 2, "Scan MH A3 300 dpi", kScanPanel},
    {"scan-mh-a3-400", Scan, Mh, A3, 9, 2, "Scan MH A3 400 dpi", kScanPanel},
    {"scan-mh-a3-600", Scan, Mh, A3, 10, 2, "Scan MH A3 600 dpi", kScanPanel},
    {"scan-mr-a4-200", Scan, Mr, A4, 5, 2, "Scan MR A4 200 dpi", kScanPanel},
    {"scan-mr-a4-300", Scan, Mr, A4, 7, 2, "Scan MR A4 300 dpi", kScanPanel},
    {"scan-mr-a4-400", Scan, Mr, A4, 9, 2, "Scan MR A4 400 dpi", kScanPanel},
    {"scan-mr-a4-600", Scan, Mr, A4, 10, 2, "Scan MR A4 600 dpi", kScanPanel},
    {"scan-mr-a3-200", Scan, Mr, A3, 5, 2, "Scan MR A3 200 dpi", kScanPanel},
    {"scan-mr-a3-300", Scan, Mr, A3, 7, 2, "Scan MR A3 300 dpi", kScanPanel},
    {"scan-mr-a3-400", Scan, Mr, A3, 9, 2, "Scan MR A3 400 dpi", kScanPanel},
    {"scan-mr-a3-600", Scan, Mr, A3, 10, 2, "Scan MR A3 600 dpi", kScanPanel},
    {"scan-mmr-a4-200", Scan, Mmr, A4, 5, 2, "Scan MMR A4 200 dpi", kScanPanel},
    {"scan-mmr-a4-300", Scan, Mmr, A4, 7, 2, "Scan MMR A4 300 dpi", kScanPanel},
    {"scan-mmr-a4-400", Scan, Mmr, A4, 9, 2, "Scan MMR A4 400 dpi", kScanPanel},
    {"scan-mmr-a4-600", Scan, Mmr, A4, 10, 2, "Scan MMR A4 600 dpi", kScanPanel},
    {"scan-mmr-a3-200", Scan, Mmr, A3, 5, 2, "Scan MMR A3 200 dpi", kScanPanel},
    {"scan-mmr-a3-300", Scan, Mmr, A3, 7, 2, "Scan MMR A3 300 dpi", kScanPanel},
    {"scan-mmr-a3-400", Scan, Mmr, A3, 9, 2, "Scan MMR A3 400 dpi", kScanPanel},
    {"scan-mmr-a3-600", Scan, Mmr, A3, 10, 2, "Scan MMR A3 600 dpi", kScanPanel},

    {"fax-tiff-g4-fine", ReceivedFax, TiffG4, A4, 1, 3, "Fax TIFF fine", kFaxSender},
    {"scan-tiff-g4-a4-300", Scan, TiffG4, A4, 7, 3, "Scan TIFF bi-level", kScanPanel},
    {"scan-tiff-grey-a4-200", Scan, TiffGrey, A4, 5, 3, "Scan TIFF grey", kScanPanel},
    {"scan-tiff-colour-a4-100", Scan, TiffRgb, A4, 31, 3, "Scan TIFF colour", kScanPanel},
    {"scan-jpeg-grey-a4-200", Scan, JpegGrey, A4, 5, 3, "Scan JPEG grey", kScanPanel},
    {"scan-jpeg-colour-a4-300", Scan, JpegRgb, A4, 7, 3, "Scan JPEG colour", kScanPanel},
    {"scan-dib-bilevel-a4-300", Scan, DibBilevel, A4, 7, 3, "Scan bitmap bi-level", kScanPanel},
    {"scan-dib-grey-a4-200", Scan, DibGrey, A4, 5, 3, "Scan bitmap grey", kScanPanel},
    {"scan-dib-colour-a4-100", Scan, DibRgb, A4, 31, 3, "Scan bitmap colour", kScanPanel},
};

} // namespace

// Linear search of kEncodingTraits, which has one row for each of the eleven encodings; the first
// matching row wins. The returned reference points into that constexpr table, so it stays valid
// for the whole program and callers may keep it.
const EncodingTraits& traitsOf(PageEncoding encoding)
{
    for (const auto& t : kEncodingTraits)
        if (t.encoding == encoding)
            return t;
    // Reached only when an enumerator has no row in kEncodingTraits, for example one added to
    // PageEncoding without a matching table row.
    throw std::logic_error("page encoding without traits");
}

// Returns a view of the static table, not a copy; the span stays valid for the program's lifetime
// and yields the rows in document-number order.
std::span<const DocumentSpec> sampleSet()
{
    return kSampleSet;
}

} // namespace sampledocs
