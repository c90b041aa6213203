// Output files of a fetch: the names derived from scanner, mailbox, document and page, and the
// temporary file in the target folder that becomes the user's file only when it is complete.
#pragma once

#include <cstdint>
#include <string>

namespace boxtool
{

// "ADDRESS-boxBOX-docDOC.EXT": one file per document (a multi-page TIFF file, or a PDF file).
std::string documentFileName(const std::string& address, int32_t box, int32_t doc, const char* ext = "tif");
// "ADDRESS-boxBOX-docDOC-pPAGE.EXT": one file per page.
std::string pageFileName(const std::string& address, int32_t box, int32_t doc, int32_t page, const char* ext);
// "NAME.defective.EXT" for a file the library kept although its data was defective.
std::string defectiveFileName(const std::string& name);
// The extension of an output format code ("tif", "bmp", "jpg").
const char* extensionFor(int32_t format);

// How committing a part file ended.
enum class Commit { done, exists, failed };

// A file being written under a temporary name (".NAME.part-XXXXXX") in the target folder.  The
// name does not exist when handed out, as the library refuses to write over an existing file.
// Unless committed, the file is removed when the object goes.
class PartFile
{
  public:
    // Chooses the temporary name for NAME in the folder; false (errno set) when the folder
    // cannot be written.
    bool create(const std::string& folder, const std::string& name);
    const std::string& path() const { return path_; }
    // The size written so far (0 when the file does not exist yet).
    int64_t size() const;
    bool exists() const;
    // Makes the file durable and gives it its final path.  Without replace an existing file is
    // never touched (Commit::exists); with replace it is replaced in one step.  On failure errno
    // tells why and the temporary file is removed.
    Commit commit(const std::string& finalPath, bool replace);
    void discard();
    ~PartFile() { discard(); }

  private:
    std::string path_;
    std::string folder_;
};

} // namespace boxtool
