// Host answers that other files of the layer need, with the PWL_ overrides applied.
#pragma once

#include <string>

namespace pf
{

// The value of an environment override, or nullopt-like empty string when unset or empty.
std::string envOverride(const char* name);
// The registry stand-in file in use (PWL_REGISTRY_FILE or the build-time path).
std::string registryFilePath();
// The root folder of the named-object namespaces (PWL_OBJECT_DIR or /dev/shm/paperwell).
std::string objectRootFolder();
// Copies text with its NUL into out when it fits; else last error 122 and 0.
int copyAnswer(const std::string& text, char* out, size_t size);

} // namespace pf
