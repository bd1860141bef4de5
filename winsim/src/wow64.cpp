// 64-bit Windows: the 32-bit registry view, SysWOW64 and the WOW64 test.
#include "copy_out.h"

using winsim::Current;

namespace winsim {

void Machine::MakeWindows64(bool programIs32Bit)
{
    windows64 = true;
    program32Bit = programIs32Bit;
    registry.Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node");
    registry.Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Wow6432Node");
    // Each view names its own program folder; the 64-bit view also names the 32-bit one.
    const std::string currentVersion = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const std::string currentVersion32 = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion";
    registry.SetString(currentVersion, "ProgramFilesDir (x86)", "C:\\Program Files (x86)");
    registry.SetString(currentVersion32, "ProgramFilesDir", "C:\\Program Files (x86)");
    registry.SetString(currentVersion32 + "\\Explorer\\Shell Folders", "Common Programs",
                       registry.GetString(currentVersion + "\\Explorer\\Shell Folders", "Common Programs"));
    registry.Create(currentVersion32 + "\\Uninstall");
    registry.Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Wow6432Node\\CLSID");
    // Keys that both views share: one key, seen from both (Windows 7 and later share
    // these classes keys; Wine links them into the 32-bit view, and App Paths too).
    for (const char* classes : {"AppID", "Protocols", "TypeLib"}) {
        registry.AddLink(std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Wow6432Node\\") + classes,
                         std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\") + classes);
    }
    registry.AddLink(currentVersion32 + "\\App Paths", currentVersion + "\\App Paths");
    files.AddDirectory(SystemWow64Directory());
    files.AddDirectory("C:\\Program Files (x86)")->shortName = "PROGRA~2";
}

REGSAM Machine::RegistryView(REGSAM access) const
{
    if (!windows64 || (access & KEY_WOW64_64KEY))
        return 0;
    if ((access & KEY_WOW64_32KEY) || program32Bit)
        return KEY_WOW64_32KEY;
    return 0;
}

}  // namespace winsim

UINT WINAPI GetSystemWow64DirectoryA(LPSTR buffer, UINT size)
{
    winsim::Machine& m = Current();
    // 32-bit Windows exports the call but has no such folder.
    if (!m.windows64) {
        m.lastError = ERROR_CALL_NOT_IMPLEMENTED;
        return 0;
    }
    return winsim::CopyOut(m.SystemWow64Directory(), buffer, size);
}

UINT WINAPI GetSystemWow64DirectoryW(WCHAR* buffer, UINT size)
{
    winsim::Machine& m = Current();
    if (!m.windows64) {
        m.lastError = ERROR_CALL_NOT_IMPLEMENTED;
        return 0;
    }
    return winsim::CopyOut(winsim::Utf8ToUtf16(m.SystemWow64Directory()), buffer, size);
}

BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64)
{
    winsim::Machine& m = Current();
    if (process != GetCurrentProcess() || !wow64) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    *wow64 = m.windows64 && m.program32Bit ? TRUE : FALSE;
    return TRUE;
}
