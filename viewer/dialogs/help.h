// help.h - the Help buttons: open the help file named in the settings at a context.
#pragma once

#include <QUrl>

#include <functional>

namespace boxview
{

class Settings;

// Opens the help file of [IniFile] Path with "#<context>" as fragment; nothing when no help file
// is configured.
void showHelp(const Settings& settings, int context);

// Opens a URL with the desktop's default handler (help files, the version dialog's website).
// Tests replace the opener; an empty function restores the desktop's.
bool openUrl(const QUrl& url);
void setUrlOpener(std::function<bool(const QUrl&)> opener);

} // namespace boxview
