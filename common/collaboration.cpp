// Collaboration objects through which a companion program hands a scanner and mailbox to a started program.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "commonlib.h"
#include "platform/objects.h"

// These checks fix the record's size and field offsets. Processes that map the same area see the
// same layout only while these values hold.
static_assert(sizeof(TevComSharingInfo) == 384, "the sharing-info record is 384 bytes");
static_assert(offsetof(TevComSharingInfo, szIPAddress) == 0);
static_assert(offsetof(TevComSharingInfo, szDeviceDisplayName) == 32);
static_assert(offsetof(TevComSharingInfo, uiBoxID) == 288);
static_assert(offsetof(TevComSharingInfo, bSaveBoxPasswd) == 292);
static_assert(offsetof(TevComSharingInfo, szBoxPasswd) == 296);
static_assert(offsetof(TevComSharingInfo, rectWindow) == 360);
static_assert(offsetof(TevComSharingInfo, ePwu2StartWndID) == 376);
static_assert(offsetof(TevComSharingInfo, ePwu2EndOption) == 380);

namespace
{

// Per-logon names (no "Global\" prefix): the objects live in the creator's session.
constexpr const char* kEventPrefix = "Quorvin-PWU2with3-Collaboration-Event-";
// Unlike the event and data names, this name carries no number, so only one process id map exists
// under it.
constexpr const char* kProcessIdMapName = "Quorvin-PWU2with3-Collaboration-Symbol";
constexpr const char* kSharingInfoPrefix = "Quorvin-PWU2with3-Collaboration-Data-";

// The name is returned by value. Using .text inside one full expression is valid because the
// temporary lives until that expression ends.
struct ObjectName {
    char text[PF_MAX_OBJECT_NAME + 1];
};

ObjectName numberedName(const char* prefix, int n)
{
    ObjectName name{};
    std::snprintf(name.text, sizeof name.text, "%s%d", prefix, n);
    return name;
}

// Maps an area for its record; an area smaller than the record (made by someone else) is refused.
void* mapRecord(PfHandle area, std::size_t size)
{
    // An area created under this name with fewer octets than the record is refused before it is
    // mapped.
    if (pfSharedMemorySize(area) < size)
        return nullptr;
    return pfMapSharedMemory(area);
}

// This takes ownership of area. On failure it closes the area and returns 0, leaving the outputs
// as the caller set them; on success it hands over both the handle and the mapped view.
int finishSharingInfo(PfHandle area, PfHandle* out, TevComSharingInfo** record)
{
    if (area == nullptr)
        return 0;
    void* view = mapRecord(area, sizeof(TevComSharingInfo));
    if (view == nullptr) {
        pfCloseHandle(area);
        return 0;
    }
    *out = area;
    *record = static_cast<TevComSharingInfo*>(view);
    return 1;
}

} // namespace

extern "C" {

// n selects the numbered event. The function returns 1 when a handle was obtained and 0 otherwise.
int CreateCollaborationEvent(PfHandle* event, int n)
{
    if (event == nullptr)
        return 0;
    *event = pfCreateEvent(numberedName(kEventPrefix, n).text, 0, 0, nullptr);
    return *event != nullptr ? 1 : 0;
}

int OpenCollaborationEvent(PfHandle* event, int n)
{
    if (event == nullptr)
        return 0;
    *event = pfOpenEvent(numberedName(kEventPrefix, n).text);
    return *event != nullptr ? 1 : 0;
}

void CloseCollaborationEvent(PfHandle handle)
{
    if (handle != nullptr)
        pfCloseHandle(handle);
}

int CreateCollaborationProcessIdMap(PfHandle* map, uint32_t processId)
{
    if (map == nullptr)
        return 0;
    *map = nullptr;
    // The created area keeps the id only while a handle to it is open. The caller releases it with
    // CloseCollaborationProcessIdMap.
    PfHandle area = pfCreateSharedMemory(kProcessIdMapName, sizeof processId, nullptr);
    if (area == nullptr)
        return 0;
    void* view = mapRecord(area, sizeof processId);
    if (view == nullptr) {
        pfCloseHandle(area);
        return 0;
    }
    std::memcpy(view, &processId, sizeof processId);
    pfUnmapSharedMemory(view);
    *map = area; // the map lives as long as this handle
    return 1;
}

// The function opens the area, copies the id, unmaps it and closes the handle again. The id is
// written only when the view could be mapped, and that also decides the return value.
int GetCollaborationProcessId(uint32_t* processId)
{
    if (processId == nullptr)
        return 0;
    PfHandle area = pfOpenSharedMemory(kProcessIdMapName);
    if (area == nullptr)
        return 0;
    const void* view = mapRecord(area, sizeof *processId);
    if (view != nullptr) {
        std::memcpy(processId, view, sizeof *processId);
        pfUnmapSharedMemory(const_cast<void*>(view));
    }
    pfCloseHandle(area);
    return view != nullptr ? 1 : 0;
}

// A process id map is only a handle, so closing it works the same way as closing an event.
void CloseCollaborationProcessIdMap(PfHandle handle)
{
    CloseCollaborationEvent(handle);
}

// The record stays mapped until CloseCollaborationSharingInfo is called, and the outputs stay null
// on failure.
int CreateCollaborationSharingInfo(PfHandle* area, TevComSharingInfo** record, int n)
{
    if (area == nullptr || record == nullptr)
        return 0;
    *area = nullptr;
    *record = nullptr;
    const ObjectName name = numberedName(kSharingInfoPrefix, n);
    return finishSharingInfo(pfCreateSharedMemory(name.text, sizeof(TevComSharingInfo), nullptr), area,
                             record);
}

int OpenCollaborationSharingInfo(PfHandle* area, TevComSharingInfo** record, int n)
{
    if (area == nullptr || record == nullptr)
        return 0;
    *area = nullptr;
    *record = nullptr;
    return finishSharingInfo(pfOpenSharedMemory(numberedName(kSharingInfoPrefix, n).text), area, record);
}

// The view is unmapped before the handle is closed. Either argument may be null.
void CloseCollaborationSharingInfo(PfHandle area, TevComSharingInfo* record)
{
    if (record != nullptr)
        pfUnmapSharedMemory(record);
    if (area != nullptr)
        pfCloseHandle(area);
}

} // extern "C"
