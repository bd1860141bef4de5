// Libraries loaded at run time. They are always named by their full path in
// the system directory: a file of the same name planted beside the program, or
// in the current directory, would otherwise be loaded and run as administrator.
#pragma once

#include "platform/handles.h"
#include "platform/win32.h"

// LoadLibraryA of the named DLL in the system directory; null on failure, with
// the last error set.
HMODULE LoadSystemLibrary(const char* dllName);

// An entry point typed from its declaration, e.g.
// GetEntryPoint<decltype(&EnumProcesses)>(psapi, "EnumProcesses"); null when missing.
template <typename Function>
Function GetEntryPoint(HMODULE module, const char* name)
{
    // Through void (*)(), the one function type that converts to any other without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A library loaded with LoadSystemLibrary, freed on every way out.
class SystemLibrary : public Library {
public:
    explicit SystemLibrary(const char* dllName) : Library(LoadSystemLibrary(dllName)) {}

    template <typename Function>
    Function EntryPoint(const char* name) const
    {
        return Valid() ? GetEntryPoint<Function>(Get(), name) : nullptr;
    }
};
