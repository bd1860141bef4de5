// Registry security: the rights a key handle carries, privileges of the probe's
// token, and DACLs and owners set by name.
#include "probe.h"

#include <string.h>

#include <string>

namespace probe {
namespace {

// Builds a SID under the NT authority with count subauthorities taken from first and second. Count
// 1 with SECURITY_LOCAL_SYSTEM_RID gives S-1-5-18; count 2 with the builtin domain and admins RIDs
// gives S-1-5-32-544. Returns nullptr if allocation fails; the SID is freed with FreeSid.
PSID NtSid(DWORD count, DWORD first, DWORD second)
{
    SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
    PSID sid = nullptr;
    if (!AllocateAndInitializeSid(&nt, static_cast<BYTE>(count), first, second, 0, 0, 0, 0, 0, 0, &sid))
        return nullptr;
    return sid;
}

// A DACL of one entry that allows everything to the SID, inherited by subkeys.
PACL OneEntryAcl(PSID sid)
{
    EXPLICIT_ACCESS_A entry;
    // Zeroing leaves every field not set below, such as MultipleTrustee, empty.
    memset(&entry, 0, sizeof entry);
    // For registry keys, GENERIC_ALL maps to full key access.
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    // With TRUSTEE_IS_SID, ptstrName carries the PSID itself and not a string, hence the cast.
    entry.Trustee.ptstrName = static_cast<LPSTR>(sid);
    PACL acl = nullptr;
    // A null old ACL with SET_ACCESS yields a new ACL holding just this entry. That ACL is freed
    // with LocalFree at the end of NamedSecurityCases.
    if (SetEntriesInAclA(1, &entry, nullptr, &acl) != ERROR_SUCCESS)
        return nullptr;
    return acl;
}

// Names of SE_REGISTRY_KEY objects start with a root word; MACHINE stands for HKEY_LOCAL_MACHINE.
// Sub gives the path below it, the same one OpenFor opens.
std::string ObjectName(const char* rest)
{
    return "MACHINE\\" + Sub(rest);
}

DWORD SetDacl(const char* rest, PACL acl, SECURITY_INFORMATION extra)
{
    std::string name = ObjectName(rest);
    // Here extra adds PROTECTED_ or UNPROTECTED_DACL_SECURITY_INFORMATION. Protected stops
    // inheritable entries of the parent from joining the new DACL, so the single entry is all that
    // applies. The API takes a non-const string, hence &name[0].
    return SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | extra, nullptr, nullptr, acl,
                                 nullptr);
}

DWORD SetOwner(const char* rest, PSID owner)
{
    std::string name = ObjectName(rest);
    return SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                                 nullptr);
}

LSTATUS OpenFor(const char* rest, REGSAM access)
{
    HKEY key = nullptr;
    // Only the status is wanted; a handle that opens is closed at once.
    LSTATUS code = RegOpenKeyExA(HKEY_LOCAL_MACHINE, Sub(rest).c_str(), 0, access, &key);
    if (code == ERROR_SUCCESS)
        RegCloseKey(key);
    return code;
}

// Switches a privilege of the probe's token; the last error tells whether it was held.
std::string Privilege(const char* name, bool enable)
{
    HANDLE token = nullptr;
    // TOKEN_QUERY is asked for as well as the adjust right, though this helper passes no
    // previous-state buffer.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return "no token";
    TOKEN_PRIVILEGES wanted;
    wanted.PrivilegeCount = 1;
    // Attributes 0 turns the privilege off; SE_PRIVILEGE_ENABLED turns it on.
    wanted.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    std::string out = "no luid";
    if (LookupPrivilegeValueA(nullptr, name, &wanted.Privileges[0].Luid)) {
        // AdjustTokenPrivileges can succeed while assigning nothing, setting
        // ERROR_NOT_ALL_ASSIGNED when the token lacks the privilege. Poisoning the last error
        // first shows whether the call set it at all.
        SetLastError(kPoison);
        BOOL done = AdjustTokenPrivileges(token, FALSE, &wanted, sizeof wanted, nullptr, nullptr);
        out = std::string("adjust=") + (done ? "1" : "0") + " err=" + D(Err());
    }
    // Closing the handle does not undo the change. The privilege stays as set in the process token
    // until it is switched back.
    CloseHandle(token);
    return out;
}

// A key owned by the local system account whose DACL gives that account alone full
// control: only the take-ownership privilege opens it again. It lies outside the
// scratch key, since a system that refuses the ownership keeps it locked for good.
void TakeOwnershipOfLockedKey(PSID system, PSID admins, PACL systemOnly, PACL adminsAll)
{
    const char* path = "SOFTWARE\\PellsweepProbeLocked";
    std::string name = std::string("MACHINE\\") + path;
    HKEY key = nullptr;
    // The return is ignored; if the create fails, key stays nullptr and Close is given that.
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    Close(key);
    // Order matters. The owner is made the local system account while the default DACL still
    // grants the caller access, and that takes the restore privilege. Only then is the system-only
    // DACL applied, after which the take-ownership privilege is the only way back in.
    Privilege("SeRestorePrivilege", true);
    DWORD owner = SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, system, nullptr,
                                        nullptr, nullptr);
    Privilege("SeRestorePrivilege", false);
    DWORD dacl = SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, systemOnly, nullptr);
    Privilege(SE_TAKE_OWNERSHIP_NAME, true);
    DWORD taken = SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, admins, nullptr,
                                        nullptr, nullptr);
    Privilege(SE_TAKE_OWNERSHIP_NAME, false);
    Line("sec.owner.take_locked", "owner=%u dacl=%u take=%u", static_cast<unsigned>(owner),
         static_cast<unsigned>(dacl), static_cast<unsigned>(taken));
    // As the new owner, the administrators group may rewrite the DACL. An unprotected full-control
    // DACL reopens the key so that RegDeleteKeyExA can remove it. Both returns are ignored.
    SetNamedSecurityInfoA(&name[0], SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, adminsAll, nullptr);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path, 0, 0);
}

}  // namespace

// The rights a registry handle carries are those it was opened with.
void HandleRightsCases()
{
    HKEY key = Create("Rights");
    SetSz(key, "v", "x");
    Close(key);
    struct Row {
        const char* name;
        REGSAM access;
    } rows[] = {
        {"reg.rights.read", KEY_READ},
        {"reg.rights.set_value_only", KEY_SET_VALUE},
        {"reg.rights.query_value_only", KEY_QUERY_VALUE},
    };
    for (const Row& row : rows) {
        HKEY opened = nullptr;
        // Each row opens the key with its own rights only. If the open fails, opened stays
        // nullptr, and the calls below still run and record what they return.
        LSTATUS open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, Sub("Rights").c_str(), 0, row.access, &opened);
        // The size 2 counts "y" and its terminating zero.
        LSTATUS set = RegSetValueExA(opened, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2);
        // Null data and size pointers mean the query only tests whether the value can be reached.
        LSTATUS query = RegQueryValueExA(opened, "v", nullptr, nullptr, nullptr, nullptr);
        char name[16];
        DWORD nameSize = sizeof name;
        LSTATUS enumerate = RegEnumValueA(opened, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        // All rows share one key, so what a row writes or deletes is seen by the rows after it.
        // Once the set-value-only row deletes "v", the query-value-only row finds no "v", and at
        // index 0 it enumerates the "w" written earlier.
        LSTATUS deleted = RegDeleteValueA(opened, "v");
        Line(row.name, "open=%d set=%d query=%d enumvalue=%d deletevalue=%d", static_cast<int>(open),
             static_cast<int>(set), static_cast<int>(query), static_cast<int>(enumerate), static_cast<int>(deleted));
        Close(opened);
    }
}

void PrivilegeCases()
{
    struct Row {
        const char* name;
        const char* privilege;
    } rows[] = {
        {"priv.lookup.debug", "SeDebugPrivilege"},
        {"priv.lookup.other_case", "setakeownershipprivilege"},
        {"priv.lookup.unknown", "SeNoSuchPrivilege"},
    };
    for (const Row& row : rows) {
        // The LUID starts poisoned so that a lookup which fails without writing it stays visible.
        // Only LowPart is printed.
        LUID luid = {kPoison, static_cast<LONG>(kPoison)};
        SetLastError(kPoison);
        BOOL found = LookupPrivilegeValueA(nullptr, row.privilege, &luid);
        Line(row.name, "ret=%d err=%s luid=%s", found ? 1 : 0, D(Err()).c_str(), D(luid.LowPart).c_str());
    }
    HANDLE token = nullptr;
    BOOL opened = OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token);
    // The previous state reports the privilege whose state changed, and only that.
    TOKEN_PRIVILEGES wanted, previous;
    wanted.PrivilegeCount = 1;
    // The lookup result is not checked; the token and the lookup outcomes show up in the lines
    // below.
    LookupPrivilegeValueA(nullptr, "SeBackupPrivilege", &wanted.Privileges[0].Luid);
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    for (int pass = 0; pass < 2; pass++) {
        // The fill marks fields of previous that the call leaves unwritten. Attributes are printed
        // only when exactly one entry comes back, and "-" otherwise.
        memset(&previous, kFill, sizeof previous);
        DWORD length = kPoison;
        SetLastError(kPoison);
        // sizeof wanted is passed as the length of previous; both are TOKEN_PRIVILEGES of one
        // entry, so the sizes match.
        BOOL done = AdjustTokenPrivileges(token, FALSE, &wanted, sizeof wanted, &previous, &length);
        Line(pass ? "priv.adjust.enable_again" : "priv.adjust.enable", "token=%d ret=%d err=%s count=%s attributes=%s",
             opened ? 1 : 0, done ? 1 : 0, D(Err()).c_str(), D(previous.PrivilegeCount).c_str(),
             previous.PrivilegeCount == 1 ? Hex(previous.Privileges[0].Attributes).c_str() : "-");
    }
    wanted.Privileges[0].Attributes = 0;
    // Turning the backup privilege off again leaves later cases with it off; the result is
    // ignored.
    AdjustTokenPrivileges(token, FALSE, &wanted, sizeof wanted, nullptr, nullptr);
    // A token opened without TOKEN_QUERY cannot report the previous state.
    HANDLE adjustOnly = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &adjustOnly);
    DWORD length = kPoison;
    SetLastError(kPoison);
    // wanted still asks to turn the privilege off. The case concerns only the previous-state
    // buffer on a token that lacks TOKEN_QUERY.
    BOOL done = AdjustTokenPrivileges(adjustOnly, FALSE, &wanted, sizeof wanted, &previous, &length);
    Line("priv.adjust.previous_without_query", "ret=%d err=%s", done ? 1 : 0, D(Err()).c_str());
    CloseHandle(adjustOnly);
    CloseHandle(token);
}

void NamedSecurityCases()
{
    PSID system = NtSid(1, SECURITY_LOCAL_SYSTEM_RID, 0);
    PSID admins = NtSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
    // Neither ACL is checked for null. Both are freed, with the SIDs, at the end of the function.
    PACL systemOnly = OneEntryAcl(system);
    PACL adminsAll = OneEntryAcl(admins);

    // A key whose own protected DACL gives the local system account alone full control.
    Close(Create("Sec\\Leaf"));
    Line("sec.lock.leaf", "rc=%u", static_cast<unsigned>(SetDacl("Sec\\Leaf", systemOnly,
                                                                  PROTECTED_DACL_SECURITY_INFORMATION)));
    // This is the plain open of the locked leaf that the "then" values below are read against.
    Line("sec.lock.open_read", "rc=%d", static_cast<int>(OpenFor("Sec\\Leaf", KEY_READ)));
    // "then" is the open after the call: 5 while the key is there, 2 once it is gone.
    LSTATUS code = SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("Sec\\Leaf").c_str());
    Line("sec.lock.shdelete", "rc=%d then=%d", static_cast<int>(code),
         static_cast<int>(OpenFor("Sec\\Leaf", KEY_READ)));
    // If SHDeleteKeyA already removed the leaf, this call reports on a missing key.
    code = RegDeleteKeyExA(HKEY_LOCAL_MACHINE, Sub("Sec\\Leaf").c_str(), 0, 0);
    Line("sec.lock.deletekeyex", "rc=%d then=%d", static_cast<int>(code),
         static_cast<int>(OpenFor("Sec\\Leaf", KEY_READ)));

    // A tree with a locked key in the middle of its subkeys.
    Close(Create("Sec\\Tree\\A"));
    // Below is created through M before M is locked, so the tree has a subkey under the locked
    // key.
    Close(Create("Sec\\Tree\\M\\Below"));
    Close(Create("Sec\\Tree\\Z"));
    SetDacl("Sec\\Tree\\M", systemOnly, PROTECTED_DACL_SECURITY_INFORMATION);
    {
        // "left" lists what remains under Tree after the recursive delete, showing which of A, M
        // and Z survived the locked M. It shows "none" when Tree itself is gone.
        code = SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("Sec\\Tree").c_str());
        HKEY tree = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, Sub("Sec\\Tree").c_str(), 0, KEY_READ, &tree);
        Line("sec.lock.shdelete_tree", "rc=%d left=%s", static_cast<int>(code),
             tree ? SubkeyList(tree).c_str() : "none");
        Close(tree);
    }

    // A parent's new DACL reaches the subkeys that inherit from it.
    Close(Create("Sec\\Parent\\Child"));
    // Child inherits from Parent. The new inheritable entry replaces Child's inherited ones, so
    // the open below meets the system-only rule.
    Line("sec.inherit.lock_parent", "rc=%u", static_cast<unsigned>(SetDacl("Sec\\Parent", systemOnly,
                                                                            PROTECTED_DACL_SECURITY_INFORMATION)));
    Line("sec.inherit.open_child", "rc=%d", static_cast<int>(OpenFor("Sec\\Parent\\Child", KEY_READ)));

    // Ownership: the owner may always rewrite the DACL; taking ownership needs the privilege.
    Close(Create("Sec\\Guarded"));
    SetDacl("Sec\\Guarded", systemOnly, PROTECTED_DACL_SECURITY_INFORMATION);
    // The privilege is switched off first so that the without-privilege case does not depend on
    // earlier state.
    Privilege(SE_TAKE_OWNERSHIP_NAME, false);
    Line("sec.owner.without_privilege", "rc=%u", static_cast<unsigned>(SetOwner("Sec\\Guarded", admins)));
    Line("sec.owner.take_privilege", "%s", Privilege(SE_TAKE_OWNERSHIP_NAME, true).c_str());
    Line("sec.owner.take", "rc=%u", static_cast<unsigned>(SetOwner("Sec\\Guarded", admins)));
    Privilege(SE_TAKE_OWNERSHIP_NAME, false);
    // Any SID but the caller's own becomes the owner only with the restore privilege.
    Close(Create("Sec\\Plain"));
    // Plain keeps its default DACL, so only the owner rule is tested.
    Line("sec.owner.system_without_restore", "rc=%u", static_cast<unsigned>(SetOwner("Sec\\Plain", system)));
    Line("sec.owner.restore_privilege", "%s", Privilege("SeRestorePrivilege", true).c_str());
    // A separate fresh key keeps the with-restore result apart from Plain's.
    Close(Create("Sec\\Owned"));
    Line("sec.owner.system_with_restore", "rc=%u", static_cast<unsigned>(SetOwner("Sec\\Owned", system)));
    Privilege("SeRestorePrivilege", false);
    TakeOwnershipOfLockedKey(system, admins, systemOnly, adminsAll);

    {
        struct Row {
            const char* name;
            std::string object;
            SECURITY_INFORMATION info;
        } rows[] = {
            {"sec.get.owner_dacl", ObjectName("Sec"), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION},
            {"sec.get.group", ObjectName("Sec"), GROUP_SECURITY_INFORMATION},
            {"sec.get.doubled_backslash", "MACHINE\\SOFTWARE\\\\PellsweepProbe\\Sec", OWNER_SECURITY_INFORMATION},
            {"sec.get.lower_case_root", "machine\\software\\pellsweepprobe\\sec", OWNER_SECURITY_INFORMATION},
            {"sec.get.missing", ObjectName("Sec\\Nope"), OWNER_SECURITY_INFORMATION},
            {"sec.get.bad_root", "NOWHERE\\SOFTWARE", OWNER_SECURITY_INFORMATION},
        };
        for (const Row& row : rows) {
            // Poisoned out-parameters show which ones each call wrote for its requested
            // information.
            PSID owner = kPoisonPointer;
            PSID group = kPoisonPointer;
            PACL dacl = static_cast<PACL>(kPoisonPointer);
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            DWORD code = GetNamedSecurityInfoA(row.object.c_str(), SE_REGISTRY_KEY, row.info, &owner, &group, &dacl,
                                               nullptr, &descriptor);
            auto shown = [](const void* p) { return p == kPoisonPointer ? "untouched" : p ? "set" : "null"; };
            Line(row.name, "rc=%u owner=%s group=%s dacl=%s", static_cast<unsigned>(code), shown(owner),
                 shown(group), shown(dacl));
            // The owner, group and DACL pointers point into descriptor, which is freed only on
            // success.
            if (code == ERROR_SUCCESS)
                LocalFree(descriptor);
        }
    }

    // Put everything back so that the scratch key can go: ownership first, then the DACLs.
    Privilege(SE_TAKE_OWNERSHIP_NAME, true);
    // Under Wine the leaf is gone already (see sec.lock.deletekeyex): put back quietly.
    SetOwner("Sec\\Leaf", admins);
    // Both returns are ignored, since the leaf may be gone.
    SetDacl("Sec\\Leaf", adminsAll, UNPROTECTED_DACL_SECURITY_INFORMATION);
    const char* locked[] = {"Sec\\Guarded", "Sec\\Tree\\M", "Sec\\Parent", "Sec\\Owned", "Sec\\Plain"};
    std::string restored;
    for (const char* rest : locked) {
        // The take-ownership privilege gets the owner set despite the system-only DACL. As owner,
        // the administrators group may then rewrite the DACL. Each key adds "owner/dacl " codes,
        // for example "0/0 " when both succeed.
        restored += std::to_string(SetOwner(rest, admins)) + "/";
        restored += std::to_string(SetDacl(rest, adminsAll, UNPROTECTED_DACL_SECURITY_INFORMATION)) + " ";
    }
    Privilege(SE_TAKE_OWNERSHIP_NAME, false);
    Line("sec.unlock", "%s", restored.c_str());
    // RegDeleteKeyExA removes only the leaf Guarded. SHDeleteKeyA then removes the rest of the
    // scratch key recursively.
    Line("sec.unlock.deletekeyex", "rc=%d",
         static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, Sub("Sec\\Guarded").c_str(), 0, 0)));
    Line("sec.unlock.shdelete", "rc=%d", static_cast<int>(SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub("Sec").c_str())));
    // The ACLs from SetEntriesInAclA are freed with LocalFree, and the SIDs from
    // AllocateAndInitializeSid with FreeSid.
    LocalFree(systemOnly);
    LocalFree(adminsAll);
    FreeSid(system);
    FreeSid(admins);
}

}  // namespace probe
