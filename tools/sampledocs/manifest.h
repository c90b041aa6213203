// The manifest of the sample documents: what a scanner announces for every document (its list
// entry) and every page (its page header), beside the page files.  Written by the generator, read
// by the scanner simulator and the tests.  Format: README.md in this folder.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace sampledocs
{

// One page: its file and the values of its page header.
struct PageRecord {
    int number = 0;          // 1, 2, ... within the document
    std::string file;        // file name, relative to the manifest's folder
    int format = 0;          // data format (page kind): 1001, 1011, 1012, 1018
    int width = 0;           // pixels
    int height = 0;          // lines as the page header states them; 0: not stated (unknown length)
    int lines = 0;           // lines in the page data (not part of the page header)
    int compression = 0;     // compression code
    int order = 0;           // bit order code
    int resolutionCode = 0;  // resolution code
    int bitsPerPixel = 0;    // 1, 8 or 24 (not part of the page header)
    int xdpi = 0;            // resolution as the page data states it, else as the code gives it
    int ydpi = 0;            //
    std::uint64_t bytes = 0; // size of the file
};

// One document: the fields of its document list entry and its pages.
struct DocumentRecord {
    int number = 0;      // document number
    std::string name;    // sample name; stem of the page files
    int kind = 0;        // document kind
    int paperSize = 0;   // paper size code
    int compression = 0; // compression code of the pages
    std::string date;    // date and time text as the scanner sends it
    std::string comment; // information text
    std::string remark;  // remark text (the other party)
    std::vector<PageRecord> pages;
};

struct Manifest {
    std::vector<DocumentRecord> documents;
};

// The manifest's file name inside the output folder.
inline constexpr const char* kManifestFileName = "manifest.ini";

void writeManifest(std::ostream& out, const Manifest& manifest);

// Parses a manifest.  Throws std::runtime_error naming the line or section at fault for a
// malformed line, a missing section or key, a value that is not a number, or a count out of range.
Manifest readManifest(std::istream& in);

} // namespace sampledocs
