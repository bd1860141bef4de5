#pragma once

// Takes the suite's MOF files out of the WMI service's autorecover list.
// 1 when the list was read and written back, 0 when a read or the write failed.
int RemoveAutorecoverEntries();
