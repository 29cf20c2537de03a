#pragma once

#include <QString>
#include <optional>

// What is on disk of LM Studio: the one answer to "is it installed" that
// the occasions' defaults, the Engines page, the wizard and the API share.
namespace LMStudioInstall {

// LM Studio's program as the user installed it: its AppImage (or a folder
// holding it) in ~/Applications or /opt, else `lm-studio` or `lmstudio` on
// PATH.
std::optional<QString> application();
// The program file to run: the AppImage itself, or the program inside a
// found folder; none while the found file may not be run.
std::optional<QString> program();
// Its command-line tool, which LM Studio lays down at its first start.
QString lmsPath();
// Installed means its program is there (application). The `lms` tool is not
// asked: LM Studio makes it when it first starts, and a start from Tessro
// does that first.
bool isInstalled();

} // namespace LMStudioInstall
