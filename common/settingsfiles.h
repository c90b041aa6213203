// The table of settings files: per-user name and install-folder template of each index.
#pragma once

#include <array>

#include "commonlib.h"

namespace commonlib
{

struct SettingsFile {
    const char* fileName;     // per-user copy (and install-folder copy)
    const char* templateName; // template in the install folder; null when there is none
};

constexpr std::array<SettingsFile, TEVCOM_INI_COUNT> kSettingsFiles{{
    /* 0 */ {"QVNDLG12.ini", "QVNDLG12.IN_"},
    /* 1 */ {"QVN1CP12.ini", "QVN1CP12.IN_"},
    /* 2 */ {"QVN2CP12.ini", "QVN2CP12.IN_"},
    /* 3 */ {"QvnHInfo.txt", "QvnHInfo.tx_"},
    /* 4 */ {"QVNUTL12.ini", "QVNUTL12.IN_"},
    /* 5 */ {"QVNDEV12.ini", "QVNDEV12.IN_"},
    /* 6 */ {"QvnLci12.ini", nullptr},
}};

} // namespace commonlib
