// sandbox.h - a private install folder, per-user folders and named-object root for the viewer's
// tests, set up before the platform layer and the common library read their host answers.
#pragma once

#include <string>

namespace boxview::test
{

// Prepares the sandbox, exports its PWL_ overrides and runs the program again so that the
// platform layer reads them when it is loaded; returns in the program that runs inside.
void enterSandbox(char** argv);
// Removes the sandbox (called by the program that runs inside, at its end).
void removeSandbox();
std::string sandboxRoot();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

} // namespace boxview::test
