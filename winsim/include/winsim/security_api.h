// Security: the process token, privileges, SIDs, ACLs and security descriptors of registry keys, for the simulated machine.
// Written from the documented API, like win32_api.h, which includes it.
#pragma once

// Types, constants and entry points for the process token, SIDs, ACLs and registry key security
// descriptors, which SecurityState and KeySecurity serve. A caller opens the process token with
// TOKEN_ADJUST_PRIVILEGES, looks up a privilege's LUID and enables it with AdjustTokenPrivileges.
// SIDs are built with AllocateAndInitializeSid and released with FreeSid. A DACL is built from
// EXPLICIT_ACCESS_A entries with SetEntriesInAclA and applied with SetNamedSecurityInfoA.
// GetNamedSecurityInfoA reads a descriptor back, and
// ConvertSecurityDescriptorToStringSecurityDescriptorA turns it into SDDL.
typedef HANDLE* PHANDLE;
typedef DWORD* PDWORD;
// Opaque to callers; each SID from AllocateAndInitializeSid stays in SecurityState::sids until
// FreeSid.
typedef void* PSID;
typedef DWORD ACCESS_MASK;
typedef DWORD SECURITY_INFORMATION;
typedef void* PSECURITY_DESCRIPTOR;
typedef ULONG* PULONG;

// AdjustTokenPrivileges can return TRUE and still leave this as the last error when a privilege is
// not among those the token holds, so callers must check GetLastError after a successful call.
#define ERROR_NOT_ALL_ASSIGNED 1300L
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#define ERROR_INVALID_SID 1337L
#define ERROR_INVALID_ACL 1336L
#define ERROR_UNKNOWN_REVISION 1305L

#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
// Generic bits in an ACE are mapped to key rights only when access is checked.
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L

#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_QUERY 0x0008

#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x00000001L
#define SE_PRIVILEGE_ENABLED 0x00000002L

#define SE_DEBUG_NAME "SeDebugPrivilege"
#define SE_TAKE_OWNERSHIP_NAME "SeTakeOwnershipPrivilege"

#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#define SACL_SECURITY_INFORMATION 0x00000008L
// Sent in the same mask as DACL_SECURITY_INFORMATION; a protected DACL takes no entries from the
// key's parent.
#define PROTECTED_DACL_SECURITY_INFORMATION 0x80000000L
#define UNPROTECTED_DACL_SECURITY_INFORMATION 0x20000000L
// HandleRights resolves this to whatever the token is granted on the key.
#define MAXIMUM_ALLOWED 0x02000000L

// ApplySddl leaves entries flagged inherited (ID) to the parent instead of storing them on the
// key.
#define INHERITED_ACE 0x10
#define SDDL_REVISION_1 1

// With sub-authorities 0x20 (32) and 0x220 (544), this authority (5) gives S-1-5-32-544,
// kAdministratorsSid. With 0x12 (18) alone, it gives S-1-5-18, kSystemSid.
#define SECURITY_NT_AUTHORITY {0, 0, 0, 0, 0, 5}
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L
#define SECURITY_LOCAL_SYSTEM_RID 0x00000012L

typedef struct _LUID {
    DWORD LowPart;
    LONG HighPart;
} LUID, *PLUID;

typedef struct _LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
} LUID_AND_ATTRIBUTES;

typedef struct _TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    // A variable-length tail: PrivilegeCount entries follow, so a caller with more than one
    // privilege must allocate room past this one.
    LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

typedef struct _SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

// Only the header; the entries follow in the same block, and AclSize counts the header and the
// entries together.
typedef struct _ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
} ACL, *PACL;

typedef enum _ACCESS_MODE {
    NOT_USED_ACCESS = 0,
    GRANT_ACCESS,
    SET_ACCESS,
    DENY_ACCESS,
    REVOKE_ACCESS,
    SET_AUDIT_SUCCESS,
    SET_AUDIT_FAILURE,
} ACCESS_MODE;

typedef enum _MULTIPLE_TRUSTEE_OPERATION {
    NO_MULTIPLE_TRUSTEE,
    TRUSTEE_IS_IMPERSONATE,
} MULTIPLE_TRUSTEE_OPERATION;

typedef enum _TRUSTEE_FORM {
    TRUSTEE_IS_SID,
    TRUSTEE_IS_NAME,
    TRUSTEE_BAD_FORM,
} TRUSTEE_FORM;

typedef enum _TRUSTEE_TYPE {
    TRUSTEE_IS_UNKNOWN,
    TRUSTEE_IS_USER,
    TRUSTEE_IS_GROUP,
    TRUSTEE_IS_DOMAIN,
    TRUSTEE_IS_ALIAS,
    TRUSTEE_IS_WELL_KNOWN_GROUP,
} TRUSTEE_TYPE;

typedef struct _TRUSTEE_A {
    struct _TRUSTEE_A* pMultipleTrustee;
    MULTIPLE_TRUSTEE_OPERATION MultipleTrusteeOperation;
    TRUSTEE_FORM TrusteeForm;
    TRUSTEE_TYPE TrusteeType;
    LPSTR ptstrName;
} TRUSTEE_A;

typedef struct _EXPLICIT_ACCESS_A {
    DWORD grfAccessPermissions;
    ACCESS_MODE grfAccessMode;
    // Takes flags such as CONTAINER_INHERIT_ACE; with that flag, the entry reaches subkeys.
    DWORD grfInheritance;
    TRUSTEE_A Trustee;
} EXPLICIT_ACCESS_A, *PEXPLICIT_ACCESS_A;

HANDLE WINAPI GetCurrentProcess();
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
BOOL WINAPI LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid);
BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                                  DWORD bufferLength, PTOKEN_PRIVILEGES previousState, PDWORD returnLength);
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD sub0,
                                     DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6,
                                     DWORD sub7, PSID* sid);
void* WINAPI FreeSid(PSID sid);
// Returns a Win32 error code directly instead of a BOOL with GetLastError, as
// SetNamedSecurityInfoA also does.
DWORD WINAPI SetEntriesInAclA(ULONG count, PEXPLICIT_ACCESS_A entries, PACL oldAcl, PACL* newAcl);
DWORD WINAPI SetNamedSecurityInfoA(LPSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                                   PSID owner, PSID group, PACL dacl, PACL sacl);
// A self-relative descriptor of a registry key, allocated with LocalAlloc (freed with
// LocalFree); the owner and DACL pointers, when asked for, point into it. Needs
// READ_CONTROL on the key, which its owner always has.
DWORD WINAPI GetNamedSecurityInfoA(LPCSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                                   PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                   PSECURITY_DESCRIPTOR* securityDescriptor);
// The descriptor's owner and DACL as SDDL, in a LocalAlloc block; the length counts the terminating null.
BOOL WINAPI ConvertSecurityDescriptorToStringSecurityDescriptorA(PSECURITY_DESCRIPTOR securityDescriptor,
                                                                 DWORD requestedRevision,
                                                                 SECURITY_INFORMATION securityInfo,
                                                                 LPSTR* stringSecurityDescriptor, PULONG length);
