// The unit tests' PC of the protocol engine.
#include "engine_fixture.h"

#include <cstdlib>
#include <iterator>
#include <unistd.h>

namespace scannersim::test
{

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "scannersim-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path writePage(const std::filesystem::path& dir, const std::string& name, std::size_t n,
                                int seed)
{
    const auto file = dir / name;
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < n; ++i)
        out.put(static_cast<char>((i * 7 + seed * 31) & 0xFF));
    return file;
}

Bytes readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

DocumentConfig makeDocument(const std::filesystem::path& dir, int32_t id, std::vector<std::size_t> pageSizes)
{
    DocumentConfig d;
    d.id = id;
    d.sample = "fixture";
    d.date = "'26/11/02 09:07:13";
    d.kind = 3;
    d.paperSize = 21;
    d.compression = 5;
    d.comment = "Document " + std::to_string(id);
    d.remark = "0301234567";
    int n = 0;
    for (std::size_t size : pageSizes) {
        ++n;
        PageConfig p;
        p.file = writePage(dir, "doc" + std::to_string(id) + "-" + std::to_string(n), size, id * 10 + n);
        p.format = 1001;
        p.width = 1728;
        p.height = 1143 + n;
        p.compression = 5;
        p.order = 1;
        p.resolution = 1;
        p.bytes = size;
        d.pages.push_back(p);
    }
    return d;
}

EnginePc::EnginePc(ScannerConfig config, const std::filesystem::path& logFile)
    : logFile_(logFile), log_(std::make_unique<EventLog>(logFile.string())),
      protocol_(std::make_unique<MailboxProtocol>(std::move(config), *log_))
{
}

OpenResult EnginePc::open(std::optional<std::string> password, uint32_t unit)
{
    OpenRequest r;
    r.pcHandle = 77;
    r.unitHandle = unit != 0 ? unit : protocol_->config().functionalUnit;
    r.personality = 1;
    r.pc = *slmwire::SlmId::ofText("10.77.0.1");
    r.password = std::move(password);
    const OpenResult o = protocol_->open(r);
    if (o.code == OpenCode::Opened)
        session_ = o.handle;
    return o;
}

std::vector<Reply> EnginePc::send(const Bytes& bytes, uint32_t session)
{
    std::vector<Reply> replies;
    for (Outgoing& o : protocol_->receive(session != 0 ? session : session_, bytes)) {
        Reply r;
        r.out = std::move(o);
        if (r.out.kind == Outgoing::Kind::Transfer) {
            EXPECT_EQ(r.out.pcHandle, 77u);
            const MessageHeader h = readHeader(r.out.bytes);
            r.number = h.number;
            r.requestId = h.requestId;
            if (h.number)
                r.message = decodeAs(*h.number, r.out.bytes);
        }
        replies.push_back(std::move(r));
    }
    return replies;
}

std::vector<std::string> EnginePc::logLines() const
{
    std::ifstream in(logFile_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string EnginePc::lastLog() const
{
    const auto lines = logLines();
    return lines.empty() ? std::string() : lines.back();
}

const Reply& only(const std::vector<Reply>& replies)
{
    static const Reply none;
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? none : replies.front();
}

Reply only(std::vector<Reply>&& replies)
{
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? Reply{} : std::move(replies.front());
}

Decoded listOf(const Reply& r, int listNumber)
{
    const auto* data = r.message.as<MsgData>();
    if (data == nullptr || data->chunk == nullptr)
        return {};
    return decodeAs(listNumber, {data->chunk->octets, data->chunk->count});
}

} // namespace scannersim::test
