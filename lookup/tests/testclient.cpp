// lookup_testclient: a second client process for the lookup service's tests.
//
//   lookup_testclient open ADDRESS      opens a session with the scanner at ADDRESS through the client
//                                       library, prints "HANDLE ERROR" and ends without closing it
//   lookup_testclient send ADDRESS      the same, and asks the scanner for one block first: the
//                                       block arrives after this process has ended
//   lookup_testclient hold ADDRESS      opens a session, prints "HANDLE ERROR" and waits to be killed
//   lookup_testclient search            searches again, prints "COUNT ERROR"
//   lookup_testclient original ADDRESS N
//                                       a client written to the original handshake, without the
//                                       client library and without a read event: opens a session,
//                                       asks for N (1 to 4) blocks of growing size one at a time,
//                                       reads each from the transfer area after the transfer event,
//                                       prints "received N OCTETS"
//
// Exit status 0 when the step worked, 1 otherwise.
#include <arpa/inet.h>
#include <unistd.h>

#include <lookupclient.h>
#include <lookupwire.hpp>
#include <mailboxquery.hpp>
#include <platform/handle.hpp>
#include <platform/host.h>
#include <platform/objects.h>
#include <rpccall.hpp>

#include <cstdio>
#include <cstring>
#include <string>

#include "objectnames.h"
#include "rpc/local.h"

namespace
{

using slmwire::LocalProc;

int openSession(const char* address, bool askForBlock, bool hold)
{
    if (SlmdInit() != 0)
        return 1;
    auto target = slmwire::SlmId::ofText(address);
    if (!target)
        return 2;
    SlmOpenParam param{1, nullptr, 0, 0};
    SlmOpenResult* r = slmOpenService(target->data(), 1, 1, 0, nullptr, &param, nullptr, nullptr);
    std::printf("%u %d\n", r->sessionId, r->sessionId != 0 ? 0 : slmGetLastError());
    std::fflush(stdout);
    if (r->sessionId == 0)
        return 1;
    if (askForBlock) {
        uint8_t request[12] = {'S', 'E', 'N', 'D', 1, 0, 0, 0, 16, 0, 0, 0};
        if (TransferDataRemote(r->sessionId, request, sizeof request) != 0)
            return 1;
    }
    while (hold)
        pause();
    return 0;
}

int search()
{
    if (SlmdInit() != 0)
        return 1;
    slmwire::MailboxQuery query;
    const auto scope = slmwire::SlmId::ofKind(slmwire::SlmId::Research);
    int32_t error = 0;
    SlmIdList* list = slmSearchCapability(scope.data(), query.record(), &error);
    std::printf("%u %d\n", list != nullptr ? list->count : 0u, error);
    slmFreeSlmIdList(list);
    SlmdTerminate();
    return list != nullptr ? 0 : 1;
}

std::string objectName(const char* base)
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, base, 0, pfGetCurrentProcessId());
    return name;
}

// The original handshake, by hand: program mode only.
int original(const char* address, int blocks)
{
    auto target = slmwire::SlmId::ofText(address);
    if (!target)
        return 2;
    platform::UniqueHandle event(pfCreateEvent(objectName(SLM_TRANSFER_EVENT).c_str(), 0, 0, nullptr));
    char portName[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(portName, sizeof portName, SLM_PORT_AREA, 0, 0);
    platform::UniqueHandle portArea(pfOpenSharedMemory(portName));
    platform::UniqueView portView(portArea ? pfMapSharedMemory(portArea.get()) : nullptr);
    if (!event || !portView)
        return 1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(*static_cast<const uint16_t*>(portView.get()));
    int sock = RPC_ANYSOCK;
    CLIENT* c = clnttcp_create(&to, slmwire::kLocalProgram, slmwire::kVersion, &sock, 0, 0);
    if (c == nullptr)
        return 1;
    slm_open_args open{};
    target->copyTo(open.target_slm_id);
    open.target_fu_handle = 1;
    open.personality_id = 1;
    open.client_pid = pfGetCurrentProcessId();
    slm_open_result result{};
    if (onc::call(c, slmwire::number(LocalProc::OpenService), xdr_slm_open_args, &open, xdr_slm_open_result,
                  &result, 30) != RPC_SUCCESS ||
        result.service_handle == 0)
        return 1;
    // Sizes that make the service replace its area with larger ones, and one small again.
    const uint32_t sizes[] = {1000, 70000, 300000, 5000};
    if (blocks < 1 || blocks > 4)
        return 2;
    int received = 0;
    size_t octets = 0;
    for (int i = 0; i < blocks; ++i) {
        uint8_t request[12] = {'S', 'E', 'N', 'D', 1, 0, 0, 0, 0, 0, 0, 0};
        const uint32_t size = sizes[i];
        std::memcpy(request + 8, &size, 4);
        slm_transfer_args t{result.service_handle, {sizeof request, reinterpret_cast<char*>(request)}};
        onc::None none;
        if (onc::call(c, slmwire::number(LocalProc::TransferData), xdr_slm_transfer_args, &t, onc::xdrNone,
                      &none, 30) != RPC_SUCCESS)
            return 1;
        if (pfWaitForObject(event.get(), 30000) != PF_WAIT_OBJECT_0)
            break;
        platform::UniqueHandle area(pfOpenSharedMemory(objectName(SLM_TRANSFER_AREA).c_str()));
        platform::UniqueView view(area ? pfMapSharedMemory(area.get()) : nullptr);
        if (!view)
            break;
        const auto* p = static_cast<const uint8_t*>(view.get());
        const uint32_t length = slmwire::transfer::getLe32(p);
        if (length != size || slmwire::transfer::getLe32(p + 4) != result.service_handle ||
            length + slmwire::transfer::kHeaderSize > pfSharedMemorySize(area.get()))
            break;
        ++received;
        octets += length;
    }
    u_int handle = result.service_handle;
    onc::None none;
    onc::call(c, slmwire::number(LocalProc::CloseService), xdr_u_int, &handle, onc::xdrNone, &none, 30);
    clnt_destroy(c);
    std::printf("received %d %zu\n", received, octets);
    return received == blocks ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "open" && argc == 3)
        return openSession(argv[2], false, false);
    if (mode == "send" && argc == 3)
        return openSession(argv[2], true, false);
    if (mode == "hold" && argc == 3)
        return openSession(argv[2], false, true);
    if (mode == "search" && argc == 2)
        return search();
    if (mode == "original" && argc == 4)
        return original(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: lookup_testclient open|send|hold ADDRESS | search | original ADDRESS N\n");
    return 2;
}
