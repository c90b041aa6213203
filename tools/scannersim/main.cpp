// scannersim: one simulated scanner.  Reads its configuration, serves the peer program and the
// broadcast identity exchange on its address, says when it listens, and stops cleanly on SIGTERM
// or SIGINT.
#include "config.h"
#include "event_log.h"
#include "mailbox_protocol.h"
#include "peer_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace scannersim;

namespace
{

constexpr int kUsageError = 2;

const char kUsage[] =
    "usage: scannersim --config FILE [--address A] [--log FILE] [--ready-fd N] [--ready-file FILE]\n"
    "  --config FILE      the scanner's configuration (see tools/scannersim/README.md)\n"
    "  --address A        serve on this IPv4 address only (default: the configuration's)\n"
    "  --log FILE         append JSON lines to FILE (default: standard error)\n"
    "  --ready-fd N       write \"ready\\n\" to descriptor N and close it once listening\n"
    "  --ready-file FILE  create FILE (holding the pid) once listening\n";

struct Options {
    std::string config;
    std::string address;
    std::string log;
    std::optional<int> readyFd;
    std::string readyFile;
};

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc)
            return std::nullopt;
        const char* value = argv[++i];
        if (arg == "--config")
            o.config = value;
        else if (arg == "--address")
            o.address = value;
        else if (arg == "--log")
            o.log = value;
        else if (arg == "--ready-file")
            o.readyFile = value;
        else if (arg == "--ready-fd") {
            char* end = nullptr;
            errno = 0;
            const long fd = std::strtol(value, &end, 10);
            if (errno != 0 || *end != '\0' || fd < 0 || fd > 65535)
                return std::nullopt;
            o.readyFd = static_cast<int>(fd);
        } else
            return std::nullopt;
    }
    if (o.config.empty())
        return std::nullopt;
    return o;
}

int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(stopPipe[1], &byte, 1);
    errno = saved;
}

void installSignals()
{
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    struct sigaction sa {
    };
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A PC that goes away while we write to it must not end the scanner.
    std::signal(SIGPIPE, SIG_IGN);
}

void announceReady(const Options& o)
{
    if (o.readyFd) {
        static const char line[] = "ready\n";
        [[maybe_unused]] const ssize_t n = write(*o.readyFd, line, sizeof line - 1);
        close(*o.readyFd);
    }
    if (!o.readyFile.empty()) {
        // Written beside and renamed, so that a watcher never sees a half-written file.
        const std::string temporary = o.readyFile + ".tmp";
        std::FILE* f = std::fopen(temporary.c_str(), "w");
        if (f == nullptr || std::fprintf(f, "%ld\n", static_cast<long>(getpid())) < 0 ||
            std::fclose(f) != 0 || std::rename(temporary.c_str(), o.readyFile.c_str()) != 0)
            throw std::runtime_error("cannot write the ready file " + o.readyFile);
    }
}

std::filesystem::path defaultSamplesDir()
{
    if (const char* env = std::getenv("PW_SAMPLES_DIR"); env != nullptr && *env != '\0')
        return env;
    return PW_SAMPLES_DIR_DEFAULT;
}

} // namespace

int main(int argc, char** argv)
{
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    try {
        ScannerConfig config = loadConfig(options->config, defaultSamplesDir());
        if (!options->address.empty())
            config.address = options->address;
        in_addr address{};
        if (config.address.empty() || inet_pton(AF_INET, config.address.c_str(), &address) != 1) {
            std::fprintf(
                stderr,
                "scannersim: no IPv4 address to serve on: give --address or 'address' in [scanner]\n");
            return kUsageError;
        }
        auto log =
            options->log.empty() ? std::make_unique<EventLog>() : std::make_unique<EventLog>(options->log);
        installSignals();
        MailboxProtocol protocol(std::move(config), *log);
        PeerServer server(protocol, *log, address);
        server.listen();
        announceReady(*options);
        server.run(stopPipe[0]);
        log->write("stopped", JsonObject().number("pid", getpid()));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scannersim: %s\n", e.what());
        return 1;
    }
}
