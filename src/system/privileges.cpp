#include "system/privileges.h"

#include "output/log.h"

int SetPrivilege(HANDLE token, const char* privilegeName, BOOL enable)
{
    LUID luid;
    if (!LookupPrivilegeValueA(NULL, privilegeName, &luid)) {
        LogDebug("LookupPrivilegeValue failed");
        return 0;
    }

    // First pass: switch it off and learn its attributes from the previous state.
    TOKEN_PRIVILEGES privilege = {};
    privilege.PrivilegeCount = 1;
    privilege.Privileges[0].Luid = luid;
    privilege.Privileges[0].Attributes = 0;
    TOKEN_PRIVILEGES previous = {};
    DWORD previousSize = sizeof previous;
    BOOL adjusted = AdjustTokenPrivileges(token, FALSE, &privilege, sizeof previous, &previous, &previousSize);
    // A token without the privilege still reports success; only the last error tells.
    DWORD error = GetLastError();
    if (!adjusted || error != ERROR_SUCCESS) {
        LogDebug("AdjustTokenPrivileges - SetPrivilege first pass failed");
        return 0;
    }

    // Second pass: the previous attributes (none when it was already off) with
    // only the enabled bit set or cleared.
    DWORD attributes = previous.PrivilegeCount ? previous.Privileges[0].Attributes : 0;
    previous.PrivilegeCount = 1;
    previous.Privileges[0].Luid = luid;
    previous.Privileges[0].Attributes =
        enable ? (attributes | SE_PRIVILEGE_ENABLED) : (attributes & ~static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
    adjusted = AdjustTokenPrivileges(token, FALSE, &previous, 0, NULL, NULL);
    error = GetLastError();
    if (!adjusted || error != ERROR_SUCCESS) {
        LogDebug("AdjustTokenPrivileges - SetPrivilege second pass failed");
        return 0;
    }
    return 1;
}
