// reglink.exe <key> <target>
// reglink.exe --query <key>
//
// Test helper: makes HKLM\<key> a registry link to <target>, an NT path such as
// \REGISTRY\MACHINE\SOFTWARE\OtherVendor\Product, which neither regedit nor reg.exe
// can do. The key must not exist yet; its parent must. The target is stored in the
// REG_LINK value SymbolicLinkValue without a terminating NUL, as the system keeps it.
//
// --query opens HKLM\<key> as itself (REG_OPTION_OPEN_LINK) and prints one line:
// "absent", "key" for a key that is no link, or "link <target> (<n> bytes)", n being
// the size of SymbolicLinkValue, so that a NUL stored with the target shows. A plain
// key that only holds a REG_LINK SymbolicLinkValue is no link: opened without the
// option, it is still itself, where a link leads elsewhere. Both forms end with 0, or
// with 1 and a message on stderr when a call fails.
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <wchar.h>

static const wchar_t kLinkValue[] = L"SymbolicLinkValue";

static int Fail(const char* what, const wchar_t* key, LONG code)
{
    fprintf(stderr, "reglink: %s HKLM\\%ls failed with %ld\n", what, key, code);
    return 1;
}

static int Create(const wchar_t* key, const wchar_t* target)
{
    HKEY link;
    DWORD disposition = 0;
    LONG code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, NULL, REG_OPTION_CREATE_LINK,
                                KEY_ALL_ACCESS | KEY_CREATE_LINK, NULL, &link, &disposition);
    if (code != ERROR_SUCCESS)
        return Fail("creating the link", key, code);
    if (disposition != REG_CREATED_NEW_KEY) {
        // An existing key opened here would have been followed, not made a link.
        RegCloseKey(link);
        fprintf(stderr, "reglink: HKLM\\%ls exists already\n", key);
        return 1;
    }
    DWORD size = static_cast<DWORD>(wcslen(target) * sizeof(wchar_t));
    code = RegSetValueExW(link, kLinkValue, 0, REG_LINK, reinterpret_cast<const BYTE*>(target), size);
    RegCloseKey(link);
    if (code != ERROR_SUCCESS)
        return Fail("setting SymbolicLinkValue of", key, code);
    return 0;
}

// The key's SymbolicLinkValue when it is a REG_LINK value: ERROR_SUCCESS and its size,
// ERROR_FILE_NOT_FOUND when the key has none (or one of another type), or the failure.
static LONG ReadLinkValue(HKEY key, wchar_t* target, DWORD* size)
{
    DWORD type = 0;
    LONG code = RegQueryValueExW(key, kLinkValue, NULL, &type, reinterpret_cast<BYTE*>(target), size);
    if (code == ERROR_SUCCESS && type != REG_LINK)
        return ERROR_FILE_NOT_FOUND;
    return code;
}

static int Query(const wchar_t* key)
{
    HKEY opened;
    LONG code = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE, &opened);
    if (code == ERROR_FILE_NOT_FOUND) {
        printf("absent\n");
        return 0;
    }
    if (code != ERROR_SUCCESS)
        return Fail("opening", key, code);
    wchar_t target[1024];
    DWORD size = sizeof target - sizeof(wchar_t);
    code = ReadLinkValue(opened, target, &size);
    RegCloseKey(opened);
    if (code == ERROR_FILE_NOT_FOUND) {
        printf("key\n");
        return 0;
    }
    if (code != ERROR_SUCCESS)
        return Fail("reading SymbolicLinkValue of", key, code);
    target[size / sizeof(wchar_t)] = L'\0';

    // Opened the ordinary way, a link leads to its target (or nowhere); a plain key
    // that holds the value is found again, value and all.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &opened) == ERROR_SUCCESS) {
        wchar_t followed[1024];
        DWORD followedSize = sizeof followed;
        code = ReadLinkValue(opened, followed, &followedSize);
        RegCloseKey(opened);
        if (code == ERROR_SUCCESS) {
            printf("key\n");
            return 0;
        }
    }
    printf("link %ls (%lu bytes)\n", target, static_cast<unsigned long>(size));
    return 0;
}

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv != NULL && argc == 3 && wcscmp(argv[1], L"--query") == 0)
        return Query(argv[2]);
    if (argv != NULL && argc == 3 && argv[1][0] != L'-')
        return Create(argv[1], argv[2]);
    fprintf(stderr, "usage: reglink <key under HKLM> <NT target>\n       reglink --query <key under HKLM>\n");
    return 2;
}
