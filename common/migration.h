// Carrying a user's settings values from the backup of a settings file into its new copy.
#pragma once

namespace commonlib
{

// Backup of settings file index (0 or 4): the template's name in the per-user data folder.
// Result: 0 or a negative result code; migrated tells whether a backup was carried over.
int migrateFromBackup(int index, bool& migrated);

// True for the settings files whose user values survive a template upgrade.
bool hasMigrationList(int index);

} // namespace commonlib
