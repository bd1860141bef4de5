// The names the file steps work from: where the suite's directories are
// recorded, what they are called, and the files it leaves behind.
#pragma once

#include <cstddef>

#include "platform/system_folder_tables.h"

extern const char* const kShellFoldersKey;
extern const char* const kCommonProgramsValue;
extern const char* const kCurrentVersionKey;
extern const char* const kProgramFilesValue;
extern const char* const kProgramFilesX86Value;  // 64-bit Windows: the 32-bit program folder

extern const char* const kXqsKey;
extern const char* const kXqsVersionValue;
extern const char* const kXqsPathValue;
extern const char* const kXqsDefaultFormat;
extern const char* const kPellitonKey;
extern const char* const kPellitonRootValue;
extern const char* const kPellitonDefaultFormat;

extern const char* const kLogsDirectoryFormat;       // with the system drive
extern const char* const kDeskreachDirectoryFormat;  // with the ProgramFilesDir path
extern const char* const kStartMenuFolderFormats[];  // with the Common Programs folder
extern const size_t kStartMenuFolderCount;

// Folders that an install path read from the registry may never be, nor hold.
extern const SystemFolderValue kSystemFolderValues[];
extern const size_t kSystemFolderValueCount;

extern const char* const kRbxServiceKey;
extern const char* const kRbxSharedFileFormat;

struct LeftoverFile {
    const char* format;  // one %s
    bool onSystemDrive;  // filled with the system drive instead of the Windows directory
};
extern const LeftoverFile kLeftoverFiles[];
// How entries in the system folder and its drivers folder begin; the part after
// kSystem32Format also names a file in the 32-bit system folder of 64-bit Windows.
extern const char* const kSystem32Format;
extern const char* const kDriversFormat;
extern const size_t kLeftoverFileCount;
