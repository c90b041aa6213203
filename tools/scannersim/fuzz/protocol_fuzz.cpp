// Fuzz target of the scanner's message handling: a session receives arbitrary application data,
// then a capability query of the same bytes.  Nothing may crash, leak or read out of bounds.
#include "capability.h"
#include "config.h"
#include "event_log.h"
#include "mailbox_protocol.h"

#include <cstdio>

using namespace scannersim;

namespace
{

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
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static EventLog log(std::string("/dev/null"));
    MailboxProtocol protocol(fuzzConfig(), log);
    OpenRequest r;
    r.unitHandle = 3;
    r.pc = SlmId::ofAddress(0x7F000001);
    r.pcHandle = 9;
    r.password = "";
    const OpenResult o = protocol.open(r);
    // Feed the input twice: the second time the session may be inside an exchange.
    protocol.receive(o.handle, {data, size});
    protocol.receive(o.handle, {data, size});
    answerQuery(protocol.config(), {data, size});
    return 0;
}
