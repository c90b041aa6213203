// The Mbx frame of a boxtool run, the scanner lookup and the password retry.
#include "session.h"

#include "password.h"

#include <mbxfrontend.hpp>

#include <platform/handle.hpp>
#include <platform/host.h>
#include <platform/memory.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <vector>

namespace boxtool
{

// Each failure is printed at once and also kept in errors for the JSON report; exit keeps the
// first failure through combine.
void Report::fail(const std::string& message, Exit code)
{
    std::fprintf(stderr, "boxtool: %s\n", message.c_str());
    errors.push_back(message);
    exit = combine(exit, code);
}

void Report::failResult(const std::string& context, int32_t result)
{
    fail(failureMessage(context, result), exitFor(result));
}

// A warning goes through the same combine as a failure, so a defectiveKept warning never hides an
// earlier failure but yields to a later one.
void Report::warn(const std::string& message, Exit code)
{
    std::fprintf(stderr, "boxtool: warning: %s\n", message.c_str());
    errors.push_back("warning: " + message);
    exit = combine(exit, code);
}

std::string deviceAddress(const MbxDeviceId& id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", id.bytes[1], id.bytes[2], id.bytes[3], id.bytes[4]);
    return text;
}

std::string fieldText(const char* field, size_t size, bool forTerminal)
{
    // strnlen stops at size, so a field that fills its whole array without a NUL is still read
    // only within it. Bytes of 0x80 and above are left unchanged.
    std::string text(field, strnlen(field, size));
    if (forTerminal)
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';
    return text;
}

Session::~Session()
{
    // Tears down in the reverse order of start. Each flag is set only after its step succeeded, so
    // a start that failed halfway ends only what it began.
    cancel_.reset();
    if (opened_)
        MbxClose();
    if (initialised_)
        MbxEnd();
}

bool Session::start()
{
    PasswordSource password = readPasswordSource(inv_.passwordEnv, inv_.passwordFile);
    if (!password.error.empty()) {
        // A password variable that cannot be used counts as a wrong command line, and an
        // unreadable password file counts as a local-file error.
        report_.fail(password.error, inv_.passwordEnv ? Exit::usage : Exit::localFile);
        return false;
    }
    const std::string requested = inv_.store.value_or(mbxfrontend::defaultStore());
    // An empty name here means that neither --store nor a default store was available.
    if (requested.empty()) {
        report_.fail("no documents folder for the local document store; name one with --store", Exit::usage);
        return false;
    }
    std::string error;
    const std::string store = mbxfrontend::storeFolder(requested, error);
    if (store.empty()) {
        report_.fail(error, Exit::localFile);
        return false;
    }

    int32_t r = MbxInitialize(store.c_str());
    if (r != MBX_OK) {
        // A failed initialisation has already ended the library.
        report_.failResult("initialise with the store " + store, r);
        return false;
    }
    // Setting initialised_ only after success keeps MbxEnd away from a library that never started.
    // setTick does nothing until the cancel window exists.
    initialised_ = true;
    cancel_ = std::make_unique<CancelWindow>();

    std::string step;
    // applyNaming fills step with the name of the step that failed, and that name becomes the
    // failure's context.
    if (r = mbxfrontend::applyNaming({inv_.hostsFile, inv_.resolve, inv_.registrations}, step); r != MBX_OK) {
        report_.failResult(step, r);
        return false;
    }
    if (password.given) {
        // Set before MbxSetPassword runs: a password from a source is never replaced by a prompt
        // in withPassword.
        passwordGiven_ = true;
        r = MbxSetPassword(password.password.c_str());
        if (r != MBX_OK) {
            report_.fail(r == MBX_E_ARGUMENT ? "the password is too long (at most 63 characters)"
                                             : failureMessage("password", r),
                         exitFor(r));
            return false;
        }
    }
    r = MbxOpen();
    if (r != MBX_OK) {
        report_.failResult("open", r);
        return false;
    }
    opened_ = true;
    return true;
}

// A scanner given by its address is asked directly: the library completes its identifier (address
// in octets 1 to 4 after the kind) from the scanner itself, so the fetch waits for no search of the
// network.
bool Session::deviceAt(const uint8_t octets[4], const std::string& context, MbxDeviceEntry& out)
{
    constexpr uint8_t kIpv4Kind = 5;
    // The four queries run in order, and each runs only if the one before succeeded. The first
    // failure is reported, and out is left untouched.
    MbxDeviceEntry e{};
    e.id.bytes[0] = kIpv4Kind;
    std::memcpy(&e.id.bytes[1], octets, 4);
    int32_t r = MbxGetDeviceName(&e.id, e.deviceName, sizeof e.deviceName);
    if (r == MBX_OK)
        r = MbxGetProductName(&e.id, e.productName, sizeof e.productName);
    if (r == MBX_OK)
        r = MbxIsLocalNetworkDevice(&e.id, &e.localNetwork);
    if (r == MBX_OK)
        r = MbxGetDeviceType(&e.id, &e.deviceType);
    if (r != MBX_OK) {
        report_.failResult(context, r);
        return false;
    }
    out = e;
    return true;
}

bool Session::findDevice(const std::string& context, MbxDeviceEntry& out)
{
    if (uint8_t octets[4]; parseAddress(inv_.device, octets))
        return deviceAt(octets, context, out);
    PfMemory list = 0;
    int32_t count = 0;
    const int32_t r = MbxDeviceList(&list, &count);
    // The owner takes the block whatever the result, so it is released on every return below.
    platform::UniqueMemory owner(list);
    if (r != MBX_OK) {
        report_.failResult(context, r);
        return false;
    }
    // The block is locked only when it holds entries. With no entries the loop runs zero times,
    // and the lookup ends as scanner not found.
    const auto* entries = count > 0 ? static_cast<const MbxDeviceEntry*>(pfGlobalLock(list)) : nullptr;
    std::vector<const MbxDeviceEntry*> exact, folded;
    for (int32_t i = 0; entries != nullptr && i < count; ++i) {
        const MbxDeviceEntry& e = entries[i];
        const std::string name = fieldText(e.deviceName, sizeof e.deviceName, false);
        if (name == inv_.device)
            exact.push_back(&e);
        else if (strcasecmp(name.c_str(), inv_.device.c_str()) == 0)
            folded.push_back(&e);
    }
    // Case-insensitive matches count only when no name matches exactly. For example, for "office"
    // with scanners named "office" and "OFFICE", the exact one wins. With "Office" and "OFFICE",
    // both fold to it, so the lookup reports several scanners.
    const std::vector<const MbxDeviceEntry*>& found = exact.empty() ? folded : exact;
    if (found.size() == 1)
        out = *found[0];
    if (entries != nullptr)
        pfGlobalUnlock(list);
    if (found.size() > 1) {
        report_.fail(context + ": several scanners are named '" + inv_.device + "'; give its address",
                     Exit::noScanner);
        return false;
    }
    if (found.empty()) {
        report_.failResult(context, MBX_E_NO_SCANNER);
        return false;
    }
    return true;
}

std::optional<std::vector<MbxDocEntry>> Session::documents(const MbxDeviceEntry& device,
                                                           const std::string& context)
{
    PfMemory block = 0;
    int32_t count = 0;
    const int32_t r = withPassword([&] { return MbxDocList(&device.id, inv_.box, &block, &count); });
    // The block is handed over whether the call succeeded or not, with zero records when it
    // failed.
    std::vector<MbxDocEntry> docs = platform::takeRecords<MbxDocEntry>(block, r == MBX_OK ? count : 0);
    if (r != MBX_OK) {
        report_.failResult(context, r);
        return std::nullopt;
    }
    return docs;
}

int32_t Session::withPassword(const std::function<int32_t()>& call)
{
    int32_t r = call();
    // A password error triggers at most one prompt per session. prompted_ is set before the
    // prompt, so an empty prompt, a refused password or a second invalid password returns the
    // error without asking again.
    if (r != MBX_E_PASSWORD || passwordGiven_ || prompted_)
        return r;
    prompted_ = true;
    std::optional<std::string> password =
        promptPassword("Password for mailbox " + std::to_string(inv_.box) + " of " + inv_.device + ": ");
    if (!password)
        return r;
    if (MbxSetPassword(password->c_str()) != MBX_OK)
        return r;
    passwordGiven_ = true;
    return call();
}

} // namespace boxtool
