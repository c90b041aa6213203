// Fuzz target: the octets as a mailbox file of the local document store.  The reader must take
// whole records octet for octet, or delete a file that is not made of whole records.  Lookup and
// deletion then run on the file for the document of its first record (its fields choose the page,
// the mode and the kind of deletion), and what deletion leaves must again be whole records: every
// other document's records unchanged and in order, the document's own either gone or only marked.
#include "store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using namespace scandrv::store;

// The folder the target works in, removed when the process exits.
class WorkFolder
{
  public:
    WorkFolder()
    {
        path_ = (std::filesystem::temp_directory_path() / "mailboxfile_fuzz.XXXXXX").string();
        if (::mkdtemp(path_.data()) == nullptr)
            std::abort();
    }
    ~WorkFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

const std::string& folder()
{
    static const WorkFolder work;
    return work.path();
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void writeFile(const std::string& file, const uint8_t* data, size_t size)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0);
    check(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
}

std::string_view baseOf(const ScnDocInfo& doc)
{
    return {doc.szFileNameBase, ::strnlen(doc.szFileNameBase, sizeof doc.szFileNameBase)};
}

bool sameOctets(const ScnDocInfo& a, const ScnDocInfo& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Checks what deletion left in `box` against the records before it.
void checkAfterDelete(const std::string& box, const std::vector<ScnDocInfo>& before, std::string_view base)
{
    std::vector<ScnDocInfo> others;
    std::vector<ScnDocInfo> own;
    for (const ScnDocInfo& r : before)
        (baseOf(r) == base ? own : others).push_back(r);
    std::vector<ScnDocInfo> after;
    const int32_t read = readMailboxFile(box, after);
    if (read == kAbsent) {
        // The file goes only when nothing unmarked is left in it.
        for (const ScnDocInfo& r : others)
            check(r.bDeleted != 0);
        return;
    }
    check(read == 0);
    size_t next = 0;
    size_t ownLeft = 0;
    for (ScnDocInfo r : after) {
        if (baseOf(r) == base) {
            check(ownLeft < own.size());
            check(r.bDeleted != 0 || own[ownLeft].bDeleted == 0);
            r.bDeleted = own[ownLeft].bDeleted;
            check(sameOctets(r, own[ownLeft++]));
            continue;
        }
        check(next < others.size() && sameOctets(r, others[next++]));
    }
    check(next == others.size());
    check(ownLeft == 0 || ownLeft == own.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = folder();
    ScnRequest request{};
    const uint8_t slmId[16] = {1, 192, 168, 0, 5};
    std::memcpy(request.slmId, slmId, sizeof slmId);
    request.boxNumber = 7;
    const std::string box = boxFileName(dir.c_str(), request);
    writeFile(box, data, size);

    std::vector<ScnDocInfo> records;
    const int32_t read = readMailboxFile(box, records);
    if (size % kRecordSize != 0) {
        check(read == SCN_E_OTHER && !std::filesystem::exists(box));
        return 0;
    }
    check(read == 0 && records.size() * kRecordSize == size);
    check(size == 0 || std::memcmp(records.data(), data, size) == 0);
    if (records.empty()) {
        ::unlink(box.c_str());
        return 0;
    }

    const ScnDocInfo& first = records.front();
    request.doc = first;
    request.pageByPage = first.DocId & 1;
    const int32_t page = pageNumberOf(request);
    // A page file for the record, when its name is one of this folder, so that lookup can find it.
    const std::string_view base = baseOf(first);
    std::string pageFile;
    if (!base.empty() && base.find('/') == std::string_view::npos && base != "." && base != "..")
        pageFile = pageFileName(dir.c_str(), request, page);
    if (!pageFile.empty() && pageFile.size() < SCN_MAX_PATH && (first.StartBlock & 1) != 0)
        writeFile(pageFile, data, 1);
    else
        pageFile.clear();

    ScnRequest looked = request;
    const int32_t found = lookupPage(dir.c_str(), looked, page);
    check(found == 0 || found == SCN_E_STORE || found == kNotStored || found == SCN_E_PATH);
    if (found == 0 || found == SCN_E_STORE)
        check(baseOf(looked.doc) == baseOf(request.doc));

    const bool whole = (first.CurrentPage & 1) != 0;
    const int32_t lastResult = (first.TotalBlock & 1) != 0 ? SCN_E_TIMEOUT : 0;
    const int32_t deleted = deleteDocument(dir.c_str(), request, whole, lastResult);
    check(deleted == 0 || deleted == SCN_E_NOT_FOUND);
    if (deleted == 0)
        checkAfterDelete(box, records, baseOf(request.doc));
    else
        check(std::filesystem::file_size(box) == size);

    ::unlink(box.c_str());
    if (!pageFile.empty())
        ::unlink(pageFile.c_str());
    return 0;
}
