// Fuzz target of the scanner's message handling: a session receives arbitrary application data,
// then a capability query of the same bytes.  Nothing may crash, leak or read out of bounds.
#include "capability.h"
#include "config.h"
#include "event_log.h"
#include "mailbox_protocol.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <system_error>
#include <unistd.h>

using namespace scannersim;

namespace
{

// A small page file of the document in mailbox 1, written once per process into $TMPDIR (else
// /tmp) and removed at exit.  A run that libFuzzer ends on a crash skips the removal, so a
// campaign gives the target a temporary folder of its own.
std::string pageName;

std::string pageFile()
{
    static const bool written = [] {
        std::error_code error;
        std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error)
            folder = "/tmp";
        std::string name = (folder / "scannersim-fuzz-page-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd < 0)
            return false;
        const char data[] = "fuzzing page data, a few dozen octets";
        [[maybe_unused]] const ssize_t n = write(fd, data, sizeof data);
        close(fd);
        pageName = name;
        std::atexit([] { std::remove(pageName.c_str()); });
        return true;
    }();
    return written ? pageName : "/nonexistent";
}

ScannerConfig fuzzConfig()
{
    ScannerConfig c;
    c.product = "Fuzz";
    c.functionalUnit = 3;
    c.listEntriesPerChunk = 2;
    for (int32_t n : {1, 2, 3}) {
        MailboxConfig m;
        m.number = n;
        m.name = "Box " + std::to_string(n);
        m.password = n == 2 ? "1234" : "";
        c.mailboxes.push_back(m);
    }
    c.chunkSize = 16;
    DocumentConfig d;
    d.id = 1;
    for (int page = 0; page < 2; ++page)
        d.pages.push_back({pageFile(), 1001, 1728, 10, 5, 1, 1, 38});
    d.breakPage = 2;
    d.breakAfter = 20;
    c.mailboxes[0].documents.push_back(d);
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static EventLog log(std::string("/dev/null"));
    MailboxProtocol protocol(fuzzConfig(), log);
    OpenRequest r;
    r.unitHandle = 3;
    r.pc = slmwire::SlmId::ofAddress(in_addr{htonl(INADDR_LOOPBACK)});
    r.pcHandle = 9;
    r.password = "";
    const OpenResult o = protocol.open(r);
    // Feed the input twice: the second time the session may be inside an exchange.
    protocol.receive(o.handle, {data, size});
    protocol.receive(o.handle, {data, size});
    answerQuery(protocol.config(), {data, size});
    return 0;
}
