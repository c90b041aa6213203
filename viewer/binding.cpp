// binding.cpp - resolves the entry-point lists of the two libraries the viewer loads by name.
#include "binding.h"

#include "results.h"

#include <platform/library.h>

namespace boxview
{
namespace
{

// Resolves one entry point into its typed slot; false when the library lacks it.
template <typename Fn> bool resolve(PfModule module, const char* name, Fn& slot)
{
    slot = reinterpret_cast<Fn>(pfGetProcAddress(module, name));
    return slot != nullptr;
}

bool resolveAll(PfModule module, CommonApi& api)
{
    bool all = true;
#define BOXVIEW_RESOLVE(name) all = resolve(module, #name, api.name) && all;
    BOXVIEW_COMMON_ENTRIES(BOXVIEW_RESOLVE)
    return all;
}

bool resolveAll(PfModule module, ClientApi& api)
{
    bool all = true;
    BOXVIEW_CLIENT_ENTRIES(BOXVIEW_RESOLVE)
#undef BOXVIEW_RESOLVE
    return all;
}

} // namespace

template <typename Api> uint32_t BoundLibrary<Api>::bind(const char* windowsName)
{
    unload();
    platform::UniqueModule module(pfLoadLibrary(windowsName));
    if (!module)
        return code::kCannotLoad;
    Api api{};
    if (!resolveAll(module.get(), api))
        return code::kCannotLoad; // the module goes with its owner
    module_ = std::move(module);
    api_ = api;
    return code::kSuccess;
}

template class BoundLibrary<CommonApi>;
template class BoundLibrary<ClientApi>;

} // namespace boxview
