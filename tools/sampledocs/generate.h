// Generation of the sample documents: renders every page, stores it in its format and describes
// it in the manifest.
#pragma once

#include "manifest.h"
#include "page_image.h"
#include "sample_set.h"

#include <filesystem>
#include <span>
#include <string>

namespace sampledocs
{

// The look of one page of a sample document (tests render it again to compare pixels).
PageLook pageLook(const DocumentSpec& doc, int page);

// The resolution a page file records: fax TIFF files state 204 dots per inch across (8 dots per
// mm), as fax TIFFs do; every other page the resolution of its code.
int fileXdpi(const DocumentSpec& doc);
int fileYdpi(const DocumentSpec& doc);

// The file name of a page: "<document>-<page>.<extension>".
std::string pageFileName(const DocumentSpec& doc, int page);

// Writes the pages of the given documents into `folder` (which must exist) and returns their
// manifest; document numbers are `firstNumber`, `firstNumber` + 1, ...  Throws on failure.
Manifest generateDocuments(const std::filesystem::path& folder, std::span<const DocumentSpec> docs,
                           int firstNumber = 1);

} // namespace sampledocs
