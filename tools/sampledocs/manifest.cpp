// Writes and reads the INI-style manifest of the sample documents.
#include "manifest.h"

#include <charconv>
#include <istream>
#include <limits>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace sampledocs
{

namespace
{

using Section = std::map<std::string, std::string, std::less<>>;

std::string documentSection(int doc)
{
    return "document." + std::to_string(doc);
}
std::string pageSection(int doc, int page)
{
    return documentSection(doc) + ".page." + std::to_string(page);
}

// Values are written up to the end of their line; a line break in a text would end it early.
void requireOneLine(std::string_view text)
{
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw std::logic_error("manifest text with a line break");
}

std::string_view trim(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

const std::string& text(const Section& s, std::string_view name, std::string_view key)
{
    auto it = s.find(key);
    if (it == s.end())
        throw std::runtime_error("manifest: [" + std::string(name) + "] has no " + std::string(key));
    return it->second;
}

template <typename T> T number(const Section& s, std::string_view name, std::string_view key)
{
    const std::string& v = text(s, name, key);
    T out{};
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc{} || end != v.data() + v.size())
        throw std::runtime_error("manifest: [" + std::string(name) + "] " + std::string(key) +
                                 " is not a number");
    return out;
}

} // namespace

void writeManifest(std::ostream& out, const Manifest& manifest)
{
    out << "; Sample documents of the simulated scanners, written by sampledocs.\n"
           "; [samples] documents: how many [document.N] sections follow (N = 1, 2, ...).\n"
           "; [document.N]: the document list entry; pages: how many [document.N.page.P] follow.\n"
           "; [document.N.page.P]: the page file and its page header.  Codes: README.md.\n\n";
    out << "[samples]\ndocuments=" << manifest.documents.size() << "\n";
    int d = 0;
    for (const auto& doc : manifest.documents) {
        ++d;
        for (auto t : {std::string_view(doc.name), std::string_view(doc.date), std::string_view(doc.comment),
                       std::string_view(doc.remark)})
            requireOneLine(t);
        out << "\n[" << documentSection(d) << "]\n"
            << "name=" << doc.name << "\nnumber=" << doc.number << "\nkind=" << doc.kind
            << "\npaper_size=" << doc.paperSize << "\ncompression=" << doc.compression
            << "\npages=" << doc.pages.size() << "\ndate=" << doc.date << "\ncomment=" << doc.comment
            << "\nremark=" << doc.remark << "\n";
        for (const auto& p : doc.pages) {
            requireOneLine(p.file);
            out << "\n[" << pageSection(d, p.number) << "]\n"
                << "file=" << p.file << "\nformat=" << p.format << "\nwidth=" << p.width
                << "\nheight=" << p.height << "\nlines=" << p.lines << "\ncompression=" << p.compression
                << "\norder=" << p.order << "\nresolution=" << p.resolutionCode << "\nbits=" << p.bitsPerPixel
                << "\nxdpi=" << p.xdpi << "\nydpi=" << p.ydpi << "\nbytes=" << p.bytes << "\n";
        }
    }
}

Manifest readManifest(std::istream& in)
{
    std::map<std::string, Section, std::less<>> sections;
    Section* current = nullptr;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        std::string_view raw = line;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        if (raw.find('\r') != std::string_view::npos)
            throw std::runtime_error("manifest line " + std::to_string(lineNo) +
                                     ": carriage return inside a line");
        const std::string_view l = trim(raw);
        if (l.empty() || l.front() == ';' || l.front() == '#')
            continue;
        if (l.front() == '[') {
            if (l.back() != ']')
                throw std::runtime_error("manifest line " + std::to_string(lineNo) + ": bad section");
            current = &sections[std::string(l.substr(1, l.size() - 2))];
            continue;
        }
        // A value runs from after the first "=" to the end of the line, blanks included.
        const auto eq = raw.find('=');
        if (current == nullptr || eq == std::string_view::npos)
            throw std::runtime_error("manifest line " + std::to_string(lineNo) + ": expected key=value");
        (*current)[std::string(trim(raw.substr(0, eq)))] = std::string(raw.substr(eq + 1));
    }

    auto section = [&](const std::string& name) -> const Section& {
        auto it = sections.find(name);
        if (it == sections.end())
            throw std::runtime_error("manifest: no [" + name + "]");
        return it->second;
    };

    Manifest m;
    const int documents = number<int>(section("samples"), "samples", "documents");
    if (documents < 0 || documents > 100000)
        throw std::runtime_error("manifest: document count out of range");
    for (int d = 1; d <= documents; ++d) {
        const std::string dn = documentSection(d);
        const Section& s = section(dn);
        DocumentRecord doc;
        doc.name = text(s, dn, "name");
        doc.number = number<int>(s, dn, "number");
        doc.kind = number<int>(s, dn, "kind");
        doc.paperSize = number<int>(s, dn, "paper_size");
        doc.compression = number<int>(s, dn, "compression");
        doc.date = text(s, dn, "date");
        doc.comment = text(s, dn, "comment");
        doc.remark = text(s, dn, "remark");
        const int pages = number<int>(s, dn, "pages");
        if (pages < 1 || pages > 10000)
            throw std::runtime_error("manifest: [" + dn + "] page count out of range");
        for (int p = 1; p <= pages; ++p) {
            const std::string pn = pageSection(d, p);
            const Section& ps = section(pn);
            PageRecord page;
            page.number = p;
            page.file = text(ps, pn, "file");
            page.format = number<int>(ps, pn, "format");
            page.width = number<int>(ps, pn, "width");
            page.height = number<int>(ps, pn, "height");
            page.lines = number<int>(ps, pn, "lines");
            page.compression = number<int>(ps, pn, "compression");
            page.order = number<int>(ps, pn, "order");
            page.resolutionCode = number<int>(ps, pn, "resolution");
            page.bitsPerPixel = number<int>(ps, pn, "bits");
            page.xdpi = number<int>(ps, pn, "xdpi");
            page.ydpi = number<int>(ps, pn, "ydpi");
            page.bytes = number<std::uint64_t>(ps, pn, "bytes");
            doc.pages.push_back(std::move(page));
        }
        m.documents.push_back(std::move(doc));
    }
    return m;
}

} // namespace sampledocs
