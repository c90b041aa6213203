// binding.h - run-time binding of the common function library and the mailbox client library:
// both are loaded by name at start-up and every entry point the viewer uses must be present.
#pragma once

#include <boxclient.h>
#include <commonlib.h>
#include <platform/handle.hpp>

#include <cstdint>

namespace boxview
{

// The common library's entry points the viewer resolves; every one must be present.
#define BOXVIEW_COMMON_ENTRIES(X)                                                                            \
    X(TevComGetInstallPath)                                                                                  \
    X(TevComGetFullPathFileName)                                                                             \
    X(TevComIsWritablePath)                                                                                  \
    X(TevComGetOsVersion)                                                                                    \
    X(TevComGetApplicationDataPath)                                                                          \
    X(TevComGetMyDocumentsPath)                                                                              \
    X(TevComCopyIniFileToAppDataFolder)                                                                      \
    X(TevComGetReferenceFolder)                                                                              \
    X(TevComReplaceLFOfString)                                                                               \
    X(TevComShowWarningForWFWExceptions)                                                                     \
    X(TevComStrTrimRight)                                                                                    \
    X(TevComGetConfigPathWithInstDir)                                                                        \
    X(OpenCollaborationEvent)                                                                                \
    X(CloseCollaborationEvent)                                                                               \
    X(GetCollaborationProcessId)                                                                             \
    X(OpenCollaborationSharingInfo)                                                                          \
    X(CloseCollaborationSharingInfo)

// The mailbox client library's entry points; MbxBoxList and MbxGetOptions are bound but unused.
#define BOXVIEW_CLIENT_ENTRIES(X)                                                                            \
    X(MbxInitialize)                                                                                         \
    X(MbxEnd)                                                                                                \
    X(MbxOpen)                                                                                               \
    X(MbxClose)                                                                                              \
    X(MbxDeviceList)                                                                                         \
    X(MbxBoxList)                                                                                            \
    X(MbxDocList)                                                                                            \
    X(MbxGetTiffFile)                                                                                        \
    X(MbxGetImgFile)                                                                                         \
    X(MbxDocDelete)                                                                                          \
    X(MbxCancel)                                                                                             \
    X(MbxSetDiskPath)                                                                                        \
    X(MbxSetPassword)                                                                                        \
    X(MbxSetHostInfo)                                                                                        \
    X(MbxSetOption)                                                                                          \
    X(MbxGetOptions)                                                                                         \
    X(MbxInqLocal)                                                                                           \
    X(MbxDelLocal)                                                                                           \
    X(MbxGetDeviceName)                                                                                      \
    X(MbxGetProductName)                                                                                     \
    X(MbxIsLocalNetworkDevice)                                                                               \
    X(MbxGetDeviceType)                                                                                      \
    X(MbxSetHostsFile)                                                                                       \
    X(MbxGetDocDate)

#define BOXVIEW_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;

// The bound common function library; usable while loaded() is true.
struct CommonApi {
    BOXVIEW_COMMON_ENTRIES(BOXVIEW_DECLARE_ENTRY)
};

// The bound mailbox client library; usable while loaded() is true.
struct ClientApi {
    BOXVIEW_CLIENT_ENTRIES(BOXVIEW_DECLARE_ENTRY)
};

#undef BOXVIEW_DECLARE_ENTRY

// Owns a library loaded by its Windows name together with its resolved entry points.
template <typename Api> class BoundLibrary
{
  public:
    // Loads the library and resolves every entry point of Api.  0 on success; 0x80000082 when
    // the library or any entry point is missing (the library is then unloaded again).
    uint32_t bind(const char* windowsName);
    void unload()
    {
        api_ = Api{};
        module_.reset();
    }
    bool loaded() const { return static_cast<bool>(module_); }
    const Api& api() const { return api_; }

  private:
    platform::UniqueModule module_;
    Api api_{};
};

using CommonLibrary = BoundLibrary<CommonApi>;
using ClientLibrary = BoundLibrary<ClientApi>;

// The names the viewer loads the two libraries by.
inline constexpr const char* kCommonLibraryName = "commonlib.dll";
inline constexpr const char* kClientLibraryName = "boxclient.dll";

extern template class BoundLibrary<CommonApi>;
extern template class BoundLibrary<ClientApi>;

} // namespace boxview
