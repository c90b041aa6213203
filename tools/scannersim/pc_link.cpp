// Calls the PC's peer program for a session: a TCP connection kept for the session's life.
#include "pc_link.h"

#include "rpc/peer.h"

#include <rpccall.hpp>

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

// Every call to the PC, and the connection before it, waits as long as the PC's own calls do.
constexpr int kConnectTimeoutMs = slmwire::kPeerCallSeconds * 1000;

// The PC's peer port at address.
sockaddr_in peerAddress(in_addr address)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = address;
    to.sin_port = htons(slmwire::kPeerPort);
    return to;
}

// Connects a TCP socket from source (INADDR_ANY: any) to `to` within the time-out; -1 (errno
// set) on failure.
int connectWithin(in_addr source, const sockaddr_in& to)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr = source;
    const int flags = fcntl(fd, F_GETFL);
    if ((source.s_addr != htonl(INADDR_ANY) &&
         bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) ||
        fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        goto error;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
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

PcLink::PcLink(const slmwire::SlmId& pc, in_addr source, EventLog& log) : pc_(pc), source_(source), log_(log)
{
}

PcLink::~PcLink()
{
    disconnect();
}

bool PcLink::connect()
{
    if (client_ != nullptr)
        return true;
    sockaddr_in to = peerAddress(pc_.address());
    const int fd = connectWithin(source_, to);
    if (fd < 0) {
        JsonObject f;
        f.text("pc", pc_.addressText()).text("error", std::strerror(errno));
        log_.write("pc-connect-failed", f);
        return false;
    }
    netbuf address{sizeof to, sizeof to, &to};
    client_ = clnt_vc_create(fd, &address, slmwire::kPeerProgram, slmwire::kVersion, 0, 0);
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
    onc::None none;
    const clnt_stat st =
        onc::call(client_, slmwire::number(slmwire::PeerProc::TransferData), xdr_slp_transfer_args, &args,
                  onc::xdrNone, &none, slmwire::kPeerCallSeconds);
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
    onc::None none;
    const clnt_stat st = onc::call(client_, slmwire::number(slmwire::PeerProc::CloseService),
                                   xdr_slp_close_args, &args, onc::xdrNone, &none, slmwire::kPeerCallSeconds);
    JsonObject f;
    f.text("pc", pc_.addressText()).number("pc_handle", pcHandle).number("reason_code", reason);
    if (st != RPC_SUCCESS)
        f.text("error", clnt_sperrno(st));
    log_.write(st == RPC_SUCCESS ? "pc-close-sent" : "pc-close-failed", f);
    disconnect();
    return st == RPC_SUCCESS;
}

} // namespace scannersim
