// twainapp.cpp - a small TWAIN application for the terminal: loads a data source by path, opens it,
// negotiates a few capabilities, enables it and walks states 1 to 7 and back for native, memory and
// file transfer, printing every step and writing the images it receives.
//
// Usage: twainapp SOURCE.ds [--mode native|memory|file|all] [--out DIR] [--selection FILE]
//
// The source announces transfers through the Data Source Manager; with the recording stand-in
// (libtwaindsm.so) the program reads those notices from the stand-in's log (TWAINDSM_LOG, a
// temporary file when unset).  --selection names the file that tells the source which scanner,
// mailbox and documents to import (PW_TWAIN_SELECTION).  Exit status: 0 every transfer done, 1 a
// step failed, 2 usage.
#include <dlfcn.h>
#include <platform/memory.h>
#include <twain_types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Everything one run shares: the source's entry point, the application identity passed as origin
// on every call, the notice log with the count of its lines already consumed, the output folder
// and a page counter that keeps file names unique across all modes.
struct Session {
    DSENTRYPROC entry = nullptr;
    TW_IDENTITY app{};
    std::string log;
    // Lines of the log already examined; main sets it to the log's length before loading the
    // source, so notices left from earlier runs are never taken for new ones.
    size_t logSeen = 0;
    std::string out = ".";
    // Pages written so far; pageName increments it before formatting, so the first file is
    // page-001.
    int written = 0;
};

const char* rcName(TW_UINT16 rc)
{
    // Indexed by the return code, which works because the standard TWAIN return codes run from
    // TWRC_SUCCESS at 0 to TWRC_ENDOFLIST at 7 in this order; anything larger prints "?".
    static const char* const kNames[] = {"TWRC_SUCCESS",  "TWRC_FAILURE",  "TWRC_CHECKSTATUS",
                                         "TWRC_CANCEL",   "TWRC_DSEVENT",  "TWRC_NOTDSEVENT",
                                         "TWRC_XFERDONE", "TWRC_ENDOFLIST"};
    return rc < 8 ? kNames[rc] : "?";
}

// Passes the application identity as origin, then, unless step is null (silent calls such as event
// pumping), prints the step with its return code.
TW_UINT16 call(Session& s, const char* step, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data)
{
    const TW_UINT16 rc = s.entry(&s.app, dg, dat, msg, data);
    if (step == nullptr)
        return rc;
    TW_STATUS status{};
    // For failure, check-status and cancel, the condition code is fetched with DAT_STATUS right
    // after the call, before any other call can replace it, and appended to the printed line.
    if (rc == TWRC_FAILURE || rc == TWRC_CHECKSTATUS || rc == TWRC_CANCEL)
        s.entry(&s.app, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    std::printf("  %-34s %s", step, rcName(rc));
    if (rc == TWRC_FAILURE || rc == TWRC_CHECKSTATUS || rc == TWRC_CANCEL)
        std::printf(" (condition %u)", status.ConditionCode);
    std::printf("\n");
    return rc;
}

// The next notice the source sent through the manager since the last look: MSG_XFERREADY,
// MSG_CLOSEDSREQ or 0.
TW_UINT16 nextNotice(Session& s)
{
    std::ifstream in(s.log);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        if (n++ < s.logSeen)
            continue;
        s.logSeen = n;
        if (line.find("MSG_XFERREADY") != std::string::npos)
            return MSG_XFERREADY;
        if (line.find("MSG_CLOSEDSREQ") != std::string::npos)
            return MSG_CLOSEDSREQ;
    }
    return 0;
}

// Feeds the source's events until it sends a notice (at most a few hundred rounds).
TW_UINT16 waitNotice(Session& s)
{
    // The log is checked before each event so a notice already sent is not delayed; after 200
    // rounds the result is 0, which acquire prints as "none".
    for (int i = 0; i < 200; ++i) {
        if (const TW_UINT16 notice = nextNotice(s); notice != 0)
            return notice;
        TW_EVENT event{};
        // The event structure is left empty; the source's answer only decides whether the log is
        // looked at again within the same round.
        if (call(s, nullptr, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_NOTDSEVENT)
            if (const TW_UINT16 notice = nextNotice(s); notice != 0)
                return notice;
    }
    return 0;
}

bool setOneValue(Session& s, const char* step, TW_UINT16 cap, TW_UINT16 type, TW_UINT32 value)
{
    // The container goes in a zero-filled movable block, and it is unlocked before the call so the
    // source can lock it itself.
    const PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, sizeof(TW_ONEVALUE));
    auto* one = static_cast<TW_ONEVALUE*>(pfGlobalLock(block));
    one->ItemType = type;
    // For CAP_XFERCOUNT the caller passes 0xFFFF, which as a TWTY_INT16 item is -1.
    one->Item = value;
    pfGlobalUnlock(block);
    TW_CAPABILITY c{cap, TWON_ONEVALUE, twHandleOf(block)};
    const bool ok = call(s, step, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c) == TWRC_SUCCESS;
    // Freed through the handle the capability structure holds after the call; the result depends
    // only on the return code.
    pfGlobalFree(pfMemoryOf(c.hContainer));
    return ok;
}

void writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::printf("  wrote %s (%zu octets)\n", name.c_str(), bytes.size());
}

// A bitmap file from a packed bitmap (header, palette, rows).
void writeBitmap(const std::string& name, const uint8_t* dib, size_t size, uint32_t headerSize)
{
    // A 14-byte file header goes in front of the packed bitmap; bytes 6 to 9 stay zero from the
    // vector's initialisation.
    std::vector<uint8_t> file(14 + size);
    // The pixel offset skips the file header, the info header and the palette, which headerSize
    // must include: for an 8-bit image with a 1064-octet header, 14 + 1064 = 1078.
    const uint32_t fileSize = static_cast<uint32_t>(file.size()), offset = 14 + headerSize;
    file[0] = 'B';
    file[1] = 'M';
    std::memcpy(&file[2], &fileSize, 4);
    std::memcpy(&file[10], &offset, 4);
    std::memcpy(&file[14], dib, size);
    writeFile(name, file);
}

std::string pageName(Session& s, const char* ext)
{
    char name[64];
    // "%03d" pads to three digits, e.g. "/page-007.bmp", appended to the output folder.
    std::snprintf(name, sizeof name, "/page-%03d%s", ++s.written, ext);
    return s.out + name;
}

bool transferNative(Session& s)
{
    TW_HANDLE handle = nullptr;
    // Only TWRC_XFERDONE counts; the handle then refers to a packed bitmap that this code frees
    // below.
    if (call(s, "DAT_IMAGENATIVEXFER MSG_GET (7)", DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle) !=
        TWRC_XFERDONE)
        return false;
    const PfMemory block = pfMemoryOf(handle);
    const auto* dib = static_cast<const uint8_t*>(pfGlobalLock(block));
    uint16_t bits = 0;
    // The bit count sits at offset 14 of the 40-byte info header.
    std::memcpy(&bits, dib + 14, 2);
    // Header size including palette, the same sizes transferMemory builds: 40 + 256 × 4 = 1064 for
    // 8 bits, 40 + 2 × 4 = 48 for 1 bit, 40 without a palette.
    const uint32_t header = bits == 8 ? 1064 : bits == 1 ? 48 : 40;
    writeBitmap(pageName(s, ".bmp"), dib, pfGlobalSize(block), header);
    pfGlobalUnlock(block);
    pfGlobalFree(block);
    return true;
}

bool transferMemory(Session& s, const TW_IMAGEINFO& info)
{
    TW_SETUPMEMXFER setup{};
    // The preferred size sets the one buffer every strip is read into; the return code is not
    // checked, so a zero size gives an empty buffer.
    call(s, "DAT_SETUPMEMXFER MSG_GET", DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
    std::vector<uint8_t> buffer(setup.Preferred);
    std::vector<uint8_t> rows;
    uint32_t bytesPerRow = 0;
    for (;;) {
        TW_IMAGEMEMXFER mem{};
        mem.Memory =
            TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
        // Strips are requested directly through the entry point so that only the summary line is
        // printed.
        const TW_UINT16 rc = s.entry(&s.app, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
            // On an unexpected code the request is repeated through call, which prints the step
            // with its code and condition.
            call(s, "DAT_IMAGEMEMXFER MSG_GET (7)", DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mem);
            return false;
        }
        // Taken from each strip; the last one decides the row count and layout below.
        bytesPerRow = mem.BytesPerRow;
        // Only the bytes the source reports as written are appended, so a short last strip adds
        // just its rows.
        rows.insert(rows.end(), buffer.begin(), buffer.begin() + mem.BytesWritten);
        if (rc == TWRC_XFERDONE)
            break;
    }
    std::printf("  %-34s TWRC_XFERDONE (%zu rows)\n", "DAT_IMAGEMEMXFER MSG_GET (7)",
                bytesPerRow ? rows.size() / bytesPerRow : 0);
    // Rows come top down; a bitmap keeps them bottom up, colours in blue, green, red order.
    const uint32_t bits = static_cast<uint32_t>(info.BitsPerPixel);
    // Palette bytes: 256 grey entries for 8 bits, two for 1 bit, none for 24 bits.
    const uint32_t palette = bits == 8 ? 1024 : bits == 1 ? 8 : 0;
    std::vector<uint8_t> dib(40 + palette + rows.size());
    const int32_t width = info.ImageWidth,
                  height = bytesPerRow ? static_cast<int32_t>(rows.size() / bytesPerRow) : 0;
    const uint32_t h40 = 40;
    std::memcpy(&dib[0], &h40, 4);
    std::memcpy(&dib[4], &width, 4);
    std::memcpy(&dib[8], &height, 4);
    // Byte 12 is the low byte of the plane count, which must be 1; its high byte is already zero.
    dib[12] = 1;
    std::memcpy(&dib[14], &bits, 2);
    for (uint32_t i = 0; i < palette / 4; ++i) {
        // chocolate: 0 is black
        const uint8_t v = static_cast<uint8_t>(bits == 1 ? i * 255 : i);
        // Entry i gets blue, green and red equal to v, the fourth byte left zero: for 1 bit the
        // two entries are 0 and 255, for 8 bits a ramp from 0 to 255.
        dib[40 + i * 4] = dib[41 + i * 4] = dib[42 + i * 4] = v;
    }
    for (int32_t y = 0; y < height; ++y) {
        // Row y goes to slot height − 1 − y: with 3 rows, the top row lands last in the file.
        uint8_t* out = &dib[40 + palette + static_cast<size_t>(height - 1 - y) * bytesPerRow];
        std::memcpy(out, &rows[static_cast<size_t>(y) * bytesPerRow], bytesPerRow);
        // Swaps red and blue in each 3-byte pixel of 24-bit rows.
        if (bits == 24)
            for (uint32_t x = 0; x + 2 < bytesPerRow; x += 3)
                std::swap(out[x], out[x + 2]);
    }
    writeBitmap(pageName(s, ".bmp"), dib.data(), dib.size(), 40 + palette);
    return true;
}

bool transferFile(Session& s)
{
    TW_SETUPFILEXFER setup{};
    call(s, "DAT_SETUPFILEXFER MSG_GET", DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup);
    // The format the source reports decides the extension; anything but JFIF or BMP is named .tif.
    const char* ext = setup.Format == TWFF_JFIF ? ".jpg" : setup.Format == TWFF_BMP ? ".bmp" : ".tif";
    const std::string name = pageName(s, ext);
    std::snprintf(setup.FileName, sizeof setup.FileName, "%s", name.c_str());
    // The name is set before the transfer; the source writes the file itself, so afterwards only
    // the name is printed.
    call(s, "DAT_SETUPFILEXFER MSG_SET", DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
    if (call(s, "DAT_IMAGEFILEXFER MSG_GET (7)", DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr) !=
        TWRC_XFERDONE)
        return false;
    std::printf("  wrote %s\n", name.c_str());
    return true;
}

// One acquisition in one transfer mode, from state 3 to 7 and back to 3; true when every page came.
bool acquire(Session& s, TW_UINT16 mechanism, const char* modeName)
{
    std::printf("== %s transfer\n", modeName);
    TW_IDENTITY source{};
    // Asks for the identity in state 3; the source fills it, and the same structure is then passed
    // to open and close.
    call(s, "DAT_IDENTITY MSG_GET (3)", DG_CONTROL, DAT_IDENTITY, MSG_GET, &source);
    std::printf("  source: %s / %s, protocol %u.%u\n", source.ProductFamily, source.ProductName,
                source.ProtocolMajor, source.ProtocolMinor);
    if (call(s, "DAT_IDENTITY MSG_OPENDS (3->4)", DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) !=
        TWRC_SUCCESS)
        return false;
    // The mechanism is only set when the transfer count was accepted; either failure skips
    // enabling, yet the source is still closed below.
    bool ok = setOneValue(s, "CAP_XFERCOUNT MSG_SET -1", CAP_XFERCOUNT, TWTY_INT16, 0xFFFF) &&
              setOneValue(s, "ICAP_XFERMECH MSG_SET", ICAP_XFERMECH, TWTY_UINT16, mechanism);
    // ShowUI set, ModalUI cleared, no parent window; kept for the later MSG_DISABLEDS call.
    TW_USERINTERFACE ui{1, 0, nullptr};
    if (ok && call(s, "DAT_USERINTERFACE MSG_ENABLEDS (4->5)", DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS,
                   &ui) != TWRC_SUCCESS)
        ok = false;
    int pages = 0;
    // Each pass waits in state 5 for a notice; MSG_CLOSEDSREQ or no notice ends the loop without
    // clearing ok.
    while (ok) {
        const TW_UINT16 notice = waitNotice(s);
        if (notice != MSG_XFERREADY) {
            std::printf("  notice: %s\n", notice == MSG_CLOSEDSREQ ? "MSG_CLOSEDSREQ" : "none");
            break;
        }
        std::printf("  notice: MSG_XFERREADY (5->6)\n");
        // Count starts at 1 so the inner loop runs at least once; MSG_ENDXFER replaces it with the
        // source's remaining count, and 0 returns to state 5 to wait for the next notice.
        TW_PENDINGXFERS pending{1, 0};
        while (ok && pending.Count != 0) {
            TW_IMAGEINFO info{};
            if (call(s, "DAT_IMAGEINFO MSG_GET (6)", DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) !=
                TWRC_SUCCESS) {
                ok = false;
                break;
            }
            std::printf("  image %dx%d, %d bits, %.1f x %.1f dpi\n", info.ImageWidth, info.ImageLength,
                        info.BitsPerPixel, info.XResolution.Whole + info.XResolution.Frac / 65536.0,
                        info.YResolution.Whole + info.YResolution.Frac / 65536.0);
            // ok follows the transfer: a failed page ends both loops, yet MSG_ENDXFER is still
            // sent for it.
            ok = mechanism == TWSX_NATIVE   ? transferNative(s)
                 : mechanism == TWSX_MEMORY ? transferMemory(s, info)
                                            : transferFile(s);
            if (ok)
                ++pages;
            call(s, "DAT_PENDINGXFERS MSG_ENDXFER (7->6/5)", DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER,
                 &pending);
            std::printf("  pending %u\n", pending.Count);
        }
    }
    // Disabling and closing run on every path past MSG_OPENDS, even after a failure.
    call(s, "DAT_USERINTERFACE MSG_DISABLEDS (5->4)", DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    call(s, "DAT_IDENTITY MSG_CLOSEDS (4->3)", DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
    std::printf("  %d page(s)\n", pages);
    // At least one page must have arrived as well.
    return ok && pages > 0;
}

int usage()
{
    std::fprintf(
        stderr, "usage: twainapp SOURCE.ds [--mode native|memory|file|all] [--out DIR] [--selection FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    Session s;
    std::string mode = "all";
    // Every option takes a value, so a trailing option without one is a usage error before its
    // name is even checked.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (a == "--mode") {
            mode = argv[++i];
            if (mode != "all" && mode != "native" && mode != "memory" && mode != "file")
                return usage();
        } else if (a == "--out")
            s.out = argv[++i];
        else if (a == "--selection")
            setenv("PW_TWAIN_SELECTION", argv[++i], 1);
        else
            return usage();
    }
    // Template for mkstemp; also compared at the end to decide whether the log is removed.
    char temp[] = "/tmp/twainapp-XXXXXX";
    if (const char* log = std::getenv("TWAINDSM_LOG"); log != nullptr && *log != '\0') {
        s.log = log;
    } else {
        const int fd = mkstemp(temp);
        if (fd < 0)
            return 1;
        close(fd);
        s.log = temp;
        setenv("TWAINDSM_LOG", temp, 1);
    }
    {
        // Counts the existing lines so that nextNotice starts after them.
        std::ifstream in(s.log);
        std::string line;
        while (std::getline(in, line))
            ++s.logSeen;
    }

    std::printf("state 1->2->3: loading %s\n", argv[1]);
    // RTLD_NOW resolves every symbol at load time, so a source with missing dependencies fails
    // here rather than during a call.
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "twainapp: %s\n", dlerror());
        return 1;
    }
    // Every later call to the source goes through this entry point.
    s.entry = reinterpret_cast<DSENTRYPROC>(dlsym(library, "DS_Entry"));
    if (s.entry == nullptr) {
        std::fprintf(stderr, "twainapp: no DS_Entry in %s\n", argv[1]);
        dlclose(library);
        return 1;
    }
    // The process id serves as the application identity's Id.
    s.app.Id = static_cast<TW_UINT32>(getpid());
    s.app.ProtocolMajor = 1;
    s.app.ProtocolMinor = 8;
    s.app.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::snprintf(s.app.ProductName, sizeof s.app.ProductName, "twainapp");

    bool ok = true;
    struct Mode {
        const char* name;
        TW_UINT16 mechanism;
    };
    // acquire is evaluated before ok, so every selected mode runs even after one has failed; with
    // "all", native, memory and file run in this order.
    for (const Mode& m : {Mode{"native", TWSX_NATIVE}, Mode{"memory", TWSX_MEMORY}, Mode{"file", TWSX_FILE}})
        if (mode == "all" || mode == m.name)
            ok = acquire(s, m.mechanism, m.name) && ok;
    std::printf("state 3->2->1: unloading\n");
    dlclose(library);
    // Removes only the temporary log this run created, never one named in TWAINDSM_LOG.
    if (s.log == temp)
        unlink(temp);
    return ok ? 0 : 1;
}
