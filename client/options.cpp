// options.cpp - the option table: the options that MbxSetOption and MbxGetOptions accept, with
// their defaults, and the calls themselves.
#include "state.h"

namespace boxclient
{

namespace
{

struct OptionRow {
    int32_t option;
    int32_t defaultValue;
};

// Rows of the option record, in the order the record keeps them.  Option 32912 is not kept here:
// it is the driver's notice switch and passes straight through.
constexpr OptionRow kOptions[kOptionCount] = {
    {MBX_OPT_TIFF_COMP_BILEVEL, MBX_COMP_KEEP},    // 32790
    {MBX_OPT_TIFF_COMP_GRAY, MBX_COMP_KEEP},       // 32791
    {MBX_OPT_TIFF_COMP_COLOUR, MBX_COMP_KEEP},     // 32792
    {MBX_OPT_PAGE_BY_PAGE, 0},                     // 32800
    {MBX_OPT_TABLE_TYPE, 0},                       // 32801
    {MBX_OPT_IMG_FORMAT_BILEVEL, MBX_FORMAT_KEEP}, // 32816
    {MBX_OPT_JPEG_QUALITY, 8},                     // 32832
    {MBX_OPT_IMG_FORMAT_GRAY, MBX_FORMAT_KEEP},    // 32833
    {MBX_OPT_IMG_FORMAT_COLOUR, MBX_FORMAT_KEEP},  // 32850
    {MBX_OPT_IMG_COMP_BILEVEL, MBX_COMP_KEEP},     // 32864
    {MBX_OPT_DELETE_LOCAL, 1},                     // 32880
    {MBX_OPT_SEARCH_LOCAL, 1},                     // 32896
};

} // namespace

int optionRow(int32_t option)
{
    for (int i = 0; i < kOptionCount; ++i)
        if (kOptions[i].option == option)
            return i;
    return -1;
}

void setOptionDefaults(Options& options)
{
    for (int i = 0; i < kOptionCount; ++i)
        options.value[i] = kOptions[i].defaultValue;
}

int32_t option(int32_t number)
{
    const int row = optionRow(number);
    return row < 0 ? 0 : state().options.value[row];
}

} // namespace boxclient

using namespace boxclient;

extern "C" {

// Sets one option of the table; 71 for any other number.  A change of the table type or of the
// search-local flag discards the device cache, whose names and entries depend on them.
BOXCLIENT_API int32_t MbxSetOption(int32_t number, int32_t value)
{
    if (number == MBX_OPT_NOTICE_DEFECTIVE) {
        if (gBound.setNoticeDefective == nullptr)
            return MBX_E_LOAD;
        gBound.setNoticeDefective(value);
        return MBX_OK;
    }
    if (number == MBX_OPT_RESOLUTION_CONVERSION) {
        if (value != 0 && value != 1)
            return MBX_E_ARGUMENT;
        state().resolutionSwitch = value;
        return MBX_OK;
    }
    const int row = optionRow(number);
    if (row < 0)
        return MBX_E_ARGUMENT;
    int32_t& slot = state().options.value[row];
    if ((number == MBX_OPT_TABLE_TYPE || number == MBX_OPT_SEARCH_LOCAL) && slot != value)
        freeDeviceCache();
    slot = value;
    return MBX_OK;
}

// Reads one option of the table; 71 for any other number or a null destination.
BOXCLIENT_API int32_t MbxGetOptions(int32_t number, int32_t* value)
{
    if (value == nullptr)
        return MBX_E_ARGUMENT;
    if (number == MBX_OPT_NOTICE_DEFECTIVE) {
        if (gBound.getNoticeDefective == nullptr)
            return MBX_E_LOAD;
        *value = gBound.getNoticeDefective();
        return MBX_OK;
    }
    if (number == MBX_OPT_RESOLUTION_CONVERSION) {
        *value = state().resolutionSwitch;
        return MBX_OK;
    }
    const int row = optionRow(number);
    if (row < 0)
        return MBX_E_ARGUMENT;
    *value = state().options.value[row];
    return MBX_OK;
}

} // extern "C"
