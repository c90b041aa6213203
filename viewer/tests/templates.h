// templates.h - the installation folder of a test sandbox: the settings templates under their own
// names and once more under the settings files' names, as an installation has them.
#pragma once

#include <filesystem>

namespace boxview::test
{

inline void installSettingsTemplates(const std::filesystem::path& install)
{
    namespace fs = std::filesystem;
    const char* templates[][2] = {{"QVNDLG12.IN_", "QVNDLG12.ini"}, {"QVN1CP12.IN_", "QVN1CP12.ini"},
                                  {"QVN2CP12.IN_", "QVN2CP12.ini"}, {"QvnHInfo.tx_", "QvnHInfo.txt"},
                                  {"QVNUTL12.IN_", "QVNUTL12.ini"}, {"QVNDEV12.IN_", "QVNDEV12.ini"}};
    for (const auto& t : templates)
        for (const char* name : t)
            fs::copy_file(fs::path(BOXVIEW_TEMPLATE_DIR) / t[0], install / name,
                          fs::copy_options::skip_existing);
}

} // namespace boxview::test
