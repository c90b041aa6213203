// File version record, read from the version sidecar "<file>.version" that stands in for a version resource.
//
// A Linux executable or library carries no version resource, so a file's version strings live in
// a small INI file beside it:
//   [VarFileInfo]
//   Translation=0409 04B0              (language and code page, hexadecimal; the first pair counts)
//   [StringFileInfo\040904B0]
//   FileDescription=...  FileVersion=...  ProductVersion=...  LegalCopyright=...
//   CompanyName=...  OriginalFilename=...  ProductName=...  InternalName=...
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "commonlib.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"

static_assert(sizeof(TevComFileVersionInfo) == 1696, "the file version record is 1,696 bytes");
static_assert(offsetof(TevComFileVersionInfo, FileVersion) == 260);
static_assert(offsetof(TevComFileVersionInfo, ProductVersion) == 328);
static_assert(offsetof(TevComFileVersionInfo, LegalCopyright) == 396);
static_assert(offsetof(TevComFileVersionInfo, InternalName) == 1436);

namespace
{

struct VersionField {
    const char* key;
    std::size_t offset;
    std::size_t width;
};

constexpr VersionField kFields[] = {
    {"FileDescription", offsetof(TevComFileVersionInfo, FileDescription), 260},
    {"FileVersion", offsetof(TevComFileVersionInfo, FileVersion), 68},
    {"ProductVersion", offsetof(TevComFileVersionInfo, ProductVersion), 68},
    {"LegalCopyright", offsetof(TevComFileVersionInfo, LegalCopyright), 260},
    {"CompanyName", offsetof(TevComFileVersionInfo, CompanyName), 260},
    {"OriginalFilename", offsetof(TevComFileVersionInfo, OriginalFilename), 260},
    {"ProductName", offsetof(TevComFileVersionInfo, ProductName), 260},
    {"InternalName", offsetof(TevComFileVersionInfo, InternalName), 260},
};

// Parses "LLLL CCCC" (also "0x0409,0x04B0") into the section suffix "%04X%04X"; false when malformed.
bool parseTranslation(const char* text, char (&out)[9])
{
    unsigned language = 0;
    unsigned codePage = 0;
    char* end = nullptr;
    language = static_cast<unsigned>(std::strtoul(text, &end, 16));
    if (end == text || language > 0xFFFF)
        return false;
    const char* next = end;
    while (*next == ' ' || *next == ',' || *next == '\t')
        ++next;
    codePage = static_cast<unsigned>(std::strtoul(next, &end, 16));
    if (end == next || codePage > 0xFFFF)
        return false;
    std::snprintf(out, sizeof out, "%04X%04X", language, codePage);
    return true;
}

} // namespace

extern "C" int TevComGetFileVersionInfo(const char* file, TevComFileVersionInfo* info)
{
    if (file == nullptr || info == nullptr)
        return TEVCOM_ERR_ARGUMENT;
    std::memset(info, 0, sizeof *info);
    const std::string sidecar = std::string(file) + ".version";
    if (pfFileKind(sidecar.c_str()) != PF_FILE_REGULAR)
        return TEVCOM_ERR_OTHER;

    char translationText[64] = {};
    pfGetProfileString(sidecar.c_str(), "VarFileInfo", "Translation", "", translationText,
                       sizeof translationText);
    char translation[9] = {};
    if (!parseTranslation(translationText, translation))
        return TEVCOM_ERR_OTHER;
    const std::string section = std::string("StringFileInfo\\") + translation;

    auto* record = reinterpret_cast<char*>(info);
    for (const VersionField& field : kFields) {
        // The profile reader cuts to width - 1 octets on a character boundary.
        pfGetProfileString(sidecar.c_str(), section.c_str(), field.key, "", record + field.offset,
                           static_cast<uint32_t>(field.width));
    }
    return TEVCOM_OK;
}
