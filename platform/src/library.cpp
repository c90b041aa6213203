// Loading libraries by their Windows names: the name rule and the folder search order.
#include "platform/library.h"

#include "platform/error.h"
#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* kProductKey = "HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12";

// Compares the last suffix.size() octets case-insensitively, one at a time, so "Foo.DLL" ends with
// ".dll". Each octet is cast to unsigned char before std::tolower, because a negative char is
// undefined input for it.
bool endsWithNoCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

// The Linux file name of a Windows library name: "name.dll" and "name.drv" (and a name
// without extension, which Windows completes with ".dll") become "libname.so" in lower
// case, as Windows names ignore case and our files are lower case; anything else stays.
std::string linuxName(std::string_view windowsName)
{
    // Only '/' separates folders, and the folder part keeps its case. Example: "plugins/Foo.DLL"
    // splits into folder "plugins/" and base "Foo.DLL", giving stem "Foo" and the result
    // "plugins/libfoo.so". "a.b.dll" gives "liba.b.so", while "readme.txt" comes back unchanged.
    auto slash = windowsName.rfind('/');
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : windowsName.substr(0, slash + 1);
    std::string_view base = windowsName.substr(folder.size());
    std::string_view stem;
    if (endsWithNoCase(base, ".dll") || endsWithNoCase(base, ".drv"))
        stem = base.substr(0, base.size() - 4);
    else if (base.find('.') == std::string_view::npos)
        stem = base;
    else
        return std::string(windowsName);
    std::string name(folder);
    name += "lib";
    for (char c : stem)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name += ".so";
    return name;
}

// Returns the folder of the module that contains address, cut at its last '/'. An empty string on
// failure makes openIn skip this step of the search.
std::string folderOfModule(const void* address)
{
    char path[PATH_MAX];
    if (!pfGetModulePathOf(address, path, sizeof path))
        return {};
    std::string text(path);
    return text.substr(0, text.rfind('/'));
}

// Reads InstallPath from the product key and accepts only a string value. Trailing slashes are
// trimmed, so "/opt/app//" gives "/opt/app/lib". A missing or empty value yields an empty folder,
// which openIn skips.
std::string installLibFolder()
{
    char value[PATH_MAX];
    uint32_t type = 0, size = sizeof value;
    if (pfRegQueryValue(kProductKey, "InstallPath", &type, value, &size) != PF_ERROR_SUCCESS ||
        type != PF_REG_SZ)
        return {};
    std::string folder(value);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? folder : folder + "/lib";
}

// The access check lets a missing file fall through to the next folder quietly. A file that exists
// but fails dlopen also returns null, and the search goes on. RTLD_NOW resolves every symbol now,
// so unresolved ones fail this call and not a later one.
void* openIn(const std::string& folder, const std::string& file)
{
    if (folder.empty())
        return nullptr;
    std::string path = folder + "/" + file;
    if (::access(path.c_str(), F_OK) != 0)
        return nullptr;
    return ::dlopen(path.c_str(), RTLD_NOW);
}

// The search, given the address of the caller whose folder comes first.
// Refusals by the constructors of libraries being loaded on this thread (pfRefuseLoad).
thread_local unsigned tRefusals = 0;

// A name with a '/' is opened as given. A bare name is tried in the caller's module folder, then
// the install lib folder, then by dlopen's own search. Every outcome sets the last error.
PfModule load(const char* windowsName, const void* caller)
{
    if (windowsName == nullptr || *windowsName == '\0') {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string file = linuxName(windowsName);
    // Library constructors run inside dlopen on this thread, so any pfRefuseLoad made during this
    // load raises the counter above this snapshot.
    const unsigned refusalsBefore = tRefusals;
    void* handle = nullptr;
    if (file.find('/') != std::string::npos) {
        handle = ::dlopen(file.c_str(), RTLD_NOW);
    } else {
        handle = openIn(folderOfModule(caller), file);
        if (handle == nullptr)
            handle = openIn(installLibFolder(), file);
        if (handle == nullptr)
            handle = ::dlopen(file.c_str(), RTLD_NOW);
    }
    if (handle == nullptr) {
        pfSetLastError(PF_ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // A library whose initialisation refused the load (its constructor ran inside this dlopen, on
    // this thread) is not handed out, as a failed process attach ends the load.
    if (tRefusals != refusalsBefore) {
        // Restoring the snapshot keeps a refusal inside a nested load, made from another library's
        // constructor, from also failing the outer load. dlopen does not rerun the constructor of
        // a library that is already loaded, so such a library cannot refuse.
        tRefusals = refusalsBefore;
        ::dlclose(handle);
        pfSetLastError(PF_ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    pfSetLastError(PF_ERROR_SUCCESS);
    return static_cast<PfModule>(handle);
}

// Reads exactly size octets at offset; false on a short file or an error.
bool readAt(int fd, uint64_t offset, void* out, size_t size)
{
    // pread may return fewer octets than asked, so the loop continues at the advanced offset.
    // EINTR retries, and a zero return means end of file, which fails the read.
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The contents of the section `name` of a 64-bit ELF file; empty when it has none.  Every offset
// and size comes from the file and is checked against it before use.
std::vector<char> elfSection(const char* path, std::string_view name)
{
    // Closes the descriptor on every early return below.
    struct Fd {
        int fd;
        ~Fd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } file{::open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return {};
    // The file's size, found by seeking to its end, bounds every offset and size read from the
    // file.
    const off_t end = ::lseek(file.fd, 0, SEEK_END);
    Elf64_Ehdr header{};
    if (end <= 0 || !readAt(file.fd, 0, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
        header.e_shstrndx >= header.e_shnum)
        return {};
    const uint64_t fileSize = static_cast<uint64_t>(end);
    // Written as size <= fileSize - offset so the check cannot overflow the way offset + size
    // could. An offset past the end fails the first test before the subtraction runs.
    auto within = [&](uint64_t offset, uint64_t size) {
        return offset <= fileSize && size <= fileSize - offset;
    };
    // e_shnum is 16 bits wide, so this product cannot overflow 64 bits.
    if (!within(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr)))
        return {};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(file.fd, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return {};
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    // A NOBITS section has no octets in the file. The cap of 1u << 24, that is 16 MiB, limits the
    // allocation.
    if (names.sh_type == SHT_NOBITS || !within(names.sh_offset, names.sh_size) || names.sh_size > (1u << 24))
        return {};
    std::vector<char> nameTable(names.sh_size);
    if (!readAt(file.fd, names.sh_offset, nameTable.data(), nameTable.size()))
        return {};
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= nameTable.size())
            continue;
        const char* n = nameTable.data() + s.sh_name;
        // strnlen stops at the end of the table, so a last name without a terminator is not read
        // past it. The first section whose name matches wins.
        if (std::string_view(n, strnlen(n, nameTable.size() - s.sh_name)) != name)
            continue;
        // A matching section that cannot be read ends the search with an empty result; later
        // sections of the same name are not tried.
        if (s.sh_type == SHT_NOBITS || !within(s.sh_offset, s.sh_size) || s.sh_size > (1u << 24))
            return {};
        std::vector<char> contents(s.sh_size);
        if (!readAt(file.fd, s.sh_offset, contents.data(), contents.size()))
            return {};
        return contents;
    }
    return {};
}

} // namespace

extern "C" {

// Finds the file of the loaded module through its link map and rereads the section from disk.
// Records are a 4-octet id and a 4-octet length, both little-endian, followed by that many octets
// of text. Returns the number of octets copied, or 0 when the id is absent. When ids repeat, the
// first record wins.
int pfLoadString(PfModule module, uint32_t id, char* out, size_t size)
{
    if (module == nullptr || out == nullptr || size == 0) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    out[0] = '\0';
    link_map* map = nullptr;
    // The main program's link map entry has an empty name, so it counts as an invalid handle here.
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr ||
        map->l_name[0] == '\0') {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return 0;
    }
    const std::vector<char> table = elfSection(map->l_name, ".pw_strings");
    size_t at = 0;
    // The index at never passes table.size(), because at grows by length only after length <=
    // table.size() - at, so this subtraction cannot wrap.
    while (table.size() - at >= 8) {
        uint32_t recordId = 0, length = 0;
        // Going from octet 3 down to 0 puts octet 0 in the low bits. Octets 2A 00 00 00 give 42.
        for (int i = 3; i >= 0; --i) {
            recordId = (recordId << 8) | static_cast<uint8_t>(table[at + static_cast<size_t>(i)]);
            length = (length << 8) | static_cast<uint8_t>(table[at + 4 + static_cast<size_t>(i)]);
        }
        at += 8;
        // A record that runs past the table ends the search with PF_ERROR_RESOURCE_NOT_FOUND.
        if (length > table.size() - at)
            break;
        if (recordId == id) {
            // Example: the text "abé" is 61 62 C3 A9, so length is 4. With size 4, n becomes 3.
            // Octet 3 (A9) is a continuation octet, so n drops to 2 and "ab" is copied. When the
            // whole text fits, n equals length and nothing is dropped.
            size_t n = std::min<size_t>(length, size - 1);
            // Never half a UTF-8 character.
            while (n > 0 && n < length && (static_cast<uint8_t>(table[at + n]) & 0xC0) == 0x80)
                --n;
            std::memcpy(out, table.data() + at, n);
            out[n] = '\0';
            pfSetLastError(PF_ERROR_SUCCESS);
            return static_cast<int>(n);
        }
        at += length;
    }
    pfSetLastError(PF_ERROR_RESOURCE_NOT_FOUND);
    return 0;
}

int pfLibraryFileName(const char* windowsName, char* out, size_t size)
{
    if (windowsName == nullptr || out == nullptr) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = linuxName(windowsName);
    // The buffer needs room for the terminator. On success the last error is left untouched.
    if (name.size() + 1 > size) {
        pfSetLastError(PF_ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    return 1;
}

// Not inlined, so that the return address is the caller's, in the caller's module.
__attribute__((noinline)) PfModule pfLoadLibrary(const char* windowsName)
{
    // The return address lies inside the caller's code, so dladdr on it finds the caller's module
    // and its folder leads the search.
    const void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
    return load(windowsName, caller);
}

void* pfGetProcAddress(PfModule module, const char* name)
{
    if (module == nullptr || name == nullptr) {
        pfSetLastError(module == nullptr ? PF_ERROR_INVALID_HANDLE : PF_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(module, name);
    if (symbol == nullptr) {
        pfSetLastError(PF_ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return symbol;
}

void pfRefuseLoad(void)
{
    // Called outside a load, this only raises the counter, which the next load snapshots before
    // its dlopen, so it has no effect there.
    ++tRefusals;
}

int pfFreeLibrary(PfModule module)
{
    if (module == nullptr || ::dlclose(module) != 0) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return 0;
    }
    return 1;
}

int pfGetModulePathOf(const void* address, char* out, size_t size)
{
    Dl_info info{};
    // dladdr finds the loaded object that contains the address. realpath then turns its file name
    // into an absolute path with symlinks resolved.
    if (address == nullptr || out == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        pfSetLastError(PF_ERROR_MOD_NOT_FOUND);
        return 0;
    }
    char path[PATH_MAX];
    // The main program's entry may carry a bare name; the kernel knows its real path.
    if (std::strchr(info.dli_fname, '/') == nullptr) {
        // readlink writes no terminator, so one octet is kept free for the one added below.
        ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0) {
            pfSetLastError(PF_ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path[n] = '\0';
    } else if (::realpath(info.dli_fname, path) == nullptr) {
        pfSetLastError(PF_ERROR_MOD_NOT_FOUND);
        return 0;
    }
    size_t length = std::strlen(path);
    if (length + 1 > size) {
        pfSetLastError(PF_ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, path, length + 1);
    return 1;
}

} // extern "C"
