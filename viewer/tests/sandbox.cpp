// sandbox.cpp - the viewer tests' private folders: registry stand-in, install folder with the
// settings templates as an installation puts them there, per-user folders, named objects.
#include "sandbox.h"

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
constexpr const char* kRootVariable = "BOXVIEW_TEST_SANDBOX";

// Template and the install folder's own copy, as the installation lays them out.
constexpr const char* kTemplates[][2] = {
    {"QVNDLG12.IN_", "QVNDLG12.ini"}, {"QVN1CP12.IN_", "QVN1CP12.ini"}, {"QVN2CP12.IN_", "QVN2CP12.ini"},
    {"QvnHInfo.tx_", "QvnHInfo.txt"}, {"QVNUTL12.IN_", "QVNUTL12.ini"}, {"QVNDEV12.IN_", "QVNDEV12.ini"},
};
} // namespace

std::string sandboxRoot()
{
    const char* root = std::getenv(kRootVariable);
    return root != nullptr ? root : "";
}

void enterSandbox(char** argv)
{
    if (std::getenv(kRootVariable) != nullptr)
        return;
    char pattern[] = "/tmp/boxview-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    const fs::path root = pattern;
    for (const char* d : {"objects", "config", "install", "docs"})
        fs::create_directories(root / d);
    for (const auto& t : kTemplates) {
        fs::copy_file(fs::path(BOXVIEW_TEMPLATE_DIR) / t[0], root / "install" / t[0]);
        fs::copy_file(fs::path(BOXVIEW_TEMPLATE_DIR) / t[0], root / "install" / t[1]);
    }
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
    execv("/proc/self/exe", argv);
    std::exit(127);
}

void removeSandbox()
{
    std::error_code ignored;
    if (!sandboxRoot().empty())
        fs::remove_all(sandboxRoot(), ignored);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace boxview::test
