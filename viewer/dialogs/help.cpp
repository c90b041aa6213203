// help.cpp - the help file and the desktop's URL handler.
#include "help.h"

#include "settings.h"

#include <QDesktopServices>

namespace boxview
{
namespace
{
// Shared by openUrl and setUrlOpener, and empty until a test sets it.
std::function<bool(const QUrl&)>& urlOpener()
{
    static std::function<bool(const QUrl&)> opener;
    return opener;
}
} // namespace

bool openUrl(const QUrl& url)
{
    if (urlOpener())
        return urlOpener()(url);
    return QDesktopServices::openUrl(url);
}

void setUrlOpener(std::function<bool(const QUrl&)> opener)
{
    urlOpener() = std::move(opener);
}

// Context 20005 makes the help file's URL end in #20005; an empty Path setting opens nothing, and
// the opener's result is not checked.
void showHelp(const Settings& settings, int context)
{
    const std::string path = settings.text(Key::HelpFilePath);
    if (path.empty())
        return;
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    url.setFragment(QString::number(context));
    openUrl(url);
}

} // namespace boxview
