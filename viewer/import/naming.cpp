// naming.cpp - the base name of an imported document: folder, name part, scanner address,
// document number and date digits.
#include "importer.h"

#include "results.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace boxview
{

namespace
{

// The longest import folder: the store's page file names must still fit after it.
constexpr size_t kFolderMax = kProbeFolderMax;

// Length of a valid UTF-8 sequence at text[i], or 0 when the octet there starts none.  Overlong
// forms, surrogates and values above U+10FFFF are not valid.
size_t utf8SequenceLength(std::string_view text, size_t i)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the first continuation octet
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    if (at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    return length;
}

// The digits of a document's date text: from its third character on, or from its first when it
// begins with an apostrophe (the scanner's own form); every other character is dropped.
std::string dateDigits(std::string_view date)
{
    const size_t from = (!date.empty() && date[0] == '\'') ? 0 : 2;
    std::string digits;
    for (size_t i = from; i < date.size(); ++i)
        if (date[i] >= '0' && date[i] <= '9')
            digits += date[i];
    return digits;
}

// The per-user data folder, where a name part is tried out as a file name.
std::string dataFolder(const CommonApi& common)
{
    char folder[TEVCOM_MAX_PATH + 1] = "";
    return common.TevComGetApplicationDataPath(folder, sizeof folder);
}

enum class NameTest { Accepted, Rejected, NoMemory, DiskFull };

// Tries the text as a file name by creating text + ".tmp" in the per-user data folder.
NameTest tryAsFileName(const CommonApi& common, const std::string& text)
{
    const std::string probe = dataFolder(common) + "/" + text + ".tmp";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return NameTest::Accepted;
    }
    switch (errno) {
    case EEXIST:
        return NameTest::Accepted;
    case ENOMEM:
        return NameTest::NoMemory;
    case ENOSPC:
        return NameTest::DiskFull;
    default:
        return NameTest::Rejected;
    }
}

} // namespace

std::string cleanNamePart(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);

    std::string clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto octet = static_cast<unsigned char>(text[i]);
        if (octet >= 0x80) {
            if (const size_t length = utf8SequenceLength(text, i); length > 0) {
                clean.append(text.substr(i, length));
                i += length;
                continue;
            }
            clean += '_';
        } else if (octet < 0x20 || octet == 0x7F) {
            clean += '_';
        } else if (kForbiddenNameChars.find(static_cast<char>(octet)) != std::string_view::npos) {
            clean += '_';
        } else {
            clean += static_cast<char>(octet);
        }
        ++i;
    }
    return clean;
}

uint32_t buildBaseName(ImportContext& ctx, const DocumentEntry& entry, std::string& base)
{
    const std::string& folder = ctx.view.importFolder;
    if (folder.empty() || folder.size() > kFolderMax || ctx.common.TevComIsWritablePath(folder.c_str()) != 1)
        return code::kInvalidPath;

    std::string name = folder;
    if (name.back() != '/') // the root folder already ends with its separator
        name += '/';

    char address[32];
    const uint8_t* id = ctx.device.id.bytes;
    std::snprintf(address, sizeof address, "%03d%03d%03d%03d-", id[1], id[2], id[3], id[4]);
    char number[24];
    std::snprintf(number, sizeof number, "%010ld-", static_cast<long>(entry.number));
    const std::string digits = dateDigits(entry.date);

    if (ctx.import.naming == 1) {
        // The settings dialog refuses forbidden characters; a hand-edited settings file must
        // still not lead the files out of the import folder.
        if (const std::string user = cleanNamePart(ctx.import.userString); !user.empty())
            name += user + "-";
    } else {
        std::string_view source;
        if (entry.type == kDocScan || entry.type == kDocPolling)
            source = entry.name;
        else if (entry.type == kDocFax || entry.type == kDocEmail)
            source = entry.otherParty;
        if (const std::string part = cleanNamePart(source); !part.empty()) {
            // The whole file name (part, address, number, date, extension) must fit in one
            // directory entry, or the retrieval could not create it.
            const size_t fileName = part.size() + 1 + std::string_view(address).size() +
                                    std::string_view(number).size() + digits.size() + 4;
            NameTest test = fileName > NAME_MAX ? NameTest::Rejected : tryAsFileName(ctx.common, part);
            if (test == NameTest::NoMemory)
                return code::kNoMemory;
            if (test == NameTest::DiskFull)
                return code::kDiskFull;
            if (test == NameTest::Accepted)
                name += part + "-";
            else
                ctx.reporter.logOnly(ctx.device.productName, ctx.box, entry.number, code::kNameNotUsable);
        }
    }
    base = name + address + number + digits;
    return code::kSuccess;
}

} // namespace boxview
