// Reads the configuration file of a simulated scanner and resolves its documents against the
// manifest of the sample documents.
#include "config.h"

#include "manifest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>
#include <fstream>
#include <map>
#include <set>

namespace scannersim
{

namespace
{

struct OperationName {
    Operation op;
    std::string_view name;
};

constexpr std::array<OperationName, 6> kOperationNames{{
    {Operation::ListMailboxes, "list-mailboxes"},
    {Operation::ListDocuments, "list-documents"},
    {Operation::Parameters, "parameters"},
    {Operation::Retrieve, "retrieve"},
    {Operation::Delete, "delete"},
    {Operation::Any, "any"},
}};

// Reads the keys of one section and complains about every key nobody asked for.
class SectionReader
{
  public:
    SectionReader(const IniSection& section, std::string origin)
        : section_(section), origin_(std::move(origin))
    {
    }

    std::optional<std::string> text(std::string_view key)
    {
        used_.insert(std::string(key));
        return section_.find(key);
    }

    std::string requiredText(std::string_view key)
    {
        auto v = text(key);
        if (!v)
            fail("[" + section_.name + "] needs '" + std::string(key) + "'");
        return *v;
    }

    template <typename T> std::optional<T> number(std::string_view key, T min, T max)
    {
        auto v = text(key);
        if (!v)
            return std::nullopt;
        T out{};
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
        if (ec != std::errc{} || end != v->data() + v->size() || out < min || out > max)
            fail("[" + section_.name + "] " + std::string(key) + " = '" + *v + "' is not a number in " +
                 std::to_string(min) + ".." + std::to_string(max));
        return out;
    }

    std::optional<Operation> operation(std::string_view key)
    {
        auto v = text(key);
        if (!v)
            return std::nullopt;
        auto op = operationFromName(*v);
        if (!op)
            fail("[" + section_.name + "] " + std::string(key) + " = '" + *v + "' is not an operation");
        return op;
    }

    // Throws for every key of the section that no reader asked for (a misspelt key must not be
    // ignored silently).
    void finish()
    {
        for (const IniEntry& e : section_.entries)
            if (!used_.count(e.key))
                throw ConfigError(origin_ + ":" + std::to_string(e.line) + ": unknown key '" + e.key +
                                  "' in [" + section_.name + "]");
    }

    [[noreturn]] void fail(const std::string& what) const
    {
        throw ConfigError(origin_ + ":" + std::to_string(section_.line) + ": " + what);
    }

  private:
    const IniSection& section_;
    std::string origin_;
    std::set<std::string, std::less<>> used_;
};

// "mailbox.N" or "mailbox.N.document.M": the numbers, or nothing for another name.
struct SectionName {
    int mailbox = 0;
    int document = 0; // 0: a mailbox section
};

std::optional<int> positiveIndex(std::string_view s)
{
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || v < 1)
        return std::nullopt;
    return v;
}

std::optional<SectionName> parseSectionName(std::string_view name)
{
    constexpr std::string_view kMailbox = "mailbox.", kDocument = ".document.";
    if (!name.starts_with(kMailbox))
        return std::nullopt;
    name.remove_prefix(kMailbox.size());
    const auto dot = name.find(kDocument);
    if (dot == std::string_view::npos) {
        auto m = positiveIndex(name);
        return m ? std::optional<SectionName>({*m, 0}) : std::nullopt;
    }
    auto m = positiveIndex(name.substr(0, dot));
    auto d = positiveIndex(name.substr(dot + kDocument.size()));
    if (!m || !d)
        return std::nullopt;
    return SectionName{*m, *d};
}

// Pages of a document made with repeat_pages: far beyond any real mailbox document.
constexpr std::size_t kMaxRepeatedPages = 10000;

// One manifest per samples folder, read once.
const sampledocs::Manifest& manifestOf(const std::filesystem::path& dir)
{
    static std::map<std::filesystem::path, sampledocs::Manifest> cache;
    auto it = cache.find(dir);
    if (it != cache.end())
        return it->second;
    const auto file = dir / sampledocs::kManifestFileName;
    std::ifstream in(file);
    if (!in)
        throw ConfigError(file.string() + ": the sample documents' manifest cannot be read");
    try {
        return cache.emplace(dir, sampledocs::readManifest(in)).first->second;
    } catch (const std::runtime_error& e) {
        throw ConfigError(file.string() + ": " + e.what());
    }
}

void readScanner(SectionReader& r, ScannerConfig& c)
{
    c.product = r.requiredText("product");
    c.unitText = r.text("unit_text").value_or("Mailbox");
    c.address = r.text("address").value_or("");
    if (!c.address.empty()) {
        in_addr a{};
        if (inet_pton(AF_INET, c.address.c_str(), &a) != 1)
            r.fail("[scanner] address = '" + c.address + "' is not a dotted IPv4 address");
    }
    c.functionalUnit = r.number<uint32_t>("functional_unit", 1, 0x7FFFFFFF).value_or(1);
    c.chunkSize = r.number<std::size_t>("chunk_size", 1, 1 << 20).value_or(c.chunkSize);
    c.listEntriesPerChunk = r.number<std::size_t>("list_entries", 1, 10000).value_or(c.listEntriesPerChunk);
    c.maxSessions = r.number<int>("max_sessions", 1, 1000).value_or(c.maxSessions);
}

void readFaults(SectionReader& r, FaultConfig& f)
{
    f.delay = std::chrono::milliseconds(r.number<int64_t>("delay_ms", 0, 24 * 3600 * 1000).value_or(0));
    f.delayOperation = r.operation("delay_operation").value_or(Operation::Any);
    f.delayFromChunk = r.number<int>("delay_from_chunk", 0, 1 << 30).value_or(0);
    f.dropAfterChunks = r.number<int>("drop_after_chunks", 0, 1 << 30).value_or(0);
    f.closeAfterChunks = r.number<int>("close_after_chunks", 0, 1 << 30).value_or(0);
    f.closeReason = r.number<int32_t>("close_reason", INT32_MIN, INT32_MAX).value_or(1);
    f.wrongRequestId = r.operation("wrong_request_id");
    f.undecodableReply = r.operation("undecodable_reply");
    f.errorOperation = r.operation("error_operation");
    f.errorCode = r.number<int32_t>("error_code", 0, INT32_MAX).value_or(0);
    if (f.errorOperation.has_value() != (f.errorCode != 0))
        r.fail("[faults] error_operation and error_code go together");
}

DocumentConfig readDocument(SectionReader& r, const std::filesystem::path& samplesDir)
{
    DocumentConfig d;
    d.sample = r.requiredText("sample");
    const sampledocs::Manifest& manifest = manifestOf(samplesDir);
    auto it = std::find_if(manifest.documents.begin(), manifest.documents.end(),
                           [&](const sampledocs::DocumentRecord& m) { return m.name == d.sample; });
    if (it == manifest.documents.end())
        r.fail("sample '" + d.sample + "' is not in the manifest of " + samplesDir.string());
    const sampledocs::DocumentRecord& m = *it;
    d.id = r.number<int32_t>("id", 1, INT32_MAX).value_or(m.number);
    d.date = r.text("date").value_or(m.date);
    d.kind = r.number<int32_t>("kind", INT32_MIN, INT32_MAX).value_or(m.kind);
    d.paperSize = r.number<int32_t>("paper_size", INT32_MIN, INT32_MAX).value_or(m.paperSize);
    d.compression = r.number<int32_t>("compression", INT32_MIN, INT32_MAX).value_or(m.compression);
    d.comment = r.text("comment").value_or(m.comment);
    d.remark = r.text("remark").value_or(m.remark);
    for (const sampledocs::PageRecord& p : m.pages) {
        PageConfig page{samplesDir / p.file, p.format, p.width,          p.height,
                        p.compression,       p.order,  p.resolutionCode, p.bytes};
        std::error_code ec;
        if (!std::filesystem::is_regular_file(page.file, ec))
            r.fail("page file " + page.file.string() + " of sample '" + d.sample + "' is missing");
        d.pages.push_back(std::move(page));
    }
    if (auto n = r.number<std::size_t>("pages", 1, d.pages.size()))
        d.pages.resize(*n);
    // A long document out of a short sample: its pages over and over, up to n pages.
    if (auto n = r.number<std::size_t>("repeat_pages", 1, kMaxRepeatedPages)) {
        const std::vector<PageConfig> sample = std::move(d.pages);
        d.pages.clear();
        for (std::size_t i = 0; i < *n; ++i)
            d.pages.push_back(sample[i % sample.size()]);
    }
    const int pageCount = static_cast<int>(d.pages.size());
    d.defectiveAfterPages = r.number<int>("defective_after_pages", 0, std::max(0, pageCount - 1));
    d.breakPage = r.number<int>("break_page", 1, std::max(1, pageCount)).value_or(0);
    d.breakAfter = r.number<std::uint64_t>("break_after", 0, UINT64_MAX).value_or(0);
    if (d.breakPage != 0 && d.breakAfter >= d.pages[d.breakPage - 1].bytes)
        r.fail("break_after must be below the size of the page that breaks off");
    return d;
}

} // namespace

std::string_view operationName(Operation op)
{
    for (const auto& n : kOperationNames)
        if (n.op == op)
            return n.name;
    return "?";
}

std::optional<Operation> operationFromName(std::string_view name)
{
    for (const auto& n : kOperationNames)
        if (n.name == name)
            return n.op;
    return std::nullopt;
}

ScannerConfig buildConfig(const std::vector<IniSection>& sections, std::string_view originName,
                          const std::filesystem::path& baseDir,
                          const std::filesystem::path& samplesDirDefault)
{
    const std::string origin(originName);
    ScannerConfig config;
    std::filesystem::path samplesDir = samplesDirDefault;

    const IniSection* scanner = nullptr;
    for (const IniSection& s : sections)
        if (s.name == "scanner")
            scanner = &s;
    if (scanner == nullptr)
        throw ConfigError(origin + ": no [scanner] section");
    {
        SectionReader r(*scanner, origin);
        readScanner(r, config);
        if (auto dir = r.text("samples"))
            samplesDir = baseDir / *dir;
        r.finish();
    }
    if (samplesDir.empty())
        throw ConfigError(origin +
                          ": no folder of sample documents: set 'samples' in [scanner] or PW_SAMPLES_DIR");

    // Mailboxes and documents in the order of their section numbers.
    std::map<int, const IniSection*> mailboxSections;
    std::map<std::pair<int, int>, const IniSection*> documentSections;
    for (const IniSection& s : sections) {
        if (s.name == "scanner")
            continue;
        if (s.name == "faults") {
            SectionReader r(s, origin);
            readFaults(r, config.faults);
            r.finish();
            continue;
        }
        auto n = parseSectionName(s.name);
        if (!n)
            throw ConfigError(origin + ":" + std::to_string(s.line) + ": unknown section [" + s.name + "]");
        if (n->document == 0)
            mailboxSections[n->mailbox] = &s;
        else
            documentSections[{n->mailbox, n->document}] = &s;
    }
    std::map<int, std::size_t> mailboxIndex;
    for (const auto& [index, section] : mailboxSections) {
        SectionReader r(*section, origin);
        MailboxConfig m;
        m.number = r.number<int32_t>("number", 0, INT32_MAX).value_or(index);
        m.name = r.text("name").value_or("");
        m.password = r.text("password").value_or("");
        r.finish();
        for (const MailboxConfig& other : config.mailboxes)
            if (other.number == m.number)
                r.fail("mailbox number " + std::to_string(m.number) + " is used twice");
        mailboxIndex[index] = config.mailboxes.size();
        config.mailboxes.push_back(std::move(m));
    }
    for (const auto& [key, section] : documentSections) {
        auto mb = mailboxIndex.find(key.first);
        SectionReader r(*section, origin);
        if (mb == mailboxIndex.end())
            r.fail("[" + section->name + "] names a mailbox section that does not exist");
        DocumentConfig d = readDocument(r, samplesDir);
        r.finish();
        MailboxConfig& m = config.mailboxes[mb->second];
        for (const DocumentConfig& other : m.documents)
            if (other.id == d.id)
                r.fail("document id " + std::to_string(d.id) + " is used twice in mailbox " +
                       std::to_string(m.number));
        m.documents.push_back(std::move(d));
    }
    return config;
}

ScannerConfig loadConfig(const std::filesystem::path& file, const std::filesystem::path& samplesDir)
{
    const auto sections = readIniFile(file);
    return buildConfig(sections, file.string(), file.parent_path().empty() ? "." : file.parent_path(),
                       samplesDir);
}

} // namespace scannersim
