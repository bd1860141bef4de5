/*
 * Gives the Administrators group an access mask on a named object by replacing the object's whole
 * DACL with a single entry. When that replacement is refused with access denied, it turns on the
 * take-ownership privilege, makes Administrators the owner, turns the privilege off again and
 * repeats the same replacement. Each failure is written to the debug log and ends the call with 0;
 * success returns 1.
 */
#include "system/key_ownership.h"

#include "platform/change.h"
#include "platform/handles.h"
#include "output/log.h"
#include "output/text.h"
#include "system/privileges.h"

static void LogDebugCode(const char* format, DWORD code)
{
    char message[kMessageSize];
    FormatLine(message, sizeof message, format, static_cast<unsigned>(code));
    LogDebug(message);
}

// A DACL that names the Administrators group alone, replacing the object's whole DACL.
static DWORD ReplaceDacl(char* objectName, SE_OBJECT_TYPE objectType, PACL dacl)
{
    return change::SetNamedSecurityInfoA(objectName, objectType, DACL_SECURITY_INFORMATION, NULL, NULL, dacl, NULL);
}

// The mask and inheritance flags go unchanged into the one entry that the new DACL holds.
int GrantAdministratorsAccess(const char* objectName, SE_OBJECT_TYPE objectType, DWORD accessMask,
                              DWORD inheritance)
{
    // The system takes the name as writable text; it gets a copy.
    char name[kPathSize];
    // When FormatPath refuses the name, nothing is changed and 0 is returned.
    if (!FormatPath(name, "%s", objectName))
        return 0;

    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    SidHandle administrators;
    // The builtin domain and its administrators alias, as two subauthorities, form the
    // Administrators SID; SidHandle frees it on every return.
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                  0, 0, administrators.Out())) {
        LogDebugCode("AllocateAndInitializeSid (Admin) error %u", GetLastError());
        return 0;
    }

    EXPLICIT_ACCESS_A entry = {};
    entry.grfAccessPermissions = accessMask;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = inheritance;
    entry.Trustee.pMultipleTrustee = NULL;
    entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    // With TRUSTEE_IS_SID, the name field carries the SID pointer.
    entry.Trustee.ptstrName = reinterpret_cast<LPSTR>(administrators.Get());
    LocalAcl dacl;
    // With no old ACL passed, the result holds only this entry; LocalAcl frees it on every return.
    if (SetEntriesInAclA(1, &entry, NULL, dacl.Out()) != ERROR_SUCCESS) {
        LogDebug("Failed SetEntriesInAcl");
        return 0;
    }

    DWORD result = ReplaceDacl(name, objectType, dacl.Get());
    if (result == ERROR_SUCCESS) {
        LogDebug("Successfully changed DACL");
        return 1;
    }
    // Only access denied leads to the ownership path; any other error ends the call.
    if (result != ERROR_ACCESS_DENIED) {
        LogDebugCode("First SetNamedSecurityInfo call failed: %u", result);
        return 0;
    }

    // Not even allowed to change the DACL: make the Administrators group the
    // owner, which may always change it, then try again.
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Out())) {
        LogDebugCode("OpenProcessToken failed: %u\n", GetLastError());
        return 0;
    }
    if (!SetPrivilege(token.Get(), SE_TAKE_OWNERSHIP_NAME, TRUE)) {
        LogDebug("You must be logged on as Administrator");
        return 0;
    }
    // The same DACL built above is reused in the retry.
    result = change::SetNamedSecurityInfoA(name, objectType, OWNER_SECURITY_INFORMATION, administrators.Get(), NULL,
                                           NULL, NULL);
    if (result != ERROR_SUCCESS) {
        LogDebugCode("Could not set owner. Error: %u\n", result);
        // The privilege is not left on for the rest of the run.
        SetPrivilege(token.Get(), SE_TAKE_OWNERSHIP_NAME, FALSE);
        return 0;
    }
    // The privilege serves only the owner change, so the retry runs with it off.
    if (!SetPrivilege(token.Get(), SE_TAKE_OWNERSHIP_NAME, FALSE)) {
        LogDebug("Failed SetPrivilege call unexpectedly");
        return 0;
    }
    result = ReplaceDacl(name, objectType, dacl.Get());
    if (result != ERROR_SUCCESS) {
        LogDebugCode("Second SetNamedSecurityInfo call failed: %u", result);
        return 0;
    }
    LogDebug("Successfully changed DACL");
    return 1;
}
