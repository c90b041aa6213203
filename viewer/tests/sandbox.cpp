// sandbox.cpp - the viewer tests' private folders: registry stand-in, install folder with the
// settings templates as an installation puts them there, per-user folders, named objects.
#include "sandbox.h"
#include "templates.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace boxview::test
{
namespace
{
// This variable is set only after the sandbox is complete, so finding it means the process is
// already running inside the sandbox.
constexpr const char* kRootVariable = "BOXVIEW_TEST_SANDBOX";

} // namespace

// Returns an empty string outside a sandbox, which makes removeSandbox do nothing.
std::string sandboxRoot()
{
    const char* root = std::getenv(kRootVariable);
    return root != nullptr ? root : "";
}

void enterSandbox(char** argv)
{
    // The re-executed run finds the variable already set and returns straight to main.
    if (std::getenv(kRootVariable) != nullptr)
        return;
    char pattern[] = "/tmp/boxview-test-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the new folder's path.
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    const fs::path root = pattern;
    for (const char* d : {"objects", "config", "install", "docs"})
        fs::create_directories(root / d);
    installSettingsTemplates(root / "install");
    writeFile((root / "registry.ini").string(),
              "[HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12]\nInstallPath=" +
                  (root / "install").string() + "\nSlmdInstalledMode=dword:0\n");
    setenv("PWL_REGISTRY_FILE", (root / "registry.ini").c_str(), 1);
    setenv("PWL_OBJECT_DIR", (root / "objects").c_str(), 1);
    setenv("PWL_APPDATA_DIR", (root / "config").c_str(), 1);
    setenv("PWL_DOCUMENTS_DIR", (root / "docs").c_str(), 1);
    setenv("PWL_USER_NAME", "tester", 1);
    setenv("PWL_OS_VERSION", "2.5.2", 1);
    setenv(kRootVariable, root.c_str(), 1);
    // Starts this same binary again with the same arguments so the exported variables are present
    // from process start. execv returns only on failure, hence exit 127.
    execv("/proc/self/exe", argv);
    std::exit(127);
}

void removeSandbox()
{
    // The error_code overload keeps a failed removal from throwing at the end of the run.
    std::error_code ignored;
    if (!sandboxRoot().empty())
        fs::remove_all(sandboxRoot(), ignored);
}

std::string readFile(const std::string& path)
{
    // Binary mode keeps bytes such as CRLF unchanged. A missing file yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    // Parent folders are created first. trunc replaces any earlier content.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace boxview::test
