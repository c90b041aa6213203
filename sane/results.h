// Mbx results as SANE statuses, and the one-line messages the backend prints for them.
#pragma once

#include <sane/sane.h>

#include <cstdint>
#include <string>

namespace paperwell
{

SANE_Status statusFor(int32_t mbxResult);
const char* resultText(int32_t mbxResult);
// "CONTEXT: TEXT (Mbx result N)".
std::string failureMessage(const std::string& context, int32_t mbxResult);
// Prints "[paperwell] MESSAGE" on standard error: the backend's only way to say why a call failed.
// Never given a password.
void report(const std::string& message);

} // namespace paperwell
