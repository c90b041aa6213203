// pdf.h - one PDF document from the page files of a mailbox document: CCITT G4 pages and JPEG
// pages go in as they are, every other page losslessly compressed; each page is as large as the
// image at its own resolution.  Each page's data is read from its file while the PDF is written,
// a line or a block at a time, so that memory stays flat however long the document is.
#pragma once

#include <boxclient.h>

#include <string>
#include <vector>

namespace boxtool
{

struct PdfPage {
    std::string file;  // a TIFF, bitmap or JPEG file as the library wrote it
    MbxImageInfo info; // what the library said about it (format, depth, size, resolution)
};

// Writes the PDF; false with a message when a page cannot be read or the file not written.
bool writePdf(const std::vector<PdfPage>& pages, const std::string& path, std::string& error);

} // namespace boxtool
