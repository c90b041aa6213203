// Initialising and ending the mailbox client library for the backend; the cancel window.
#include "library.h"

#include "results.h"

#include <mbxfrontend.hpp>
#include <platform/messages.h>

namespace paperwell
{
namespace
{

std::atomic<bool> gCancel{false};

// Short enough for a prompt cancel, long enough to cost nothing while the driver waits.
constexpr uint32_t kBeatMs = 200;
constexpr uint32_t kTimerId = 1;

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
    const std::string requested = config_.store.empty() ? mbxfrontend::defaultStore() : config_.store;
    if (requested.empty()) {
        error = "no documents folder for the local document store; name one with \"store\" in paperwell.conf";
        return MBX_E_PATH;
    }
    const std::string store = mbxfrontend::storeFolder(requested, error);
    if (store.empty())
        return MBX_E_PATH;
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
    std::string step;
    int32_t r = mbxfrontend::applyNaming({config_.hostsFile, config_.resolve, config_.registrations}, step);
    if (r != MBX_OK) {
        error = failureMessage(step, r);
        return r;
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
