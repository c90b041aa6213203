// The exported functions of the local document store: a thin layer from the driver's paths and
// last result to the store module.
#include <cstring>

#include "driver.h"
#include "store.h"

using namespace scandrv;

namespace
{

// Copies a name into a caller's buffer of SCN_MAX_PATH characters; the length written.
int32_t copyOut(const std::string& name, char* out)
{
    if (out == nullptr)
        return 0;
    const size_t n = std::min(name.size(), size_t{SCN_MAX_PATH - 1});
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
    return static_cast<int32_t>(n);
}

} // namespace

extern "C" {

int32_t ScnSetDiskPath(const char* path)
{
    Driver& d = driver();
    int32_t r = store::validateAndCreatePath(path, d.diskPath);
    // Documents whose retrieval was cut off by the end of a process are removed before anything
    // reads the store.
    if (d.diskPath[0] != '\0')
        store::cleanInterrupted(d.diskPath);
    return r;
}

int32_t ScnSetTiffFilePath(const char* path)
{
    return store::validateAndCreatePath(path, driver().tiffPath);
}

int32_t ScnDiskDeleteDoc(ScnRequest* request, int32_t wholeDocument)
{
    if (request == nullptr)
        return SCN_E_OTHER;
    return store::deleteDocument(driver().diskPath, *request, wholeDocument == 1, driver().lastResult);
}

int32_t ScnDiskGetFileName(ScnRequest* request, char* out, int32_t form)
{
    if (request == nullptr || out == nullptr)
        return 0;
    if (form == 0) {
        ScnRequest copy = *request;
        store::buildFileNameBase(copy);
        copyOut(copy.doc.szFileNameBase, out);
    } else {
        copyOut(store::displayName(*request), out);
    }
    return 0;
}

int32_t ScnGetBoxFileName(ScnRequest* request, char* out)
{
    if (request == nullptr)
        return 0;
    return copyOut(store::boxFileName(driver().diskPath, *request), out);
}

int32_t ScnGetDocFileName(ScnRequest* request, char* out)
{
    if (request == nullptr)
        return 0;
    ScnRequest copy = *request;
    if (copy.doc.szFileNameBase[0] == '\0')
        store::buildFileNameBase(copy);
    return copyOut(store::pageFileName(driver().diskPath, copy, store::pageNumberOf(copy)), out);
}

int32_t ScnDiskBackupDoc(ScnRequest* request)
{
    if (request == nullptr)
        return SCN_E_OTHER;
    Driver& d = driver();
    const int32_t last = d.lastResult;
    int32_t r = store::backupDocument(d.diskPath, d.errorFolder, *request);
    d.lastResult = last;
    return r;
}

const char* ScnSetErrorFolderPath(const char* path)
{
    Driver& d = driver();
    if (path != nullptr) {
        std::strncpy(d.errorFolder, path, SCN_MAX_PATH - 1);
        d.errorFolder[SCN_MAX_PATH - 1] = '\0';
    }
    return d.errorFolder;
}

const char* ScnGetErrorFolderPath(void)
{
    return driver().errorFolder;
}

} // extern "C"
