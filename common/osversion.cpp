// Operating-system code and install mode of the lookup service, each computed once per process.
#include <array>
#include <cstring>
#include <string_view>

#include "commonlib.h"
#include "platform/host.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace commonlib
{

namespace
{

// Registry paths read through pfRegQueryValue; ProductOptions decides the product kind only for NT
// 4.x and 5.0.
constexpr const char* kProductOptionsKey =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
constexpr const char* kProductKey = "HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12";

// Order matters: the enumerators' int values are what OsRow::product holds.
enum class Product { Workstation, Server, TerminalServer };

// A "server" is any ProductType but "WinNT"; an unreadable value counts as a workstation.
Product readProduct()
{
    char type[64] = {};
    uint32_t kind = PF_REG_NONE;
    uint32_t size = sizeof type;
    if (pfRegQueryValue(kProductOptionsKey, "ProductType", &kind, type, &size) != 0 || kind != PF_REG_SZ)
        return Product::Workstation;
    // strnlen bounds the comparison in case the stored value lacks a terminating NUL.
    if (std::string_view(type, strnlen(type, sizeof type)) == "WinNT")
        return Product::Workstation;

    std::array<char, 4096> suite{};
    size = suite.size() - 2; // keep two NULs at the end whatever the stand-in writes
    if (pfRegQueryValue(kProductOptionsKey, "ProductSuite", &kind, suite.data(), &size) == 0 &&
        kind == PF_REG_MULTI_SZ) {
        // Walks the NUL-separated list up to its empty entry. The zeroed buffer and the two
        // reserved octets guarantee the walk ends inside it.
        for (const char* entry = suite.data(); *entry != '\0'; entry += std::strlen(entry) + 1)
            if (std::string_view(entry) == "Terminal Server")
                return Product::TerminalServer;
    }
    return Product::Server;
}

// One row of the code table: platform, major, minor (-1 any), product (for NT 4.0 and 5.0) -> code.
struct OsRow {
    uint32_t platformId;
    int major;
    int minor;
    // Matched against the product computed in computeOsCode.
    int product; // -1 any, else a Product
    int code;
};

constexpr int kAny = -1;
constexpr int W = static_cast<int>(Product::Workstation);
constexpr int S = static_cast<int>(Product::Server);
constexpr int T = static_cast<int>(Product::TerminalServer);

// Rows are tried in order and the first match wins. Platform 1 rows ignore the major version and
// tell systems apart by minor 0, 10 or 90. Example: platform 2, 5.0, Terminal Server gives the
// same code as Server.
constexpr std::array kOsTable{
    OsRow{1, kAny, 0, kAny, TEVCOM_OS_WIN95},     OsRow{1, kAny, 10, kAny, TEVCOM_OS_WIN98},
    OsRow{1, kAny, 90, kAny, TEVCOM_OS_WINME},    OsRow{2, 4, kAny, W, TEVCOM_OS_NT4_WORKSTATION},
    OsRow{2, 4, kAny, S, TEVCOM_OS_NT4_SERVER},   OsRow{2, 4, kAny, T, TEVCOM_OS_NT4_TERMINAL_SERVER},
    OsRow{2, 5, 0, W, TEVCOM_OS_W2K_WORKSTATION}, OsRow{2, 5, 0, S, TEVCOM_OS_W2K_SERVER},
    OsRow{2, 5, 0, T, TEVCOM_OS_W2K_SERVER},      OsRow{2, 5, 1, kAny, TEVCOM_OS_XP},
    OsRow{2, 5, 2, kAny, TEVCOM_OS_SERVER_2003},  OsRow{2, 6, 0, kAny, TEVCOM_OS_VISTA},
};

int computeOsCode()
{
    PfOsVersion version{};
    pfGetOsVersion(&version);
    // Only NT 4.x and 5.0 read ProductType; other versions keep product kAny and skip the
    // registry.
    const bool needsProduct =
        version.platformId == 2 && (version.major == 4 || (version.major == 5 && version.minor == 0));
    const int product = needsProduct ? static_cast<int>(readProduct()) : kAny;
    for (const OsRow& row : kOsTable) {
        if (row.platformId != version.platformId)
            continue;
        if (row.major != kAny && static_cast<uint32_t>(row.major) != version.major)
            continue;
        if (row.minor != kAny && static_cast<uint32_t>(row.minor) != version.minor)
            continue;
        if (row.product != kAny && row.product != product)
            continue;
        return row.code;
    }
    // A version no row matches, for example platform 2 major 10, is reported as the XP code.
    return TEVCOM_OS_XP;
}

int computeInstallMode()
{
    // Goes through TevComGetOsVersion, so the debug override also steers the install mode.
    const int code = TevComGetOsVersion();
    if (code != TEVCOM_OS_NT4_TERMINAL_SERVER && code != TEVCOM_OS_W2K_SERVER &&
        code != TEVCOM_OS_SERVER_2003)
        return TEVCOM_SLMD_PROGRAM_MODE;
    uint32_t value = 0;
    uint32_t type = PF_REG_NONE;
    uint32_t size = sizeof value;
    // A missing value, a non-DWORD type or a wrong size gives TEVCOM_ERR_NO_INSTALL. A stored 0
    // means service mode; any other value means program mode.
    if (pfRegQueryValue(kProductKey, "SlmdInstalledMode", &type, &value, &size) != 0 ||
        type != PF_REG_DWORD || size != sizeof value)
        return TEVCOM_ERR_NO_INSTALL;
    return value == 0 ? TEVCOM_SLMD_SERVICE_MODE : TEVCOM_SLMD_PROGRAM_MODE;
}

} // namespace

} // namespace commonlib

extern "C" {

int TevComGetOsVersion(void)
{
    // The static is computed once per process, on first call. [Debug] OsVersion in the debug
    // settings file replaces the computed code, which is passed as the default.
    static const int code = [] {
        const int computed = commonlib::computeOsCode();
        return static_cast<int>(pfGetProfileInt(pfDebugIniPath(), "Debug", "OsVersion", computed));
    }();
    return code;
}

int TevComGetInstallModeOfSlmd(void)
{
    // The first result is cached, error included, so a later change of the registry value is not
    // seen within the same process.
    static const int mode = commonlib::computeInstallMode();
    return mode;
}

} // extern "C"
