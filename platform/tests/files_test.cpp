// File operations with Windows results: copy, move, delete, folders and temporary files.
#include "fixture.hpp"

#include "platform/error.h"
#include "platform/files.h"

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace pftest
{
namespace
{

class FilesTest : public PlatformTest
{
};

// With a last argument of 1 pfCopyFile refuses an existing target and leaves it as it was; with 0
// it overwrites. A new copy keeps the source's permission bits, here 0604.
TEST_F(FilesTest, CopyReplacesOrRefusesAndKeepsMode)
{
    writeFile(path("a"), "content a");
    ::chmod(path("a").c_str(), 0604);
    writeFile(path("b"), "old b");
    // b already exists, so the refusing form fails with PF_ERROR_FILE_EXISTS and b keeps "old b".
    EXPECT_EQ(pfCopyFile(path("a").c_str(), path("b").c_str(), 1), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_FILE_EXISTS));
    EXPECT_EQ(readFile(path("b")), "old b");
    ASSERT_EQ(pfCopyFile(path("a").c_str(), path("b").c_str(), 0), 1);
    EXPECT_EQ(readFile(path("b")), "content a");
    ASSERT_EQ(pfCopyFile(path("a").c_str(), path("c").c_str(), 1), 1);
    struct stat st {
    };
    ::stat(path("c").c_str(), &st);
    // The mask keeps the permission bits and drops the file-type bits that stat also reports.
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(pfCopyFile(path("missing").c_str(), path("d").c_str(), 0), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_FILE_NOT_FOUND));
    // A missing folder in the target gives PATH_NOT_FOUND, while a missing source file gives
    // FILE_NOT_FOUND.
    EXPECT_EQ(pfCopyFile(path("a").c_str(), path("nofolder/d").c_str(), 0), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_PATH_NOT_FOUND));
    // Nothing but the three files: no temporary name is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 3);
}

// Each failing call sets a distinct last error.
TEST_F(FilesTest, MoveDeleteAndFoldersReportWindowsErrors)
{
    writeFile(path("a"), "a");
    writeFile(path("b"), "b");
    // Unlike a refused copy, a move onto an existing file reports ALREADY_EXISTS, not FILE_EXISTS.
    EXPECT_EQ(pfMoveFile(path("a").c_str(), path("b").c_str()), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_ALREADY_EXISTS));
    ASSERT_EQ(pfMoveFile(path("a").c_str(), path("c").c_str()), 1);
    EXPECT_EQ(pfFileKind(path("a").c_str()), PF_FILE_MISSING);
    EXPECT_EQ(pfFileKind(path("c").c_str()), PF_FILE_REGULAR);

    ASSERT_EQ(pfCreateDirectory(path("d").c_str()), 1);
    EXPECT_EQ(pfFileKind(path("d").c_str()), PF_FILE_DIRECTORY);
    // Creating a folder that exists gives ALREADY_EXISTS; one whose parent is missing gives
    // PATH_NOT_FOUND.
    EXPECT_EQ(pfCreateDirectory(path("d").c_str()), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_ALREADY_EXISTS));
    EXPECT_EQ(pfCreateDirectory(path("x/y").c_str()), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_PATH_NOT_FOUND));
    writeFile(path("d/inside"), "");
    // A folder that still holds a file cannot be removed.
    EXPECT_EQ(pfRemoveDirectory(path("d").c_str()), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_DIR_NOT_EMPTY));
    // pfDeleteFile on a folder fails with ACCESS_DENIED.
    EXPECT_EQ(pfDeleteFile(path("d").c_str()), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_ACCESS_DENIED));
    ASSERT_EQ(pfDeleteFile(path("d/inside").c_str()), 1);
    ASSERT_EQ(pfRemoveDirectory(path("d").c_str()), 1);
    // Once the file is gone, deleting it again reports FILE_NOT_FOUND.
    EXPECT_EQ(pfDeleteFile(path("d/inside").c_str()), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_FILE_NOT_FOUND));
}

// Only the first three characters of the prefix are used ("QvnLog" gives "Qvn"), followed by at
// most four characters and ".tmp", so a name is at most 3 + 4 + 4 = 11 characters.
TEST_F(FilesTest, TempFilesAreNewAndNamedByTheRule)
{
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        char out[4096];
        ASSERT_EQ(pfCreateTempFile(folder().c_str(), "QvnLog", out, sizeof out), 1);
        std::string name = std::filesystem::path(out).filename();
        EXPECT_EQ(name.substr(0, 3), "Qvn");
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        EXPECT_LE(name.size(), 3u + 4 + 4);
        EXPECT_EQ(pfFileKind(out), PF_FILE_REGULAR);
        names.insert(name);
    }
    // Five calls must give five different names, each a new regular file.
    EXPECT_EQ(names.size(), 5u);
    char small[8];
    // An 8-byte buffer cannot hold the full path, so the call fails with INSUFFICIENT_BUFFER.
    EXPECT_EQ(pfCreateTempFile(folder().c_str(), "abc", small, sizeof small), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_INSUFFICIENT_BUFFER));
    char out[4096];
    // A folder that does not exist makes the call fail; the last error is not checked.
    EXPECT_EQ(pfCreateTempFile(path("missing").c_str(), "abc", out, sizeof out), 0);
}

} // namespace
} // namespace pftest
