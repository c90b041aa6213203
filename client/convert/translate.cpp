// translate.cpp - the module's translation tables: Mbx compression codes, module codes, raster
// compression flags and module results, each a table of rows read by one lookup.
#include "convert.h"

#include <span>

namespace boxconvert
{
namespace
{

struct Row {
    int32_t from, to;
};

// Mbx compression code -> module code; any other code means keep.
constexpr Row kMbxToModule[] = {
    {MBX_COMP_MMR, 5},  {MBX_COMP_MR, 4},   {MBX_COMP_MH, 1},
    {MBX_COMP_NONE, 0}, {MBX_COMP_JPEG, 6}, {MBX_COMP_KEEP, kKeep},
};

// Module code -> raster compression flag of the CCITT readers and writers.
constexpr Row kModuleToFlag[] = {
    {1, RST_COMP_MH}, {2, RST_COMP_MH}, {3, RST_COMP_MR}, {4, RST_COMP_MR}, {5, RST_COMP_MMR},
};

// Raster compression flag of a file -> module code; another compression matches no target.
constexpr Row kFlagToModule[] = {
    {RST_COMP_JPEG, 6}, {RST_COMP_MMR, 5}, {RST_COMP_MH_ALIGNED, 1},
    {RST_COMP_MH, 1},   {RST_COMP_MR, 4},  {RST_COMP_OTHER, kNoModuleCode},
};

// Module code -> Mbx compression code.
constexpr Row kModuleToMbx[] = {
    {0, MBX_COMP_NONE}, {1, MBX_COMP_MH},  {2, MBX_COMP_MH},   {3, MBX_COMP_MR},
    {4, MBX_COMP_MR},   {5, MBX_COMP_MMR}, {6, MBX_COMP_JPEG},
};

// Module result -> Mbx result (out of memory 1, disk full 2, bad page data 17, output 18).
constexpr Row kResultToMbx[] = {
    {kOk, 0},       {kOpenFailed, 17}, {kBadData, 17}, {kCreateFailed, 18}, {kRasterFailed, 18},
    {kNoMemory, 1}, {kDiskFull, 2},
};

constexpr int32_t lookup(std::span<const Row> table, int32_t from, int32_t otherwise)
{
    for (const Row& row : table) {
        if (row.from == from)
            return row.to;
    }
    return otherwise;
}

} // namespace

std::string softwareText()
{
    return std::string(kProductName) + " " + kProductVersion;
}

int32_t moduleFromMbxCompression(int32_t mbxCode)
{
    return lookup(kMbxToModule, mbxCode, kKeep);
}

int32_t rasterFlagOfModule(int32_t moduleCode)
{
    return lookup(kModuleToFlag, moduleCode, 0);
}

int32_t moduleOfRasterFlag(int32_t rasterFlag)
{
    return lookup(kFlagToModule, rasterFlag, 0);
}

// Unknown module codes (another compression) have no Mbx code: -1, as the document entries say.
int32_t mbxOfModuleCompression(int32_t moduleCode)
{
    return lookup(kModuleToMbx, moduleCode, -1);
}

// Every other module result (the unsupported combination) is the Mbx "cannot convert" 15.
int32_t mbxResultOf(int32_t moduleResult)
{
    return lookup(kResultToMbx, moduleResult, 15);
}

} // namespace boxconvert
