// Libraries loaded at run time, the version, handles
// and local memory.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "winsim/machine.h"

using winsim::Current;

namespace {

// One exported entry point: the name GetProcAddress must match exactly, and the simulated function
// it returns.
struct Export {
    const char* name;
    FARPROC address;
};

// Lets a single FARPROC field in the table hold functions of any signature.
template <typename F>
FARPROC Entry(F* function)
{
    // Through void (*)(), the one function type that converts to any other without a warning.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The entry points each simulated DLL exports to GetProcAddress. A domain adds
// its rows to its own DLL's list.
const std::map<std::string, std::vector<Export>, winsim::CaseLess>& Modules()
{
    // Built once, on first use. CaseLess keys let "kernel32.dll" find KERNEL32.DLL, while the
    // entry names inside each list are compared case-sensitively by GetProcAddress.
    static const std::map<std::string, std::vector<Export>, winsim::CaseLess> modules = {
        {"KERNEL32.DLL",
         {
             {"GetVersionExA", Entry(&GetVersionExA)},
             {"GetLongPathNameA", Entry(&GetLongPathNameA)},
             {"GetLongPathNameW", Entry(&GetLongPathNameW)},
             {"CreateToolhelp32Snapshot", Entry(&CreateToolhelp32Snapshot)},
             {"Process32First", Entry(&Process32First)},
             {"Process32Next", Entry(&Process32Next)},
             {"IsWow64Process", Entry(&IsWow64Process)},
             {"GetSystemWow64DirectoryA", Entry(&GetSystemWow64DirectoryA)},
             {"GetSystemWow64DirectoryW", Entry(&GetSystemWow64DirectoryW)},
         }},
        {"NTDLL.DLL",
         {
             {"NtQueryObject", Entry(&NtQueryObject)},
             {"NtDeleteKey", Entry(&NtDeleteKey)},
         }},
        {"ADVAPI32.DLL",
         {
             {"RegDeleteKeyExA", Entry(&RegDeleteKeyExA)},
             {"RegDeleteKeyExW", Entry(&RegDeleteKeyExW)},
         }},
        {"PSAPI.DLL",
         {
             {"EnumProcesses", Entry(&EnumProcesses)},
             {"EnumProcessModules", Entry(&EnumProcessModules)},
             {"GetModuleBaseNameA", Entry(&GetModuleBaseNameA)},
             {"GetModuleBaseNameW", Entry(&GetModuleBaseNameW)},
         }},
        {"VDMDBG.DLL",
         {
             {"VDMEnumTaskWOWEx", Entry(&VDMEnumTaskWOWEx)},
         }},
        {"SETUPAPI.DLL",
         {
             {"SetupDiGetClassDevsA", Entry(&SetupDiGetClassDevsA)},
             {"SetupDiEnumDeviceInfo", Entry(&SetupDiEnumDeviceInfo)},
             {"SetupDiGetDeviceRegistryPropertyA", Entry(&SetupDiGetDeviceRegistryPropertyA)},
             {"SetupDiGetDeviceInfoListDetailA", Entry(&SetupDiGetDeviceInfoListDetailA)},
             {"SetupDiSetClassInstallParamsA", Entry(&SetupDiSetClassInstallParamsA)},
             {"SetupDiCallClassInstaller", Entry(&SetupDiCallClassInstaller)},
             {"SetupDiGetDeviceInstallParamsA", Entry(&SetupDiGetDeviceInstallParamsA)},
             {"SetupDiDestroyDeviceInfoList", Entry(&SetupDiDestroyDeviceInfoList)},
             {"CM_Get_Device_ID_ExA", Entry(&CM_Get_Device_ID_ExA)},
         }},
    };
    return modules;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The block is zero-filled, and a zero size still gets one byte. Every block is recorded so that
// LocalFree can tell its own blocks from other pointers.
void* winsim::Machine::LocalAllocate(size_t size)
{
    void* block = calloc(1, size ? size : 1);
    localMemory.insert(block);
    return block;
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info)
{
    winsim::Machine& m = Current();
    // The size field must equal sizeof(OSVERSIONINFOA) exactly, so a larger, extended structure is
    // refused as well.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        m.lastError = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("GetVersionExA", "")) {
        m.lastError = fault;
        return FALSE;
    }
    info->dwMajorVersion = m.majorVersion;
    info->dwMinorVersion = m.minorVersion;
    info->dwBuildNumber = m.buildNumber;
    info->dwPlatformId = m.platformId;
    // No service pack text is reported.
    info->szCSDVersion[0] = '\0';
    return TRUE;
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName)
{
    winsim::Machine& m = Current();
    if (!fileName || !*fileName) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    std::string path = fileName;
    // Every requested name is recorded, including ones that go on to fail.
    m.loadedLibraries.push_back(path);
    std::string name = BaseName(path);
    // A name without an extension means a DLL.
    if (name.find('.') == std::string::npos)
        name += ".DLL";
    // A library named with its directory loads only from the system directory,
    // where the simulated system DLLs live.
    size_t slash = path.find_last_of("\\/");
    // The directory part is compared with SystemDirectory() ignoring case. A bare name counts as
    // being in the system directory.
    bool inSystemDirectory =
        slash == std::string::npos || winsim::Upper(path.substr(0, slash)) == winsim::Upper(m.SystemDirectory());
    auto module = Modules().find(name);
    // A module missing from the table, outside the system directory, or listed in missingModules
    // fails before faults are consulted. A fault on LoadLibraryA therefore only hits loads that
    // would otherwise succeed.
    if (module == Modules().end() || !inSystemDirectory || m.missingModules.count(name)) {
        m.lastError = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    if (DWORD fault = m.TakeFault("LoadLibraryA", path)) {
        m.lastError = fault;
        return nullptr;
    }
    // Each success adds a new handle, with no reference count. The handle carries the table's own
    // spelling of the name, which ModuleFileName and GetProcAddress later use.
    winsim::Handle handle(winsim::Handle::Module);
    handle.name = module->first;
    return reinterpret_cast<HMODULE>(m.AddHandle(std::move(handle)));
}

namespace {

// The unused Char argument picks the overload: char gives ANSI text, WCHAR gives UTF-16.
std::string Out(const std::string& text, char)
{
    return winsim::Utf8ToAnsi(text);
}

std::u16string Out(const std::string& text, WCHAR)
{
    return winsim::Utf8ToUtf16(text);
}

// A null module means the program itself (modulePath); any other value must be a Module handle.
template <typename Char>
DWORD ModuleFileName(const char* call, HMODULE module, Char* buffer, DWORD size)
{
    winsim::Machine& m = Current();
    std::string path = m.modulePath;
    if (module) {
        winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(module));
        if (!handle || handle->kind != winsim::Handle::Module) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // The simulated system libraries lie in the system directory, under their table names.
        path = m.SystemDirectory() + "\\" + handle->name;
    }
    // The fault argument is the resolved path, so a fault can target one module by its name.
    if (DWORD fault = m.TakeFault(call, path)) {
        SetLastError(fault);
        return 0;
    }
    auto text = Out(path, Char());
    // Major version 6 and above on the NT platform means Vista or later.
    bool vista = m.platformId == VER_PLATFORM_WIN32_NT && m.majorVersion >= 6;
    // Success needs room for the NUL: "C:\a.exe" (8 characters) fits in a size of 9, and the call
    // returns 8.
    if (text.size() < size) {
        std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
        if (vista)
            SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(text.size());
    }
    // Too small: from Vista on the name is cut to leave room for a NUL and the call says
    // so; before, the buffer is filled without a NUL and the last error stays as it was.
    if (vista) {
        if (size) {
            // With a size of 8, that name comes back as "C:\a.ex" plus a NUL and the call still
            // returns 8. With a size of 0 nothing is written.
            std::copy(text.c_str(), text.c_str() + size - 1, buffer);
            buffer[size - 1] = 0;
        }
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else {
        // With a size of 8, all eight characters are copied with no terminator, and the call
        // returns 8.
        std::copy(text.c_str(), text.c_str() + size, buffer);
    }
    return size;
}

}  // namespace

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    return ModuleFileName("GetModuleFileNameA", module, buffer, size);
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, WCHAR* buffer, DWORD size)
{
    return ModuleFileName("GetModuleFileNameW", module, buffer, size);
}

// missingEntryPoints hides single entries. Its keys use the table's module spelling, for example
// KERNEL32.DLL!GetVersionExA.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(module));
    if (!handle || handle->kind != winsim::Handle::Module) {
        m.lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // The fault argument is the entry name, so a fault can target one lookup.
    if (DWORD fault = m.TakeFault("GetProcAddress", procName ? procName : "")) {
        m.lastError = fault;
        return nullptr;
    }
    // Entry points are looked up by their exact, case-sensitive names.
    if (procName && !m.missingEntryPoints.count(handle->name + "!" + procName)) {
        // Module handles made by LoadLibraryA carry a table key, which lets at() find the list.
        for (const Export& e : Modules().at(handle->name)) {
            if (strcmp(e.name, procName) == 0)
                return e.address;
        }
    }
    // A null name, a hidden entry point and a name with no exact match all end here.
    m.lastError = ERROR_PROC_NOT_FOUND;
    return nullptr;
}

// Only Module handles are accepted, and the value is removed at once.
BOOL WINAPI FreeLibrary(HMODULE module)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(module));
    if (!handle || handle->kind != winsim::Handle::Module) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    m.CloseHandleValue(reinterpret_cast<uintptr_t>(module));
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE object)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(object));
    // Kernel objects only: keys, searches, modules and service handles have closers of their own.
    if (!handle || (handle->kind != winsim::Handle::Token && handle->kind != winsim::Handle::Process &&
                    handle->kind != winsim::Handle::Snapshot && handle->kind != winsim::Handle::Thread &&
                    handle->kind != winsim::Handle::Event && handle->kind != winsim::Handle::File &&
                    handle->kind != winsim::Handle::Mutex)) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // A file open for writing is the program's own no longer.
    if (handle->kind == winsim::Handle::File && (handle->access & GENERIC_WRITE)) {
        if (winsim::FileNode* node = m.files.Find(handle->file)) {
            // Only write handles count, and the count stops at zero, so an extra close leaves it
            // at zero.
            if (node->openByProgram > 0)
                node->openByProgram--;
        }
    }
    m.CloseHandleValue(reinterpret_cast<uintptr_t>(object));
    return TRUE;
}

// A null pointer returns null with no error. An unknown pointer is returned unchanged with
// ERROR_INVALID_HANDLE. Success returns null.
HLOCAL WINAPI LocalFree(HLOCAL memory)
{
    winsim::Machine& m = Current();
    if (!memory)
        return nullptr;
    // The pointer is erased first, so a second LocalFree of the same block takes the error path
    // instead of reaching free again.
    if (!m.localMemory.erase(memory)) {
        m.lastError = ERROR_INVALID_HANDLE;
        return memory;
    }
    free(memory);
    return nullptr;
}
