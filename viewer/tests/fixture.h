// fixture.h - what the viewer's core tests share: the common library bound by name as the viewer
// binds it (settings files copied into the per-user folder once), and a recorder of boxes.
#pragma once

#include "binding.h"
#include "reporter.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace boxview::test
{

// The bound common library of the sandbox; the per-user settings files exist.
inline const CommonApi& boundCommon()
{
    static CommonLibrary library;
    if (!library.loaded()) {
        EXPECT_EQ(library.bind(kCommonLibraryName), 0u);
        EXPECT_EQ(library.api().TevComCopyIniFileToAppDataFolder(), 0);
    }
    return library.api();
}

inline Settings sandboxSettings()
{
    return Settings(SettingsPlace::fromCommon(boundCommon()));
}

// Records the boxes the reporter shows.
class RecordingSink : public MessageSink
{
  public:
    enum class Box { Message, ErrorBox };
    struct Shown {
        Box box;
        Owner owner;
        std::string message;
        std::string caption;
    };
    void showMessage(Owner owner, const std::string& message, const std::string& caption) override
    {
        shown.push_back({Box::Message, owner, message, caption});
    }
    void showErrorBox(Owner owner, const std::string& message, const std::string& caption) override
    {
        shown.push_back({Box::ErrorBox, owner, message, caption});
    }
    std::vector<Shown> shown;
};

} // namespace boxview::test
