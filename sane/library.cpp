// Initialising and ending the mailbox client library for the backend; the cancel window.
#include "library.h"

#include "results.h"

#include <platform/handle.hpp>
#include <platform/host.h>
#include <platform/memory.h>
#include <platform/messages.h>

#include <cstdio>
#include <filesystem>

namespace paperwell
{
namespace
{

std::atomic<bool> gCancel{false};

// Short enough for a prompt cancel, long enough to cost nothing while the driver waits.
constexpr uint32_t kBeatMs = 200;
constexpr uint32_t kTimerId = 1;

std::string defaultStore()
{
    char folder[4096];
    if (pfGetDocumentsFolder(folder, sizeof folder) != 1)
        return {};
    return std::string(folder) + "/Quorvin/Paperwell/store";
}

} // namespace

void Library::requestCancel()
{
    gCancel.store(true);
}

void Library::clearCancel()
{
    gCancel.store(false);
}

intptr_t Library::windowProcedure(uint32_t, uint32_t message, uintptr_t, intptr_t)
{
    // Every beat while the flag stands: the driver may clear its own cancel mark when it starts
    // the next exchange, and a repeated cancel does no harm.
    if (message == PF_WM_TIMER && gCancel.load())
        MbxCancel();
    return 0;
}

int32_t Library::ensure(std::string& error)
{
    if (initialised_ && thread_ == std::this_thread::get_id())
        return MBX_OK;
    end();
    std::string store = config_.store.empty() ? defaultStore() : config_.store;
    if (store.empty()) {
        error = "no documents folder for the local document store; name one with \"store\" in paperwell.conf";
        return MBX_E_PATH;
    }
    // The store's path rules want an absolute path without a trailing separator.
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(store, ec);
    if (!ec)
        std::filesystem::create_directories(absolute, ec);
    if (ec) {
        error = "local document store " + store + ": " + ec.message();
        return MBX_E_PATH;
    }
    store = absolute.lexically_normal().string();
    if (store.size() > 1 && store.back() == '/')
        store.pop_back();
    int32_t r = MbxInitialize(store.c_str());
    if (r != MBX_OK) {
        // A failed initialisation has already ended the library.
        error = failureMessage("initialise with the store " + store, r);
        return r;
    }
    initialised_ = true;
    thread_ = std::this_thread::get_id();
    window_ = pfCreateWindow("PaperwellSaneCancel", "", &Library::windowProcedure, nullptr, 0);
    if (window_ != 0)
        pfSetTimer(window_, kTimerId, kBeatMs);
    r = applySettings(error);
    if (r != MBX_OK)
        end();
    return r;
}

int32_t Library::applySettings(std::string& error)
{
    int32_t r = MBX_OK;
    if (config_.hostsFile) {
        r = MbxSetHostsFile(config_.hostsFile->c_str());
        if (r == MBX_OK)
            r = MbxSetOption(MBX_OPT_TABLE_TYPE, 0);
        if (r != MBX_OK) {
            error = failureMessage("hosts file " + *config_.hostsFile, r);
            return r;
        }
    }
    if (config_.resolve && (r = MbxSetOption(MBX_OPT_TABLE_TYPE, 1)) != MBX_OK) {
        error = failureMessage("reverse name resolution", r);
        return r;
    }
    if (!config_.registrations.empty()) {
        const size_t count = config_.registrations.size();
        platform::UniqueMemory block(
            pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, count * sizeof(MbxHostEntry)));
        auto* entries = block ? static_cast<MbxHostEntry*>(pfGlobalLock(block.get())) : nullptr;
        if (entries == nullptr) {
            error = failureMessage("register scanners", MBX_E_MEMORY);
            return MBX_E_MEMORY;
        }
        for (size_t i = 0; i < count; ++i) {
            std::snprintf(entries[i].address, sizeof entries[i].address, "%s",
                          config_.registrations[i].first.c_str());
            std::snprintf(entries[i].name, sizeof entries[i].name, "%s",
                          config_.registrations[i].second.c_str());
        }
        pfGlobalUnlock(block.get());
        // The library keeps a copy; the block stays ours.
        r = MbxSetHostInfo(block.get(), static_cast<int32_t>(count));
        if (r != MBX_OK) {
            error = failureMessage("register scanners", r);
            return r;
        }
    }
    // Every page as a TIFF file, whatever its kind: the backend reads it line by line.  Bi-level
    // pages keep their own coding, which libtiff decodes as the lines are read.
    constexpr int32_t kOutput[][2] = {
        {MBX_OPT_IMG_FORMAT_BILEVEL, MBX_FORMAT_TIFF},
        {MBX_OPT_IMG_FORMAT_GRAY, MBX_FORMAT_TIFF},
        {MBX_OPT_IMG_FORMAT_COLOUR, MBX_FORMAT_TIFF},
        {MBX_OPT_IMG_COMP_BILEVEL, MBX_COMP_KEEP},
    };
    for (const auto& [option, value] : kOutput) {
        if ((r = MbxSetOption(option, value)) != MBX_OK) {
            error = failureMessage("set the output format", r);
            return r;
        }
    }
    return MBX_OK;
}

void Library::end()
{
    if (!initialised_)
        return;
    if (window_ != 0) {
        pfKillTimer(window_, kTimerId);
        pfDestroyWindow(window_);
        window_ = 0;
    }
    MbxEnd();
    initialised_ = false;
}

} // namespace paperwell
