// Connection to the local API: the published port, the TCP client and the reboot request.
#include "connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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
    PfHandle area = pfOpenSharedMemory(name);
    if (area == nullptr)
        return 0;
    uint16_t port = 0;
    if (pfSharedMemorySize(area) >= 2) {
        if (auto* view = static_cast<uint16_t*>(pfMapSharedMemory(area))) {
            port = *view;
            pfUnmapSharedMemory(view);
        }
    }
    pfCloseHandle(area);
    return port;
}

// Asks the service to re-create its local API and waits until the port area
// shows another port (at most a few seconds).
void requestNewListener(uint16_t oldPort)
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_REBOOT_EVENT, serviceMode(), 0);
    PfHandle event = pfOpenEvent(name);
    if (event == nullptr)
        return;
    pfSetEvent(event);
    pfCloseHandle(event);
    // The service resets the event once its new listener runs; the port area
    // changes just before.  There is no notification of it, so look a few times.
    for (int i = 0; i < 50 && publishedPort() == oldPort; ++i)
        usleep(100 * 1000);
}

} // namespace

LocalConnection& localConnection()
{
    static LocalConnection c;
    return c;
}

bool LocalConnection::connectLocked()
{
    if (client_ != nullptr)
        return true;
    uint16_t port = publishedPort();
    if (port == 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        requestNewListener(port);
        port = publishedPort();
        to.sin_port = htons(port);
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
    }
    int one = 1; // no 40 ms wait for a delayed acknowledgement between the pieces of a call
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    netbuf nb{sizeof to, sizeof to, &to};
    client_ = clnt_vc_create(fd, &nb, 300559, 2, 0, 0);
    if (client_ == nullptr) {
        ::close(fd);
        return false;
    }
    clnt_control(client_, CLSET_FD_CLOSE, nullptr);
    return true;
}

clnt_stat LocalConnection::call(uint32_t procedure, xdrproc_t inproc, void* in, xdrproc_t outproc, void* out,
                                int seconds)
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
        // A request that could not be sent (the service re-created its
        // listener or was restarted) is sent once more; after a failed
        // receive it may have arrived, and application data must not repeat.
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
