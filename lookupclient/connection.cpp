// Connection to the local API: the published port, the TCP client, the client's registration and the
// reboot request.
#include "connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <platform/handle.hpp>
#include <platform/host.h>
#include <platform/objects.h>

#include "errors.h"
#include "objectnames.h"

namespace slmc
{
namespace
{

uint16_t publishedPort()
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_PORT_AREA, serviceMode(), 0);
    platform::UniqueHandle area(pfOpenSharedMemory(name));
    if (!area || pfSharedMemorySize(area.get()) < 2)
        return 0;
    platform::UniqueView view(pfMapSharedMemory(area.get()));
    return view ? *static_cast<const uint16_t*>(view.get()) : 0;
}

// Asks the service to re-create its local API and waits until the port area shows another port
// (at most a few seconds).
void requestNewListener(uint16_t oldPort)
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_REBOOT_EVENT, serviceMode(), 0);
    platform::UniqueHandle event(pfOpenEvent(name));
    if (!event)
        return;
    pfSetEvent(event.get());
    // The service resets the event once its new listener runs; the port area changes just before.
    // There is no notification of it, so look a few times.
    for (int i = 0; i < 50 && publishedPort() == oldPort; ++i)
        usleep(100 * 1000);
}

// The local API's address: the loopback address, on the port the service published.
sockaddr_in localApi(uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    return to;
}

// A connected socket to the local API, or an empty owner.
platform::UniqueFd connectTo(uint16_t port)
{
    if (port == 0)
        return {};
    const sockaddr_in to = localApi(port);
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return {};
    int one = 1; // no 40 ms wait for a delayed acknowledgement between the pieces of a call
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// True when the service has closed the connection (or sent something unasked): between calls a
// request-and-reply connection has nothing to read, so anything readable is its end.  A service
// that was restarted is then reached on its new port instead of failing the next call.
bool closedByService(CLIENT* client)
{
    int fd = -1;
    if (!clnt_control(client, CLGET_FD, reinterpret_cast<char*>(&fd)) || fd < 0)
        return true;
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) != 0;
}

} // namespace

LocalConnection& localConnection()
{
    static LocalConnection c;
    return c;
}

bool LocalConnection::connectLocked()
{
    if (client_ != nullptr && !closedByService(client_))
        return true;
    if (client_ != nullptr) {
        clnt_destroy(client_);
        client_ = nullptr;
    }
    uint16_t port = publishedPort();
    platform::UniqueFd fd = connectTo(port);
    if (!fd && port != 0) {
        requestNewListener(port);
        port = publishedPort();
        fd = connectTo(port);
    }
    if (!fd)
        return false;
    sockaddr_in to = localApi(port);
    netbuf nb{sizeof to, sizeof to, &to};
    client_ = clnt_vc_create(fd.get(), &nb, slmwire::kLocalProgram, slmwire::kVersion, 0, 0);
    if (client_ == nullptr)
        return false;
    fd.release();
    clnt_control(client_, CLSET_FD_CLOSE, nullptr);
    // Name this process for the connection, so that failures of calls that carry no process id
    // (searches) reach its own error-class area.  A service without the procedure ignores it.
    u_int pid = pfGetCurrentProcessId();
    onc::None none;
    clnt_stat rc = onc::call(client_, slmwire::number(slmwire::LocalProc::RegisterClient), xdr_u_int, &pid,
                             onc::xdrNone, &none, kCallSeconds);
    if (rc != RPC_SUCCESS && rc != RPC_PROCUNAVAIL) {
        clnt_destroy(client_);
        client_ = nullptr;
        return false;
    }
    return true;
}

clnt_stat LocalConnection::callRaw(uint32_t procedure, xdrproc_t inproc, void* in, xdrproc_t outproc,
                                   void* out, int seconds)
{
    std::lock_guard l(lock_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connectLocked())
            return RPC_CANTSEND;
        timeval timeout{seconds, 0};
        clnt_stat rc = clnt_call(client_, procedure, inproc, static_cast<char*>(in), outproc,
                                 static_cast<char*>(out), timeout);
        if (rc == RPC_SUCCESS)
            return rc;
        clnt_destroy(client_);
        client_ = nullptr;
        // A request that could not be sent (the service re-created its listener or was
        // restarted) is sent once more; after a failed receive it may have arrived, and application
        // data must not repeat.
        if (rc != RPC_CANTSEND)
            return rc;
    }
    return RPC_CANTSEND;
}

void LocalConnection::disconnect()
{
    std::lock_guard l(lock_);
    if (client_ != nullptr)
        clnt_destroy(client_);
    client_ = nullptr;
}

} // namespace slmc
