// The fetch command of boxtool: documents into multi-page TIFF files, or pages into TIFF, JPEG or
// bitmap files, each written under a temporary name and renamed when complete.
#include "output.h"
#include "pdf.h"
#include "progress.h"
#include "session.h"

#include <platform/handle.hpp>
#include <platform/memory.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <vector>

namespace boxtool
{
namespace
{

// One file a fetch produced, as reported in the JSON results. Page 0 stands for a whole-document
// TIFF or PDF. defective marks a file kept under defectiveFileName.
struct WrittenFile {
    std::string path;
    int32_t page = 0; // 0: the whole document
    int64_t bytes = 0;
    bool defective = false;
};

// What became of one document.
struct DocResult {
    int32_t doc = 0;
    int32_t pages = 0;
    int32_t result = MBX_OK; // the first failing Mbx result, or 0
    // Set in this file to ok, exists, failed, cancelled or defective, and written as the
    // document's status in the JSON results.
    const char* status = "ok";
    bool failed = false; // some page or file failed (the status keeps the first outcome)
    std::vector<WrittenFile> files;
};

// The extensions a page file of this format can take: JPEG output writes bi-level pages as TIFF,
// and "keep" writes each page in its own kind.
std::span<const char* const> pageExtensions(Format format)
{
    static constexpr const char* kTiff[] = {"tif"};
    static constexpr const char* kJpeg[] = {"jpg", "tif"};
    static constexpr const char* kBmp[] = {"bmp"};
    static constexpr const char* kAny[] = {"tif", "jpg", "bmp"};
    switch (format) {
    case Format::tiff:
        return kTiff;
    case Format::jpeg:
        return kJpeg;
    case Format::bmp:
        return kBmp;
    // Both keep and pdf land here. Only keep reaches this through page files, because fetch sends
    // pdf to fetchPdf first.
    default:
        return kAny;
    }
}

bool fileExists(const std::string& path)
{
    struct stat st {
    };
    // lstat rather than stat means a symbolic link at the target counts as existing even when it
    // dangles, so it is refused without --force.
    return ::lstat(path.c_str(), &st) == 0;
}

// Holds the state of one fetch run: the progress counters and bar, the bytes of completed files
// and the part file being filled. The constructor hooks tick into the session so the bar redraws
// while the driver waits. The destructor removes that hook, which captures this, before the object
// goes, and clears the bar.
class Fetcher
{
  public:
    Fetcher(Session& s, const Invocation& inv, Report& r, const MbxDeviceEntry& device,
            bool keepEarlierPages = false)
        : s_(s), inv_(inv), r_(r), device_(device), address_(deviceAddress(device.id)),
          keepEarlierPages_(keepEarlierPages)
    {
        s_.setTick([this] { tick(); });
    }
    ~Fetcher()
    {
        s_.setTick({});
        bar_.clear();
    }
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    // Fetches the documents; false once the run must stop (cancelled).
    bool fetch(const MbxDocEntry* entry, int32_t doc, DocResult& out);
    // Sets the totals the bar counts docIndex and pagesDone against; call it before the first
    // fetch.
    void setRun(int32_t docCount, int64_t pagesTotal)
    {
        progress_.docCount = docCount;
        progress_.pagesTotal = pagesTotal;
    }

  private:
    std::string context(int32_t doc, int32_t page = 0) const
    {
        std::string c =
            "fetch " + inv_.device + " box " + std::to_string(inv_.box) + " doc " + std::to_string(doc);
        return page > 0 ? c + " page " + std::to_string(page) : c;
    }
    void tick()
    {
        // Adds the growing part file to the completed bytes. For example, 300000 bytes done plus a
        // part file of 40000 shows 340000.
        progress_.bytes = bytesDone_ + (current_ != nullptr ? current_->size() : 0);
        bar_.draw(progress_);
    }
    void fail(DocResult& out, const std::string& message, Exit code, const char* status, int32_t result)
    {
        // The bar is cleared first so the message is not drawn over it. Every failure marks the
        // document as failed, but only the first one sets result and status.
        bar_.clear();
        r_.fail(message, code);
        out.failed = true;
        if (out.result == MBX_OK) {
            out.result = result;
            out.status = status;
        }
    }
    void failExists(DocResult& out, const std::string& path, const std::string& ctx)
    {
        fail(out, failureMessage(ctx + ": " + path, MBX_E_EXISTS) + "; --force replaces it", Exit::localFile,
             "exists", MBX_E_EXISTS);
    }
    void failCannotWrite(DocResult& out, const std::string& ctx)
    {
        fail(out, ctx + ": cannot write in " + inv_.outDir + ": " + std::strerror(errno), Exit::localFile,
             "failed", MBX_E_DISK);
    }
    // A file that exists already is kept and reported (unless --force), its `pages` counted as
    // done: true then.
    bool refuseExisting(DocResult& out, const std::string& path, const std::string& ctx, int32_t pages)
    {
        // With --force nothing is refused here; the existing file is replaced at commit.
        if (inv_.force || !fileExists(path))
            return false;
        failExists(out, path, ctx);
        progress_.pagesDone += pages;
        return true;
    }
    bool fetchDocument(DocResult& out);
    bool fetchPdf(DocResult& out);
    bool fetchPage(DocResult& out, int32_t page);
    // A page file of this name that an earlier run saved, taken as this run's: true then.
    bool keepEarlierPage(DocResult& out, const std::string& stem, int32_t page);
    // Renames the part file after the library's result; false when the run must stop.
    bool finish(DocResult& out, PartFile& part, int32_t result, const std::string& finalPath, int32_t page,
                const std::string& ctx);

    Session& s_;
    const Invocation& inv_;
    Report& r_;
    const MbxDeviceEntry& device_;
    std::string address_;
    bool keepEarlierPages_;
    ProgressBar bar_;
    Progress progress_;
    int64_t bytesDone_ = 0;
    // Points at a PartFile on the stack only while the library call runs. It is reset before that
    // file goes out of scope, so tick never reads a destroyed part.
    PartFile* current_ = nullptr;
};

// A missing entry is reported and returns true, so the run goes on with the next document. Only a
// cancel makes this return false. Format pdf is checked before perPage, so a PDF never goes
// through page files.
bool Fetcher::fetch(const MbxDocEntry* entry, int32_t doc, DocResult& out)
{
    out.doc = doc;
    // docIndex also counts documents that turn out missing, which keeps the bar's position in step
    // with the chosen list.
    ++progress_.docIndex;
    progress_.doc = doc;
    if (entry == nullptr) {
        fail(out, failureMessage(context(doc), MBX_E_NOT_FOUND), Exit::notFound, "failed", MBX_E_NOT_FOUND);
        return true;
    }
    out.pages = entry->pages;
    progress_.pages = entry->pages;
    if (inv_.format == Format::pdf)
        return fetchPdf(out);
    if (!inv_.perPage)
        return fetchDocument(out);
    for (int32_t page = 1; page <= entry->pages; ++page)
        if (!fetchPage(out, page))
            return false;
    return true;
}

bool Fetcher::fetchDocument(DocResult& out)
{
    const std::string name = documentFileName(address_, inv_.box, out.doc);
    const std::string finalPath = inv_.outDir + "/" + name;
    const std::string ctx = context(out.doc);
    if (refuseExisting(out, finalPath, ctx, out.pages))
        return true;
    PartFile part;
    if (!part.create(inv_.outDir, name)) {
        failCannotWrite(out, ctx);
        return true;
    }
    // The whole document arrives in one call, so the bar shows page 0 during it, and pagesDone
    // grows by all its pages only afterwards.
    progress_.page = 0;
    current_ = &part;
    const int32_t result =
        s_.withPassword([&] { return MbxGetTiffFile(&device_.id, inv_.box, out.doc, part.path().c_str()); });
    current_ = nullptr;
    progress_.pagesDone += out.pages;
    return finish(out, part, result, finalPath, 0, ctx);
}

// A private folder in the target folder for the pages of one PDF; removed with everything in it.
class PageFolder
{
  public:
    bool create(const std::string& folder, const std::string& name)
    {
        // mkdtemp replaces the six X characters with a unique suffix. The leading dot keeps the
        // folder out of a plain ls listing of the target folder.
        std::string pattern = folder + "/." + name + ".pages-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return false;
        path_ = pattern;
        return true;
    }
    const std::string& path() const { return path_; }
    ~PageFolder()
    {
        // A removal error is swallowed, because the destructor has no way to report it.
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }

  private:
    std::string path_;
};

// Each page goes to its own file in the private folder, named p1, p2 and so on, and writePdf then
// builds the PDF into the part file from those files and their image info. A cancel stops the
// whole run. Any other page failure drops only this document. A page completed with white lines is
// used, and it makes the whole PDF defective.
bool Fetcher::fetchPdf(DocResult& out)
{
    const std::string name = documentFileName(address_, inv_.box, out.doc, "pdf");
    const std::string finalPath = inv_.outDir + "/" + name;
    const std::string ctx = context(out.doc);
    if (refuseExisting(out, finalPath, ctx, out.pages))
        return true;
    PageFolder folder;
    PartFile part;
    if (!folder.create(inv_.outDir, name) || !part.create(inv_.outDir, name)) {
        failCannotWrite(out, ctx);
        return true;
    }
    // The pages one by one, each in its own kind of file, then the PDF from them.
    std::vector<PdfPage> pages;
    bool defective = false;
    for (int32_t page = 1; page <= out.pages; ++page) {
        progress_.page = page;
        PdfPage p{folder.path() + "/p" + std::to_string(page), {}};
        const int32_t result = s_.withPassword(
            [&] { return MbxGetImgFile(&device_.id, inv_.box, out.doc, page, p.file.c_str(), &p.info); });
        ++progress_.pagesDone;
        // cancelRequested is checked as well, because a signal may stand even though the library
        // call returned a plain result.
        if (result == MBX_CANCELLED || cancelRequested()) {
            fail(out, ctx + ": cancelled", Exit::cancelled, "cancelled", MBX_CANCELLED);
            return false;
        }
        // A decode failure is only accepted when the library left a page file to build from.
        if (result == MBX_E_DECODE && fileExists(p.file)) {
            defective = true; // completed with white lines: kept, under a name that says so
        } else if (result != MBX_OK) {
            fail(out, failureMessage(context(out.doc, page), result), exitFor(result), "failed", result);
            return true;
        }
        pages.push_back(std::move(p));
    }
    std::string error;
    if (!writePdf(pages, part.path(), error)) {
        fail(out, ctx + ": " + error, Exit::localFile, "failed", MBX_E_DISK);
        return true;
    }
    // finish treats the PDF as defective only when the written part is not empty, and then names
    // it with defectiveFileName.
    return finish(out, part, defective ? MBX_E_DECODE : MBX_OK, finalPath, 0, ctx);
}

bool Fetcher::fetchPage(DocResult& out, int32_t page)
{
    // The extension is known only when the library says what it wrote; the temporary name goes
    // without it.
    const std::string stem = pageFileName(address_, inv_.box, out.doc, page, "");
    const std::string ctx = context(out.doc, page);
    // Pages left by an earlier run are reused only when the caller asked for it and --force is
    // absent.
    if (keepEarlierPages_ && !inv_.force && keepEarlierPage(out, stem, page))
        return true;
    const std::span<const char* const> kinds = pageExtensions(inv_.format);
    // Only a format with a single extension knows the final name before the download, so only then
    // is an existing file refused up front. For jpeg and keep, a clash shows up at commit.
    const char* predicted = kinds.size() == 1 ? kinds.front() : nullptr;
    if (predicted != nullptr && refuseExisting(out, inv_.outDir + "/" + stem + predicted, ctx, 1))
        return true;
    PartFile part;
    // The final name is stem plus extension, so stem ends in the dot; the part name drops that
    // last character.
    if (!part.create(inv_.outDir, stem.substr(0, stem.size() - 1))) {
        failCannotWrite(out, ctx);
        return true;
    }
    progress_.page = page;
    current_ = &part;
    MbxImageInfo info{};
    const int32_t result = s_.withPassword(
        [&] { return MbxGetImgFile(&device_.id, inv_.box, out.doc, page, part.path().c_str(), &info); });
    current_ = nullptr;
    ++progress_.pagesDone;
    // The extension follows the format the library reports in info.ImgFormat. When it reports 0,
    // the predicted extension is used, or tif: bmp gives bmp, while jpeg, which has two kinds,
    // gives tif.
    const char* ext = info.ImgFormat != 0 ? extensionFor(info.ImgFormat) : (predicted ? predicted : "tif");
    return finish(out, part, result, inv_.outDir + "/" + stem + ext, page, ctx);
}

// Looks for a regular file under each extension the format allows, trying the plain name before
// the defective one. The first match is counted as done, with its size. A defective match marks
// the document defective unless a result is already set.
bool Fetcher::keepEarlierPage(DocResult& out, const std::string& stem, int32_t page)
{
    for (const char* ext : pageExtensions(inv_.format)) {
        const std::string name = inv_.outDir + "/" + stem + ext;
        for (const bool defective : {false, true}) {
            const std::string path = defective ? defectiveFileName(name) : name;
            struct stat st {
            };
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            ++progress_.pagesDone;
            bytesDone_ += st.st_size;
            out.files.push_back({path, page, st.st_size, defective});
            if (defective && out.result == MBX_OK) {
                out.result = MBX_E_DECODE;
                out.status = "defective";
            }
            if (!r_.json) {
                bar_.clear();
                std::printf("kept %s from an earlier run\n", path.c_str());
                std::fflush(stdout);
            }
            return true;
        }
    }
    return false;
}

bool Fetcher::finish(DocResult& out, PartFile& part, int32_t result, const std::string& finalPath,
                     int32_t page, const std::string& ctx)
{
    // The cancel test comes first, so even a complete part is discarded once a cancel stands.
    if (result == MBX_CANCELLED || cancelRequested()) {
        part.discard();
        fail(out, ctx + ": cancelled", Exit::cancelled, "cancelled", MBX_CANCELLED);
        return false;
    }
    // Undecodable page data that the library completed with white lines: the file is whole but
    // not what the scanner holds, so it keeps a name that says so.
    const bool defective = result == MBX_E_DECODE && part.size() > 0;
    if (result != MBX_OK && !defective) {
        part.discard();
        fail(out, failureMessage(ctx, result), exitFor(result), "failed", result);
        return true;
    }
    const std::string target = defective ? defectiveFileName(finalPath) : finalPath;
    const int64_t bytes = part.size();
    // commit gets the --force flag. Commit::exists is reported the same way as a file refused
    // before the download.
    switch (part.commit(target, inv_.force)) {
    case Commit::done:
        break;
    case Commit::exists:
        failExists(out, target, ctx);
        return true;
    case Commit::failed:
        fail(out, ctx + ": cannot complete " + target + ": " + std::strerror(errno), Exit::localFile,
             "failed", MBX_E_DISK);
        return true;
    }
    // bytesDone_ grows only after a successful commit, so the bar's count covers files under their
    // final names plus the current part.
    bytesDone_ += bytes;
    out.files.push_back({target, page, bytes, defective});
    if (defective) {
        bar_.clear();
        r_.warn(ctx + ": the page data was defective and completed with white lines; kept as " + target,
                Exit::defectiveKept);
        if (out.result == MBX_OK) {
            out.result = result;
            out.status = "defective";
        }
    }
    if (!r_.json) {
        bar_.clear();
        std::printf("wrote %s (%s)\n", target.c_str(), byteText(bytes).c_str());
        std::fflush(stdout);
    }
    return true;
}

} // namespace

// Fetches one listed document in its own Fetcher, with totals for that document alone. stop is set
// only by a cancel. defective means the document's result is MBX_E_DECODE with no failure
// recorded, as happens after white-line completion.
FetchOutcome fetchOne(Session& s, const Invocation& inv, Report& r, const MbxDeviceEntry& device,
                      const MbxDocEntry& entry, bool keepEarlierPages)
{
    FetchOutcome outcome;
    DocResult result;
    Fetcher fetcher(s, inv, r, device, keepEarlierPages);
    fetcher.setRun(1, entry.pages);
    outcome.stop = !fetcher.fetch(&entry, entry.docId, result);
    outcome.ok = !outcome.stop && result.result == MBX_OK;
    outcome.defective = !outcome.stop && !result.failed && result.result == MBX_E_DECODE;
    for (const WrittenFile& f : result.files)
        outcome.files.push_back(f.path);
    return outcome;
}

// Resolves the device, then sets each library option from libraryOptions before any document is
// fetched. The first rejected option ends this with false, and options set before it are not
// undone here.
bool prepareFetch(Session& s, const Invocation& inv, Report& r, const std::string& context,
                  MbxDeviceEntry& device)
{
    if (!s.findDevice(context, device))
        return false;
    for (const auto& [option, value] : libraryOptions(inv)) {
        const int32_t result = MbxSetOption(option, value);
        if (result != MBX_OK) {
            r.failResult(context + ": option " + std::to_string(option), result);
            return false;
        }
    }
    return true;
}

// Builds the list of documents to fetch. With --all it takes every listed entry in mailbox order.
// Otherwise it takes each requested number with its entry, or null when the mailbox lacks it, so a
// missing number still gets a result row from fetch.
void fetchDocs(Session& s, const Invocation& inv, Report& r)
{
    const std::string context = "fetch " + inv.device + " box " + std::to_string(inv.box);
    MbxDeviceEntry device{};
    if (!prepareFetch(s, inv, r, context, device))
        return;
    const std::optional<std::vector<MbxDocEntry>> docs = s.documents(device, context);
    if (!docs)
        return;
    const MbxDocEntry* entries = docs->data();
    const auto count = static_cast<int32_t>(docs->size());
    std::vector<const MbxDocEntry*> chosen;
    std::vector<int32_t> numbers;
    if (inv.all) {
        // The null test covers an empty list, whose data() may be null.
        for (int32_t i = 0; entries != nullptr && i < count; ++i) {
            chosen.push_back(&entries[i]);
            numbers.push_back(entries[i].docId);
        }
    } else {
        // Each number is looked up on its own, so a number given twice is fetched twice.
        for (int32_t doc : inv.docs) {
            const MbxDocEntry* found = nullptr;
            for (int32_t i = 0; entries != nullptr && i < count && found == nullptr; ++i)
                if (entries[i].docId == doc)
                    found = &entries[i];
            chosen.push_back(found);
            numbers.push_back(doc);
        }
    }
    int64_t pagesTotal = 0;
    // Missing documents add no pages to the total.
    for (const MbxDocEntry* e : chosen)
        pagesTotal += e != nullptr ? e->pages : 0;

    std::vector<DocResult> results;
    {
        // The Fetcher lives in its own block so that its destructor clears the bar and removes the
        // session hook before the results are written.
        Fetcher fetcher(s, inv, r, device);
        fetcher.setRun(static_cast<int32_t>(chosen.size()), pagesTotal);
        for (size_t i = 0; i < chosen.size(); ++i) {
            results.emplace_back();
            // Checked before each document. A signal between documents records the next one as
            // cancelled and ends the run, and later documents get no result row.
            if (cancelRequested()) {
                r.fail(context + ": cancelled", Exit::cancelled);
                results.back().doc = numbers[i];
                results.back().status = "cancelled";
                results.back().result = MBX_CANCELLED;
                break;
            }
            if (!fetcher.fetch(chosen[i], numbers[i], results.back()))
                break;
        }
    }
    // Text output was printed as each file was written, so only JSON needs the collected results.
    if (!r.json)
        return;
    r.doc.key("device").value(deviceAddress(device.id)).key("box").value(inv.box).key("results").beginArray();
    for (const DocResult& d : results) {
        r.doc.beginObject()
            .key("document")
            .value(d.doc)
            .key("pages")
            .value(d.pages)
            .key("status")
            .value(d.status)
            .key("result")
            .value(d.result)
            .key("files")
            .beginArray();
        for (const WrittenFile& f : d.files) {
            r.doc.beginObject().key("path").value(f.path);
            // page appears only for page files; whole-document TIFF and PDF files have page 0 and
            // leave it out.
            if (f.page > 0)
                r.doc.key("page").value(f.page);
            r.doc.key("bytes").value(f.bytes).key("defective").value(f.defective).endObject();
        }
        r.doc.endArray().endObject();
    }
    r.doc.endArray();
}

} // namespace boxtool
