// Deletion of files and directory trees, with deletion at the next restart for files
// in use. Paths are kept as Windows stores them, of any length: every call is made
// on the "\\?\" form, and every name listed is used exactly as the listing gives it.
#pragma once

#include "platform/names.h"

// 0 deleted or nothing there, 1 registered for deletion at restart, -1 neither.
int DeleteFileOrSchedule(const NameText& path);
// Deletes everything below directory, not directory itself; 0, or -1 when it could not be listed to its end.
int RecursiveDelete(const NameText& directory);
// Deletes directory with everything below it; 0 or -1.
int RemoveDirectoryTree(const NameText& directory);
