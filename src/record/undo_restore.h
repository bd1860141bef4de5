// -u dir: puts back what an undo bundle's journal records, newest change first, by
// the W calls on "\\?\" paths, so that every name and length comes back exactly.
// restore.cmd runs it from the copy of the program the bundle carries.
#pragma once

// 0 when everything the journal records is back (or was never taken); 1 when
// something stayed out: something newer stands in its place, or it failed.
int RestoreUndoBundle(const char* directory);
