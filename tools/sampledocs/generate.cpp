// Renders, encodes and describes the sample documents.
#include "generate.h"
#include "page_writers.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace sampledocs
{

namespace
{

ResolutionCode resolution(const DocumentSpec& doc)
{
    auto r = resolutionOf(doc.resolutionCode);
    if (!r)
        throw std::logic_error(std::string(doc.name) + ": unknown resolution code");
    return *r;
}

PixelKind pixelKind(int bits)
{
    switch (bits) {
    case 1:
        return PixelKind::Bilevel;
    case 8:
        return PixelKind::Grey;
    default:
        return PixelKind::Rgb;
    }
}

// The date text a scanner sends, "'YY/MM/DD hh:mm:ss": an apostrophe, five numbers, then the
// seconds, which the PC keeps apart.  Derived from the document number, so every document has
// its own.
std::string dateText(int number)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "'26/11/%02d %02d:%02d:%02d", 1 + number % 28, 8 + number % 10,
                  (number * 7) % 60, (number * 13) % 60);
    return buf;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

PageLook pageLook(const DocumentSpec& doc, int page)
{
    const auto g = geometryOf(doc.paper, doc.resolutionCode);
    if (!g)
        throw std::logic_error(std::string(doc.name) + ": no page geometry for its paper and resolution");
    const auto r = resolution(doc);
    return PageLook{g->width, g->height, r.xdpi, r.ydpi, pixelKind(traitsOf(doc.encoding).bitsPerPixel),
                    doc.name, page};
}

int fileXdpi(const DocumentSpec& doc)
{
    const int x = resolution(doc).xdpi;
    if (traitsOf(doc.encoding).format != DataFormat::Tiff)
        return x;
    return x == 203 ? 204 : x == 406 ? 408 : x;
}

int fileYdpi(const DocumentSpec& doc)
{
    return resolution(doc).ydpi;
}

std::string pageFileName(const DocumentSpec& doc, int page)
{
    return std::string(doc.name) + "-" + std::to_string(page) + "." +
           std::string(traitsOf(doc.encoding).extension);
}

Manifest generateDocuments(const std::filesystem::path& folder, std::span<const DocumentSpec> docs,
                           int firstNumber)
{
    Manifest manifest;
    int number = firstNumber;
    for (const auto& doc : docs) {
        const auto& traits = traitsOf(doc.encoding);
        if (doc.length == PageLength::Unknown && traits.format != DataFormat::HeaderlessCcitt)
            throw std::logic_error(std::string(doc.name) +
                                   ": only headerless pages can leave their length unstated");
        DocumentRecord rec;
        rec.number = number;
        rec.name = doc.name;
        rec.kind = static_cast<int>(doc.kind);
        rec.paperSize = static_cast<int>(doc.paper);
        rec.compression = static_cast<int>(traits.compression);
        rec.date = dateText(number);
        rec.comment = doc.comment;
        rec.remark = doc.remark;
        for (int p = 1; p <= doc.pages; ++p) {
            const PageLook look = pageLook(doc, p);
            const Image image = renderPage(look);
            const std::string file = pageFileName(doc, p);
            const auto path = folder / file;
            const int xdpi = fileXdpi(doc), ydpi = fileYdpi(doc);
            switch (traits.format) {
            case DataFormat::HeaderlessCcitt:
                writeFile(path, encodeHeaderlessCcitt(image, traits.compression, look.xdpi, look.ydpi));
                break;
            case DataFormat::Tiff:
                writeTiffPage(path, image, xdpi, ydpi);
                break;
            case DataFormat::Jpeg:
                writeJpegPage(path, image, xdpi, ydpi);
                break;
            case DataFormat::Dib:
                writeDibPage(path, image, xdpi, ydpi);
                break;
            }
            PageRecord page;
            page.number = p;
            page.file = file;
            page.format = static_cast<int>(traits.format);
            page.width = look.width;
            page.height = doc.length == PageLength::Unknown ? 0 : look.height;
            page.lines = look.height;
            page.compression = static_cast<int>(traits.compression);
            page.order = kOrderMsbFirst;
            page.resolutionCode = doc.resolutionCode;
            page.bitsPerPixel = traits.bitsPerPixel;
            page.xdpi = xdpi;
            page.ydpi = ydpi;
            page.bytes = std::filesystem::file_size(path);
            rec.pages.push_back(std::move(page));
        }
        manifest.documents.push_back(std::move(rec));
        ++number;
    }
    return manifest;
}

} // namespace sampledocs
