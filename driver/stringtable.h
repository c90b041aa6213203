// The driver's string table: the message and caption of every result code (Portuguese texts).
#pragma once

#include <cstdint>

namespace scandrv
{

// The text of string id, or null when the table has none.
const char* stringText(int id);

} // namespace scandrv
