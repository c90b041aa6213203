// Test support: a private sandbox of folders and a child process that loads the library in it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "commonlib.h"
#include "platform/host.h"
#include "platform/messages.h"
#include "platform/objects.h"

namespace commonlib::test
{

// The library's exports and the few platform functions the tests drive, resolved by name.
struct Api {
#define COMMONLIB_TEST_EXPORTS(X)                                                                            \
    X(TevComGetInstallPath)                                                                                  \
    X(TevComGetFullPathFileName) X(TevComIsWritablePath) X(TevComBootLock) X(TevComBootUnlock)               \
        X(TevComGetOsVersion) X(TevComGetFileVersionInfo) X(TevComCompStrVersion) X(TevComGetTextFileLines)  \
            X(TevComGetApplicationDataPath) X(TevComGetMyDocumentsPath) X(                                   \
                TevComCopyIniFileForMbxLibToAppDataFolder) X(TevComCopyIniFileToAppDataFolder)               \
                X(TevComGetInstallModeOfSlmd) X(TevComGetReferenceFolder) X(TevComGetDefSecurityAttributes)  \
                    X(TevComSameUserBootLock) X(TevComSameUserBootUnlock) X(TevComPutNormalLog)              \
                        X(TevComReplaceLFOfString) X(TevComShowWarningForWFWExceptions)                      \
                            X(TevComPutAbnormalLog) X(TevComGetConfigPathWithInstDir) X(TevComGetLogOutDir)  \
                                X(TevComKeepExcludingOther) X(TevComAdmitAnother) X(TevComStrTrimRight)      \
                                    X(CreateCollaborationEvent) X(OpenCollaborationEvent)                    \
                                        X(CloseCollaborationEvent) X(CreateCollaborationProcessIdMap)        \
                                            X(GetCollaborationProcessId) X(CloseCollaborationProcessIdMap)   \
                                                X(CreateCollaborationSharingInfo)                            \
                                                    X(OpenCollaborationSharingInfo)                          \
                                                        X(CloseCollaborationSharingInfo)
#define COMMONLIB_TEST_PLATFORM(X)                                                                           \
    X(pfCreateWindow)                                                                                        \
    X(pfDestroyWindow) X(pfSetEvent) X(pfWaitForObject) X(pfCloseHandle) X(pfGetCurrentProcessId)
#define COMMONLIB_TEST_MEMBER(name) decltype(&::name) name = nullptr;
    COMMONLIB_TEST_EXPORTS(COMMONLIB_TEST_MEMBER)
    COMMONLIB_TEST_PLATFORM(COMMONLIB_TEST_MEMBER)
#undef COMMONLIB_TEST_MEMBER
};

// A private set of folders and host answers: install folder, registry stand-in, named-object
// namespace, per-user folders and the debug settings file.  Removed when the test ends.
class Sandbox
{
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::filesystem::path root;
    std::filesystem::path install;   // registered as InstallPath
    std::filesystem::path appData;   // PWL_APPDATA_DIR
    std::filesystem::path documents; // PWL_DOCUMENTS_DIR
    std::filesystem::path userData() const { return appData / "Quorvin/Paperwell"; }
    std::filesystem::path registryFile() const { return root / "registry.ini"; }
    std::filesystem::path debugIni() const { return root / "Debug.ini"; }

    // Environment of the children; tests change entries before starting them.
    std::map<std::string, std::string> env;

    // Rewrites the registry stand-in: install path (empty: no value) and extra lines.
    void writeRegistry(const std::string& installPath, const std::string& extra = "") const;
    // Copies the settings templates of the source tree into the install folder.
    void installTemplates() const;
};

void writeFile(const std::filesystem::path& path, const std::string& content);
std::string readFile(const std::filesystem::path& path);

// A child process that loads the library with the sandbox's environment and runs body.
// Parent and child talk in lines over two pipes; body's result is the exit code.
class Child
{
  public:
    using Body = std::function<int(const Api&, Child&)>;
    Child(const Sandbox& sandbox, Body body);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Child side.
    void say(const std::string& line);
    std::string hear(); // "" on end of input

    // Parent side.  expect* fail the test on a time-out (generous; never a measure of speed).
    std::string expectLine();
    bool nextLine(std::string& line); // false at the end of the child's output
    void tell(const std::string& line);
    int exitCode(); // waits for the end of the child; -1 when it did not end normally
    void kill();

  private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string pending_;
};

// Runs call in a child and returns its int result (any value, unlike an exit code).
int resultInChild(const Sandbox& sandbox, const std::function<int(const Api&)>& call);

// The lines of a text.
std::vector<std::string> splitLines(const std::string& text);

// Runs body in a child and returns its exit code after collecting every line it said.
int runInChild(const Sandbox& sandbox, const Child::Body& body, std::string* output = nullptr);

} // namespace commonlib::test
