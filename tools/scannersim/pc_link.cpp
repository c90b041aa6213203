// Calls the PC's peer program for a session: a TCP connection kept for the session's life.
#include "pc_link.h"

#include "peer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace scannersim
{

namespace
{

// Every call to the PC waits this long for its reply, as the PC's own calls do.
constexpr timeval kCallTimeout{10, 0};
constexpr int kConnectTimeoutMs = 10000;

// libtirpc declares its filters variadic; casting through void(*)() says the cast is meant.
template <typename F> xdrproc_t proc(F f)
{
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f));
}

// Connects a TCP socket to address:port within the time-out; -1 (errno set) on failure.
int connectWithin(uint32_t source, uint32_t address, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    const int flags = fcntl(fd, F_GETFL);
    if ((source != 0 && bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) ||
        fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        goto error;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS)
            goto error;
        pollfd p{fd, POLLOUT, 0};
        int r;
        do
            r = poll(&p, 1, kConnectTimeoutMs);
        while (r < 0 && errno == EINTR);
        if (r == 0)
            errno = ETIMEDOUT;
        int err = 0;
        socklen_t len = sizeof err;
        if (r <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            goto error;
        if (err != 0) {
            errno = err;
            goto error;
        }
    }
    if (fcntl(fd, F_SETFL, flags) != 0)
        goto error;
    return fd;
error:
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

} // namespace

PcLink::PcLink(const SlmId& pc, uint32_t source, EventLog& log) : pc_(pc), source_(source), log_(log) {}

PcLink::~PcLink()
{
    disconnect();
}

bool PcLink::connect()
{
    if (client_ != nullptr)
        return true;
    const int fd = connectWithin(source_, pc_.address(), kPeerPort);
    if (fd < 0) {
        JsonObject f;
        f.text("pc", pc_.addressText()).text("error", std::strerror(errno));
        log_.write("pc-connect-failed", f);
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(pc_.address());
    to.sin_port = htons(kPeerPort);
    netbuf address{sizeof to, sizeof to, &to};
    client_ = clnt_vc_create(fd, &address, SLP_PROG, SLP_VERS, 0, 0);
    if (client_ == nullptr) {
        ::close(fd);
        JsonObject f;
        f.text("pc", pc_.addressText()).text("error", clnt_spcreateerror("clnt_vc_create"));
        log_.write("pc-connect-failed", f);
        return false;
    }
    clnt_control(client_, CLSET_FD_CLOSE, nullptr);
    return true;
}

void PcLink::disconnect()
{
    if (client_ != nullptr)
        clnt_destroy(client_);
    client_ = nullptr;
}

bool PcLink::transfer(uint32_t pcHandle, std::span<const uint8_t> data)
{
    if (!connect())
        return false;
    slp_transfer_args args{};
    args.service_handle = pcHandle;
    args.appl_data.appl_data_len = static_cast<u_int>(data.size());
    args.appl_data.appl_data_val = const_cast<char*>(reinterpret_cast<const char*>(data.data()));
    const clnt_stat st = clnt_call(client_, slp_transfer_data, proc(xdr_slp_transfer_args),
                                   reinterpret_cast<char*>(&args), proc(xdr_void), nullptr, kCallTimeout);
    if (st == RPC_SUCCESS)
        return true;
    JsonObject f;
    f.text("pc", pc_.addressText()).number("pc_handle", pcHandle).text("error", clnt_sperrno(st));
    log_.write("pc-transfer-failed", f);
    disconnect();
    return false;
}

bool PcLink::close(uint32_t pcHandle, int32_t reason)
{
    if (!connect())
        return false;
    slp_close_args args{pcHandle, reason};
    const clnt_stat st = clnt_call(client_, slp_close_service, proc(xdr_slp_close_args),
                                   reinterpret_cast<char*>(&args), proc(xdr_void), nullptr, kCallTimeout);
    JsonObject f;
    f.text("pc", pc_.addressText()).number("pc_handle", pcHandle).number("reason_code", reason);
    if (st != RPC_SUCCESS)
        f.text("error", clnt_sperrno(st));
    log_.write(st == RPC_SUCCESS ? "pc-close-sent" : "pc-close-failed", f);
    disconnect();
    return st == RPC_SUCCESS;
}

} // namespace scannersim
