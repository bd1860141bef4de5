// Whole files read and written with the W calls on "\\?\" paths: the undo bundle
// and its restore handle names of any script and any length as they stand.
#pragma once

#include <string>

#include "platform/handles.h"
#include "platform/names.h"
#include "platform/win32.h"

// The file's bytes, read while others may hold it open for reading, writing or
// deletion; the Win32 code of a failure.
DWORD ReadFileBytes(const NameText& path, std::string* bytes);
// A new file holding bytes; never one written over. A file cut short (a full volume)
// is deleted again. The Win32 code of a failure.
DWORD WriteNewFile(const NameText& path, const std::string& bytes);

// A new file that grows by whole writes while it stays open (the bundle's journal and
// manifest): each write is handed to the system at once, so a run that dies loses none.
class AppendFile {
public:
    DWORD Create(const NameText& path);
    // The Win32 code of a write that failed or was cut short.
    DWORD Append(const std::string& bytes);
    bool IsOpen() const { return file_.Valid(); }
    void Close() { file_.Close(); }

private:
    KernelHandle file_;
};
