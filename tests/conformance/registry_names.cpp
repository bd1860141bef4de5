// Registry names outside the code page: what the A calls make of them, and the W
// calls that keep them as they are.
#include "probe.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace probe {
namespace {

// A name as the A call spells it (bytes escaped) or as the W call gives it (UTF-16 units).
std::string WideUnits(const WCHAR* name, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; i++) {
        char unit[8];
        snprintf(unit, sizeof unit, i ? " %04x" : "%04x", static_cast<unsigned>(name[i]));
        out += unit;
    }
    return out;
}

}  // namespace

// Names outside the code page, made with the W calls. The A calls hand them back
// through the code page (a best fit: Ω as O, ｈ as h; else the default character,
// 日本 as ??), and that spelling then names another key or value, or none; the W
// calls hand them back as they are, and find, read and delete them by it.
void NameCases()
{
    HKEY key = Create("Names");
    const WCHAR omega[] = {0x3A9, 'm', 'e', 'g', 'a', 0};
    const WCHAR nihon[] = {0x65E5, 0x672C, 0};
    const WCHAR fullwidth[] = {0xFF48, 0xFF54, 0xFF54, 0xFF50, 0xFF44, 0};
    const WCHAR* const names[] = {omega, nihon, fullwidth};
    DWORD one = 1;
    for (const WCHAR* name : names) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        HKEY sub = nullptr;
        if (RegCreateKeyExW(key, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &sub,
                            nullptr) == ERROR_SUCCESS)
            Close(sub);
    }
    std::string a, w;
    for (DWORD index = 0; index < 8; index++) {
        char narrow[64];
        DWORD size = sizeof narrow;
        if (RegEnumValueA(key, index, narrow, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        a += (index ? "," : "") + Escape(narrow, size);
    }
    for (DWORD index = 0; index < 8; index++) {
        WCHAR wide[64];
        DWORD size = 64;
        if (RegEnumValueW(key, index, wide, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        w += (index ? "," : "") + WideUnits(wide, size);
    }
    Line("names.enumvalue.a", "%s", a.c_str());
    Line("names.enumvalue.w", "%s", w.c_str());
    a.clear();
    w.clear();
    for (DWORD index = 0; index < 8; index++) {
        char narrow[64];
        DWORD size = sizeof narrow;
        if (RegEnumKeyExA(key, index, narrow, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        a += (index ? "," : "") + Escape(narrow, size);
    }
    for (DWORD index = 0; index < 8; index++) {
        WCHAR wide[64];
        DWORD size = 64;
        if (RegEnumKeyExW(key, index, wide, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        w += (index ? "," : "") + WideUnits(wide, size);
    }
    Line("names.enumkey.a", "%s", a.c_str());
    Line("names.enumkey.w", "%s", w.c_str());
    HKEY opened = nullptr;
    LSTATUS code = RegOpenKeyExA(key, "Omega", 0, KEY_READ, &opened);
    Line("names.open.a_spelling", "rc=%d", static_cast<int>(code));
    Close(code == ERROR_SUCCESS ? opened : nullptr);
    code = RegOpenKeyExW(key, omega, 0, KEY_READ, &opened);
    Line("names.open.w", "rc=%d", static_cast<int>(code));
    Close(code == ERROR_SUCCESS ? opened : nullptr);
    DWORD size = 0;
    Line("names.query.a_spelling", "rc=%d", static_cast<int>(RegQueryValueExA(key, "??", nullptr, nullptr, nullptr, &size)));
    code = RegQueryValueExW(key, nihon, nullptr, nullptr, nullptr, &size);
    Line("names.query.w", "rc=%d size=%u", static_cast<int>(code), static_cast<unsigned>(size));
    Line("names.delete.a_spelling", "rc=%d", static_cast<int>(RegDeleteValueA(key, "httpd")));
    Line("names.delete.w", "rc=%d", static_cast<int>(RegDeleteValueW(key, fullwidth)));
    Line("names.shdelete.a_spelling", "rc=%d", static_cast<int>(SHDeleteKeyA(key, "Omega")));
    code = SHDeleteKeyW(key, omega);
    Line("names.shdelete.w", "rc=%d then=%s", static_cast<int>(code), SubkeyList(key).c_str());
    // A list value in UTF-16: the A read gives the code page's spelling, the W read every character.
    const WCHAR list[] = {0x3A9, 'f', 0, 0x65E5, 0, 0};
    const WCHAR listName[] = {'l', 'i', 's', 't', 0};
    RegSetValueExW(key, listName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list), sizeof list);
    BYTE data[32];
    memset(data, kFill, sizeof data);
    size = sizeof data;
    code = RegQueryValueExA(key, "list", nullptr, nullptr, data, &size);
    Line("names.multi.a", "rc=%d size=%u data=%s", static_cast<int>(code), static_cast<unsigned>(size),
         Escape(data, size).c_str());
    memset(data, kFill, sizeof data);
    size = sizeof data;
    code = RegQueryValueExW(key, listName, nullptr, nullptr, data, &size);
    Line("names.multi.w", "rc=%d size=%u data=%s", static_cast<int>(code), static_cast<unsigned>(size),
         Escape(data, size).c_str());
    Close(key);
}

}  // namespace probe
