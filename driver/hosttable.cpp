// The host table file, the address and name rules of discovery's display names, and reverse name
// resolution on short-lived threads with a time-out.
#include "hosttable.h"

#include <netdb.h>
#include <netinet/in.h>
#include <platform/text.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace scandrv
{

namespace
{

constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view skipBlanks(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return s.substr(i);
}

// Four dot-separated decimal numbers of 0 to 255.  A part has at least one character and at most
// maxPartLength; with padded, blanks may stand before its digits, where they count as the digit 0
// (a part of blanks only is 0).
std::optional<Ipv4Address> parseDotted(std::string_view text, size_t maxPartLength, bool padded)
{
    Ipv4Address address{};
    for (size_t part = 0; part < 4; ++part) {
        size_t end = text.find('.');
        if (part == 3) {
            if (end != std::string_view::npos)
                return std::nullopt;
            end = text.size();
        } else if (end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view digits = text.substr(0, end);
        if (digits.empty() || digits.size() > maxPartLength)
            return std::nullopt;
        if (padded)
            digits.remove_prefix(std::min(digits.find_first_not_of(' '), digits.size()));
        unsigned value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 255)
                return std::nullopt; // leading zeros never get here, so they do not matter
        }
        address[part] = static_cast<uint8_t>(value);
        text.remove_prefix(end == text.size() ? end : end + 1);
    }
    return address;
}

// The name one host table line gives address, if it does.
std::optional<std::string> lineName(std::string_view line, const uint8_t address[4])
{
    line = line.substr(0, kHostTableLineLength);
    line = line.substr(0, line.find('\0'));
    line = line.substr(0, line.find('#'));
    std::string text;
    text.reserve(line.size());
    for (char c : line)
        if (c != '\r')
            text.push_back(c);
    while (!text.empty() && isBlank(text.back()))
        text.pop_back();

    std::string_view rest = skipBlanks(text);
    size_t tokenEnd = 0;
    while (tokenEnd < rest.size() && !isBlank(rest[tokenEnd]))
        ++tokenEnd;
    const std::string_view token = rest.substr(0, tokenEnd);
    if (token.size() > kHostTableAddressLength)
        return std::nullopt;
    std::optional<Ipv4Address> tokenAddress = parseDotted(token, kHostTableAddressLength, false);
    if (!tokenAddress || !sameAddress(*tokenAddress, address))
        return std::nullopt;
    const std::string_view name = skipBlanks(rest.substr(tokenEnd));
    if (name.empty())
        return std::nullopt;
    return cutName(name);
}

} // namespace

// ----- names ---------------------------------------------------------------------------------

bool sameAddress(const Ipv4Address& a, const uint8_t b[4])
{
    return std::memcmp(a.data(), b, 4) == 0;
}

std::string cutName(std::string_view name, size_t maxOctets)
{
    std::string text(name.substr(0, name.find('\0')));
    text.resize(pfFitOctets(text.c_str(), maxOctets));
    return text;
}

std::string fallbackDisplayName(std::string_view productName, const uint8_t address[4])
{
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "(%u.%u.%u.%u)", address[0], address[1], address[2], address[3]);
    return cutName(productName, kNameOctets - std::strlen(suffix)) + suffix;
}

std::optional<Ipv4Address> parseAddressText(std::string_view text)
{
    return parseDotted(text, 3, true);
}

// ----- the host table file -------------------------------------------------------------------

namespace
{

// Splits the octets of a host table into lines as they arrive and looks for the first match.  Only
// the first kHostTableLineLength octets of a line are kept, so an over-long line costs no memory
// and its tail is never taken for a line of its own.
class HostTableScan
{
  public:
    explicit HostTableScan(const uint8_t address[4]) : address_(address) {}

    // Takes the next octets; true once a line matched.
    bool feed(std::string_view octets)
    {
        for (char c : octets) {
            if (c != '\n') {
                if (line_.size() < kHostTableLineLength)
                    line_.push_back(c);
                continue;
            }
            found_ = lineName(line_, address_);
            line_.clear();
            if (found_)
                return true;
        }
        return false;
    }

    // The name, after the last line (which needs no line end).
    std::optional<std::string> finish()
    {
        if (!found_ && !line_.empty())
            found_ = lineName(line_, address_);
        return found_;
    }

  private:
    const uint8_t* address_;
    std::string line_;
    std::optional<std::string> found_;
};

} // namespace

std::optional<std::string> hostTableNameInText(std::string_view text, const uint8_t address[4])
{
    HostTableScan scan(address);
    scan.feed(text);
    return scan.finish();
}

std::optional<std::string> hostTableName(const char* path, const uint8_t address[4])
{
    if (path == nullptr || path[0] == '\0')
        return std::nullopt;
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return std::nullopt;
    HostTableScan scan(address);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        if (scan.feed(std::string_view(chunk, n)))
            break;
    }
    return scan.finish();
}

// ----- reverse name resolution ---------------------------------------------------------------

namespace
{

std::atomic<NameInfoFunction> gNameInfo{nullptr};

// One resolution: shared by its thread and its waiter, so that neither outlives what it touches.
struct Attempt {
    std::condition_variable finished;
    bool done = false;      // the lookup is over (name written if the waiter still waited)
    bool abandoned = false; // the waiter gave up: the thread writes nothing
    bool ended = false;     // the thread no longer takes the lock and may be joined
    std::string name;
};

struct Resolvers {
    std::mutex lock; // guards everything here and every Attempt
    std::condition_variable idle;
    unsigned running = 0;
    std::list<std::pair<std::thread, std::shared_ptr<Attempt>>> threads; // started, not joined yet
};

// Made by the first resolution and released by the driver's unload once every thread has ended
// (a thread whose waiter gave up may still be running until then, and needs its lock alive).
std::atomic<Resolvers*> gResolvers{nullptr};
std::mutex gResolversCreation;

Resolvers& resolvers()
{
    if (Resolvers* r = gResolvers.load())
        return *r;
    std::lock_guard hold(gResolversCreation);
    if (gResolvers.load() == nullptr)
        gResolvers.store(new Resolvers);
    return *gResolvers.load();
}

std::string lookUpName(Ipv4Address address)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    std::memcpy(&peer.sin_addr, address.data(), 4);
    char host[NI_MAXHOST] = {};
    NameInfoFunction nameInfo = gNameInfo.load();
    if (nameInfo == nullptr)
        nameInfo = &::getnameinfo;
    if (nameInfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host, nullptr, 0,
                 NI_NAMEREQD) != 0)
        return {};
    host[sizeof host - 1] = '\0';
    return cutName(host);
}

void resolveThread(Ipv4Address address, std::shared_ptr<Attempt> attempt)
{
    std::string name = lookUpName(address);
    Resolvers& r = resolvers();
    std::lock_guard hold(r.lock);
    if (!attempt->abandoned)
        attempt->name = std::move(name);
    attempt->done = true;
    attempt->ended = true;
    --r.running;
    attempt->finished.notify_all();
    r.idle.notify_all();
}

// Joins the threads that have ended (their waiters gave up on them).
void reapEndedThreads()
{
    Resolvers& r = resolvers();
    decltype(Resolvers::threads) ended;
    {
        std::lock_guard hold(r.lock);
        for (auto it = r.threads.begin(); it != r.threads.end();) {
            auto next = std::next(it);
            if (it->second->ended)
                ended.splice(ended.end(), r.threads, it);
            it = next;
        }
    }
    for (auto& [thread, attempt] : ended)
        thread.join();
}

} // namespace

std::optional<std::string> resolveName(const uint8_t address[4], uint32_t timeoutMs)
{
    reapEndedThreads();
    Resolvers& r = resolvers();
    Ipv4Address target;
    std::memcpy(target.data(), address, 4);
    std::unique_lock hold(r.lock);
    auto slot = r.threads.end();
    try {
        auto shared = std::make_shared<Attempt>();
        // The list node first: once the thread runs, nothing may fail before it is kept.
        slot = r.threads.emplace(r.threads.end(), std::thread(), shared);
        slot->first = std::thread(resolveThread, target, shared);
        ++r.running;
    } catch (...) { // no memory or no thread: no name
        if (slot != r.threads.end())
            r.threads.erase(slot);
        return std::nullopt;
    }
    std::shared_ptr<Attempt> attempt = slot->second;
    if (!attempt->finished.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                    [&] { return attempt->done; })) {
        attempt->abandoned = true;
        return std::nullopt;
    }
    std::thread thread = std::move(slot->first);
    r.threads.erase(slot);
    std::string name = std::move(attempt->name);
    hold.unlock();
    thread.join();
    if (name.empty())
        return std::nullopt;
    return name;
}

void waitForResolverThreads()
{
    if (gResolvers.load() == nullptr)
        return;
    Resolvers& r = resolvers();
    decltype(Resolvers::threads) threads;
    {
        std::unique_lock hold(r.lock);
        r.idle.wait(hold, [&] { return r.running == 0; });
        threads.swap(r.threads);
    }
    for (auto& [thread, attempt] : threads)
        thread.join();
}

void releaseResolverState()
{
    waitForResolverThreads();
    delete gResolvers.exchange(nullptr);
}

void setNameInfoFunctionForTesting(NameInfoFunction function)
{
    gNameInfo.store(function);
}

} // namespace scandrv
