// The process token and its privileges, SIDs, ACLs, and the owner and DACL of
// registry keys with the access check made when a key is opened.
#include <cstddef>
#include <cstring>

#include "winsim/machine.h"

namespace winsim {

// Group SIDs in this text form are what Ace::sid and the token's groups hold, and GrantedAccess
// compares them by exact string equality.
const char* const kAdministratorsSid = "S-1-5-32-544";
const char* const kSystemSid = "S-1-5-18";
const char* const kEveryoneSid = "S-1-1-0";

namespace {

// The privileges the system knows, with the LUIDs Windows gives them.
struct PrivilegeName {
    const char* name;
    DWORD luid;
};
// LookupPrivilegeValueA searches this table by name and PrivilegeOf by LUID. It holds more
// privileges than the token is given, so a name can resolve here yet still be reported as not
// assigned by AdjustTokenPrivileges.
const PrivilegeName kPrivilegeNames[] = {
    {"SeCreateTokenPrivilege", 2},       {"SeAssignPrimaryTokenPrivilege", 3}, {"SeLockMemoryPrivilege", 4},
    {"SeIncreaseQuotaPrivilege", 5},     {"SeMachineAccountPrivilege", 6},     {"SeTcbPrivilege", 7},
    {"SeSecurityPrivilege", 8},          {"SeTakeOwnershipPrivilege", 9},      {"SeLoadDriverPrivilege", 10},
    {"SeSystemProfilePrivilege", 11},    {"SeSystemtimePrivilege", 12},        {"SeProfileSingleProcessPrivilege", 13},
    {"SeIncreaseBasePriorityPrivilege", 14}, {"SeCreatePagefilePrivilege", 15}, {"SeCreatePermanentPrivilege", 16},
    {"SeBackupPrivilege", 17},           {"SeRestorePrivilege", 18},           {"SeShutdownPrivilege", 19},
    {"SeDebugPrivilege", 20},            {"SeAuditPrivilege", 21},             {"SeSystemEnvironmentPrivilege", 22},
    {"SeChangeNotifyPrivilege", 23},     {"SeRemoteShutdownPrivilege", 24},    {"SeUndockPrivilege", 25},
};

// Matches only LUIDs whose HighPart is zero, since every table entry is a small LowPart; any other
// LUID gives null.
const char* PrivilegeOf(const LUID& luid)
{
    for (const PrivilegeName& p : kPrivilegeNames) {
        if (luid.HighPart == 0 && luid.LowPart == p.luid)
            return p.name;
    }
    return nullptr;
}

// The layout of a SID: revision, count, authority, sub-authorities.
struct SimSid {
    BYTE revision;
    BYTE count;
    SID_IDENTIFIER_AUTHORITY authority;
    // Always eight slots; only the first count are meaningful, and SidText and SidFromText read
    // and write no more than those.
    DWORD sub[8];
};

// The six authority bytes are read as one big-endian number, so {0,0,0,0,0,5} with count 2 and
// sub-authorities 32 and 544 yields "S-1-5-32-544".
std::string SidText(const SimSid* sid)
{
    uint64_t authority = 0;
    for (BYTE b : sid->authority.Value)
        authority = authority << 8 | b;
    std::string text = "S-" + std::to_string(sid->revision) + "-" + std::to_string(authority);
    for (BYTE i = 0; i < sid->count; i++)
        text += "-" + std::to_string(sid->sub[i]);
    return text;
}

// A SID pointer the program was given by AllocateAndInitializeSid; null otherwise.
const SimSid* ValidSid(PSID sid)
{
    // Membership in sids is the only check, so a pointer stays valid only between
    // AllocateAndInitializeSid and FreeSid.
    return Current().security.sids.count(sid) ? static_cast<const SimSid*>(sid) : nullptr;
}

// What SetEntriesInAclA writes after the ACL header: one record per entry.
struct StoredAce {
    DWORD mask;
    DWORD inheritance;
    DWORD deny;
    // The SID is stored as text, cut by snprintf to at most 63 characters plus the terminator.
    char sid[64];
};
const BYTE kAclRevision = 2;

// Accepts only an ACL that begins a block known to localMemory and carries revision 2. The entries
// are read as StoredAce records straight after the header, AceCount of them; on failure aces is
// left untouched.
bool DecodeAcl(PACL acl, std::vector<Ace>* aces)
{
    if (!Current().localMemory.count(acl) || acl->AclRevision != kAclRevision)
        return false;
    const StoredAce* stored = reinterpret_cast<const StoredAce*>(acl + 1);
    aces->clear();
    for (WORD i = 0; i < acl->AceCount; i++)
        aces->push_back(Ace{stored[i].sid, stored[i].mask, stored[i].inheritance, stored[i].deny != 0});
    return true;
}

ACCESS_MASK MapGeneric(ACCESS_MASK mask)
{
    // The top four generic bits are stripped first and then replaced by key rights, so
    // GENERIC_READ | KEY_SET_VALUE becomes KEY_READ | KEY_SET_VALUE.
    ACCESS_MASK mapped = mask & 0x0FFFFFFF;
    if (mask & GENERIC_ALL)
        mapped |= KEY_ALL_ACCESS;
    if (mask & GENERIC_READ)
        mapped |= KEY_READ;
    if (mask & GENERIC_WRITE)
        mapped |= KEY_WRITE;
    return mapped;
}

// What a registry root grants before anyone changes it.
std::vector<Ace> DefaultRootAces()
{
    // The entries carry CONTAINER_INHERIT_ACE, so EffectiveAces passes them down to every subkey
    // that does not protect its DACL.
    const DWORD inherit = CONTAINER_INHERIT_ACE;
    return {Ace{kAdministratorsSid, GENERIC_ALL, inherit, false}, Ace{kSystemSid, GENERIC_ALL, inherit, false},
            Ace{kEveryoneSid, KEY_READ, inherit, false}};
}

}  // namespace

// The eight privileges listed are the only ones the token holds; every other one in
// kPrivilegeNames counts as not held.
SecurityState::SecurityState()
{
    // An administrator's token: the usual privileges held, change notify on by default.
    privileges = {
        {"SeChangeNotifyPrivilege", SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_ENABLED},
        {"SeSecurityPrivilege", 0},
        {"SeBackupPrivilege", 0},
        {"SeRestorePrivilege", 0},
        {"SeShutdownPrivilege", 0},
        {"SeDebugPrivilege", 0},
        {"SeTakeOwnershipPrivilege", 0},
        {"SeLoadDriverPrivilege", 0},
    };
    // Access checks match ACE SIDs against this set, so administrators, everyone and the SIDs the
    // alias table calls BU and AU all decide what this process may do.
    groups = {kAdministratorsSid, kEveryoneSid, "S-1-5-32-545", "S-1-5-11"};
}

// True only when the privilege is held and its enabled bit is set; enabled by default alone does
// not count.
bool SecurityState::Enabled(const std::string& privilege) const
{
    auto it = privileges.find(privilege);
    return it != privileges.end() && (it->second & SE_PRIVILEGE_ENABLED);
}

// Walks up through the parents to the first key with an owner set, falling back to administrators
// when no key up to the root has one.
std::string EffectiveOwner(const RegKeyNode* key)
{
    for (; key; key = key->parent) {
        if (!key->security.owner.empty())
            return key->security.owner;
    }
    return kAdministratorsSid;
}

// Builds the list in order: the key's own entries, or the defaults at a root without its own DACL,
// then, unless protected, each container-inheritable entry of the parent's effective list, found
// recursively. A non-root key without its own DACL gets only inherited entries. Because this runs
// on every call, a change to a parent reaches its subkeys at once.
std::vector<Ace> EffectiveAces(const RegKeyNode* key)
{
    std::vector<Ace> aces;
    if (key->security.ownDacl)
        aces = key->security.aces;
    else if (!key->parent)
        aces = DefaultRootAces();
    // A protected DACL stops inheritance here, so keys beneath it see only what this key passes
    // on.
    if (key->parent && !key->security.protectedDacl) {
        for (const Ace& ace : EffectiveAces(key->parent)) {
            if (ace.inheritance & CONTAINER_INHERIT_ACE)
                aces.push_back(ace);
        }
    }
    return aces;
}

// Example: a deny of KEY_SET_VALUE for everyone placed before an allow of GENERIC_ALL for
// administrators leaves KEY_ALL_ACCESS without KEY_SET_VALUE, because the deny decided that bit
// first.
ACCESS_MASK SecurityState::GrantedAccess(const RegKeyNode* key) const
{
    // Entries are taken in order; the first to decide a bit decides it.
    ACCESS_MASK allowed = 0, denied = 0;
    for (const Ace& ace : EffectiveAces(key)) {
        if (!groups.count(ace.sid))
            continue;
        // Bits already allowed or denied by an earlier entry are masked out, so a later entry
        // cannot reverse them.
        ACCESS_MASK bits = MapGeneric(ace.mask) & ~(allowed | denied);
        (ace.deny ? denied : allowed) |= bits;
    }
    // The owner may always read and change the DACL.
    if (groups.count(EffectiveOwner(key)))
        allowed |= READ_CONTROL | WRITE_DAC;
    return allowed;
}

// Replaces owner and DACL outright and marks the DACL as its own and protected, so nothing from
// the parent is merged into the entries given.
void SecurityState::Protect(RegKeyNode* key, const std::string& owner, const std::vector<Ace>& aces)
{
    key->security.owner = owner;
    key->security.ownDacl = true;
    key->security.protectedDacl = true;
    key->security.aces = aces;
}

namespace {

const REGSAM kViewFlags = 0x0100 | 0x0200;  // KEY_WOW64_64KEY, KEY_WOW64_32KEY: no rights
const ACCESS_MASK kMaximumAllowed = MAXIMUM_ALLOWED;

}  // namespace

// MAXIMUM_ALLOWED and the view flags request no rights, so asking for MAXIMUM_ALLOWED alone always
// passes; any other requested bit missing from GrantedAccess denies the whole open.
LSTATUS KeyAccessCheck(const RegKeyNode* key, REGSAM access)
{
    ACCESS_MASK wanted = MapGeneric(access & ~kViewFlags) & ~kMaximumAllowed;
    ACCESS_MASK granted = Current().security.GrantedAccess(key);
    return (wanted & ~granted) ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// The rights recorded on a new handle: those asked for, plus everything GrantedAccess allows when
// MAXIMUM_ALLOWED is set.
ACCESS_MASK HandleRights(const RegKeyNode* key, REGSAM access)
{
    ACCESS_MASK rights = MapGeneric(access & ~kViewFlags) & ~kMaximumAllowed;
    if (access & kMaximumAllowed)
        rights |= Current().security.GrantedAccess(key);
    return rights;
}

}  // namespace winsim

// ---------------------------------------------------------------- the calls

using winsim::Current;

// The pseudo-handle value -1, the only process handle OpenProcessToken accepts.
HANDLE WINAPI GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

// The token handle records desiredAccess, which AdjustTokenPrivileges later checks; the token
// itself is the one SecurityState on the machine, shared by every handle.
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token)
{
    winsim::Machine& m = Current();
    if (process != GetCurrentProcess()) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (!token) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    // A nonzero code from TakeFault fails the call with that code before any handle is made.
    if (DWORD fault = m.TakeFault("OpenProcessToken", "")) {
        m.lastError = fault;
        return FALSE;
    }
    winsim::Handle handle(winsim::Handle::Token);
    handle.access = desiredAccess;
    *token = reinterpret_cast<HANDLE>(m.AddHandle(std::move(handle)));
    return TRUE;
}

// Only the local system is accepted: a null or empty system name. Names match case-insensitively,
// so "sedebugprivilege" yields LUID 20.
BOOL WINAPI LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid)
{
    winsim::Machine& m = Current();
    if (!name || !luid || (systemName && *systemName)) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("LookupPrivilegeValueA", name)) {
        m.lastError = fault;
        return FALSE;
    }
    for (const winsim::PrivilegeName& p : winsim::kPrivilegeNames) {
        if (winsim::Upper(p.name) == winsim::Upper(name)) {
            luid->LowPart = p.luid;
            luid->HighPart = 0;
            return TRUE;
        }
    }
    m.lastError = ERROR_NO_SUCH_PRIVILEGE;
    return FALSE;
}

// Flips the enabled bit of each held privilege whose requested state differs from its current one,
// and optionally reports the old attributes of just those privileges. Nothing changes unless the
// buffer is large enough.
BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                                  DWORD bufferLength, PTOKEN_PRIVILEGES previousState, PDWORD returnLength)
{
    winsim::Machine& m = Current();
    winsim::Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(token));
    if (!handle || handle->kind != winsim::Handle::Token) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // Reporting the previous state also needs TOKEN_QUERY on the handle, besides
    // TOKEN_ADJUST_PRIVILEGES.
    DWORD needs = TOKEN_ADJUST_PRIVILEGES | (previousState ? TOKEN_QUERY : 0);
    if ((handle->access & needs) != needs) {
        m.lastError = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    // newState is required only when disableAllPrivileges is false; returnLength is required only
    // with previousState.
    if ((!disableAllPrivileges && !newState) || (previousState && !returnLength)) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("AdjustTokenPrivileges", "")) {
        m.lastError = fault;
        return FALSE;
    }

    // The privileges whose enabled bit changes, with their attributes before.
    std::map<std::string, DWORD>& held = m.security.privileges;
    std::vector<std::pair<std::string, DWORD>> changes;
    bool notAll = false;
    // With disableAllPrivileges set, newState is ignored and every enabled privilege becomes a
    // change.
    if (disableAllPrivileges) {
        for (const auto& p : held) {
            if (p.second & SE_PRIVILEGE_ENABLED)
                changes.emplace_back(p.first, p.second);
        }
    } else {
        for (DWORD i = 0; i < newState->PrivilegeCount; i++) {
            const LUID_AND_ATTRIBUTES& entry = (&newState->Privileges[0])[i];
            const char* name = winsim::PrivilegeOf(entry.Luid);
            auto it = name ? held.find(name) : held.end();
            // A LUID that is unknown, or known but not held by the token, is skipped and marks the
            // result as not all assigned.
            if (it == held.end()) {
                notAll = true;
                continue;
            }
            bool enable = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
            // Only a real change is recorded: enabling an already enabled privilege adds nothing,
            // and nothing is counted in needed.
            if (enable != ((it->second & SE_PRIVILEGE_ENABLED) != 0))
                changes.emplace_back(it->first, it->second);
        }
    }
    // With the usual Windows layout (a four-byte count, then 12-byte entries) two changes need 28
    // bytes.
    DWORD needed = static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) +
                                      changes.size() * sizeof(LUID_AND_ATTRIBUTES));
    // The size check comes before the loop below, so a too-small buffer leaves every privilege as
    // it was while telling the caller the size needed.
    if (previousState && bufferLength < needed) {
        *returnLength = needed;
        m.lastError = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    for (size_t i = 0; i < changes.size(); i++) {
        // XOR works because each recorded change is a privilege whose enabled bit must flip.
        held[changes[i].first] ^= SE_PRIVILEGE_ENABLED;
        if (previousState) {
            LUID_AND_ATTRIBUTES& out = (&previousState->Privileges[0])[i];
            // The LUID is looked up again from the name, which is always in kPrivilegeNames, so
            // this call succeeds.
            LookupPrivilegeValueA(nullptr, changes[i].first.c_str(), &out.Luid);
            out.Attributes = changes[i].second;
        }
    }
    if (previousState) {
        previousState->PrivilegeCount = static_cast<DWORD>(changes.size());
        *returnLength = needed;
    }
    // Success is told apart from a partial one by the last error alone.
    m.lastError = notAll ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS;
    return TRUE;
}

// The sub-authorities past subAuthorityCount are still stored but never read. The new SID is added
// to sids, which is what lets ValidSid accept it later.
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD sub0,
                                     DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6,
                                     DWORD sub7, PSID* sid)
{
    winsim::Machine& m = Current();
    if (!authority || !sid || subAuthorityCount == 0 || subAuthorityCount > 8) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("AllocateAndInitializeSid", "")) {
        m.lastError = fault;
        return FALSE;
    }
    auto* created = new winsim::SimSid{1, subAuthorityCount, *authority, {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7}};
    m.security.sids.insert(created);
    *sid = created;
    return TRUE;
}

// Returns null after freeing a SID from AllocateAndInitializeSid, and hands back the pointer
// unchanged for any other.
void* WINAPI FreeSid(PSID sid)
{
    winsim::Machine& m = Current();
    if (!m.security.sids.erase(sid))
        return sid;
    delete static_cast<winsim::SimSid*>(sid);
    return nullptr;
}

// Builds a new ACL in a LocalAllocate block from oldAcl's entries with the explicit entries
// applied in order. Unlike the other calls it reports failure by return code, not lastError.
DWORD WINAPI SetEntriesInAclA(ULONG count, PEXPLICIT_ACCESS_A entries, PACL oldAcl, PACL* newAcl)
{
    winsim::Machine& m = Current();
    if (!newAcl || (count && !entries))
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = m.TakeFault("SetEntriesInAclA", ""))
        return fault;
    std::vector<winsim::Ace> aces;
    if (oldAcl && !winsim::DecodeAcl(oldAcl, &aces))
        return ERROR_INVALID_ACL;
    for (ULONG i = 0; i < count; i++) {
        const EXPLICIT_ACCESS_A& entry = entries[i];
        // Only a single trustee given as a SID pointer from AllocateAndInitializeSid is accepted.
        if (entry.Trustee.pMultipleTrustee || entry.Trustee.MultipleTrusteeOperation != NO_MULTIPLE_TRUSTEE ||
            entry.Trustee.TrusteeForm != TRUSTEE_IS_SID)
            return ERROR_INVALID_PARAMETER;
        const winsim::SimSid* sid = winsim::ValidSid(entry.Trustee.ptstrName);
        if (!sid)
            return ERROR_INVALID_SID;
        std::string text = winsim::SidText(sid);
        winsim::Ace ace{text, entry.grfAccessPermissions, entry.grfInheritance, false};
        switch (entry.grfAccessMode) {
        case SET_ACCESS:
        case REVOKE_ACCESS:
            // SET and REVOKE both drop the existing allow entries for this SID and leave its deny
            // entries in place; SET then appends the new allow entry.
            for (auto it = aces.begin(); it != aces.end();)
                it = (it->sid == text && !it->deny) ? aces.erase(it) : it + 1;
            if (entry.grfAccessMode == SET_ACCESS)
                aces.push_back(ace);
            break;
        case GRANT_ACCESS:
            aces.push_back(ace);
            break;
        // Deny entries go to the front, so GrantedAccess, which lets the first entry decide each
        // bit, applies them before any allow.
        case DENY_ACCESS:
            ace.deny = true;
            aces.insert(aces.begin(), ace);
            break;
        default:
            return ERROR_INVALID_PARAMETER;
        }
    }
    // The layout DecodeAcl reads: an ACL header, then one StoredAce per entry. AclSize is cut to a
    // WORD.
    size_t size = sizeof(ACL) + aces.size() * sizeof(winsim::StoredAce);
    PACL acl = static_cast<PACL>(m.LocalAllocate(size));
    acl->AclRevision = winsim::kAclRevision;
    acl->AclSize = static_cast<WORD>(size);
    acl->AceCount = static_cast<WORD>(aces.size());
    winsim::StoredAce* stored = reinterpret_cast<winsim::StoredAce*>(acl + 1);
    for (size_t i = 0; i < aces.size(); i++) {
        stored[i].mask = aces[i].mask;
        stored[i].inheritance = aces[i].inheritance;
        stored[i].deny = aces[i].deny;
        snprintf(stored[i].sid, sizeof stored[i].sid, "%s", aces[i].sid.c_str());
    }
    *newAcl = acl;
    return ERROR_SUCCESS;
}

namespace {

// The key a security object name stands for. Registry objects are named from
// their root (MACHINE\\..., CLASSES_ROOT\\...); the user hives are not simulated.
DWORD FindNamedKey(winsim::Machine& m, const char* objectName, winsim::RegKeyNode** key)
{
    // A run of backslashes separates two names as one does.
    std::string name;
    for (const char* c = objectName; *c; c++) {
        if (*c != '\\' || name.empty() || name.back() != '\\')
            name += *c;
    }
    // The first name is the root, compared without case; "machine\\Software" resolves
    // "HKEY_LOCAL_MACHINE\\Software".
    size_t slash = name.find('\\');
    std::string root = winsim::Upper(name.substr(0, slash));
    std::string rest = slash == std::string::npos ? "" : "\\" + name.substr(slash + 1);
    // The key is opened by name as RegOpenKeyEx opens it: a link, even the last name, is followed.
    if (root == "MACHINE")
        *key = m.registry.Resolve("HKEY_LOCAL_MACHINE" + rest);
    else if (root == "CLASSES_ROOT")
        *key = m.registry.Resolve("HKEY_CLASSES_ROOT" + rest);
    else if (root != "USERS" && root != "CURRENT_USER")
        return ERROR_INVALID_PARAMETER;
    return *key ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace

// Changes the owner, the DACL or both of a registry key named from its root. The group and SACL
// arguments are ignored, and every check runs before anything is written, so a failed call leaves
// the key as it was.
DWORD WINAPI SetNamedSecurityInfoA(LPSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                                   PSID owner, PSID, PACL dacl, PACL)
{
    winsim::Machine& m = Current();
    const SECURITY_INFORMATION known = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                       PROTECTED_DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
    if (!objectName || objectType != SE_REGISTRY_KEY || (securityInfo & ~known))
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = m.TakeFault("SetNamedSecurityInfoA", objectName))
        return fault;
    winsim::RegKeyNode* key = nullptr;
    if (DWORD code = FindNamedKey(m, objectName, &key))
        return code;

    // Example: a key given by security.txt grants administrators only KEY_READ and is owned by the
    // local system account, so WRITE_DAC is missing. With SeTakeOwnershipPrivilege enabled,
    // WRITE_OWNER lets the caller make administrators the owner, after which the owner rule in
    // GrantedAccess grants WRITE_DAC.
    ACCESS_MASK granted = m.security.GrantedAccess(key);
    bool restore = m.security.Enabled("SeRestorePrivilege");
    // Either privilege grants WRITE_OWNER, whatever the DACL says.
    if (m.security.Enabled("SeTakeOwnershipPrivilege") || restore)
        granted |= WRITE_OWNER;
    ACCESS_MASK needed = ((securityInfo & OWNER_SECURITY_INFORMATION) ? WRITE_OWNER : 0) |
                         ((securityInfo & DACL_SECURITY_INFORMATION) ? WRITE_DAC : 0);
    if (needed & ~granted)
        return ERROR_ACCESS_DENIED;

    std::string newOwner;
    if (securityInfo & OWNER_SECURITY_INFORMATION) {
        const winsim::SimSid* sid = winsim::ValidSid(owner);
        if (!sid)
            return ERROR_INVALID_SID;
        newOwner = winsim::SidText(sid);
        // Only a group of the caller's own token may become the owner, unless the
        // restore privilege is enabled, which lets any SID be set.
        if (!m.security.groups.count(newOwner) && !restore)
            return 1307;  // ERROR_INVALID_OWNER
    }
    std::vector<winsim::Ace> aces;
    if (securityInfo & DACL_SECURITY_INFORMATION) {
        // A null DACL is stored as one entry giving everyone full access, inherited by subkeys,
        // rather than as no entries at all.
        if (!dacl)
            aces = {winsim::Ace{winsim::kEveryoneSid, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT, false}};
        else if (!winsim::DecodeAcl(dacl, &aces))
            return ERROR_INVALID_ACL;
    }
    if (securityInfo & OWNER_SECURITY_INFORMATION)
        key->security.owner = newOwner;
    // Unless protected, the new DACL goes on inheriting from the parent; subkeys that
    // inherit receive its inheritable entries at once.
    if (securityInfo & DACL_SECURITY_INFORMATION) {
        key->security.ownDacl = true;
        key->security.protectedDacl = (securityInfo & PROTECTED_DACL_SECURITY_INFORMATION) != 0;
        key->security.aces = aces;
    }
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------- descriptors as text

namespace winsim {

namespace {

// The block GetNamedSecurityInfoA hands out: what was asked for, the owner as a SID,
// and the DACL as an ACL header followed by its entries, as SetEntriesInAclA writes them.
struct SimDescriptor {
    // Checked against kDescriptorMagic by ConvertSecurityDescriptorToStringSecurityDescriptorA to
    // accept a block.
    DWORD magic;
    SECURITY_INFORMATION info;
    DWORD protectedDacl;
    SimSid owner;
    SimSid group;
    // The ACL header comes last, so StoredAce records follow it in the same block and
    // DescriptorAces can find them by offset alone.
    ACL dacl;
};
const DWORD kDescriptorMagic = 0x43534453;  // "SDSC"

StoredAce* DescriptorAces(SimDescriptor* descriptor)
{
    return reinterpret_cast<StoredAce*>(reinterpret_cast<BYTE*>(descriptor) + offsetof(SimDescriptor, dacl) +
                                        sizeof(ACL));
}

// Parses "S-rev-authority-sub...". For "S-1-5-32-544" sscanf reads revision 1 and authority 5 and
// stops after five characters, then two sub-authorities follow. Any trailing text, an alias or a
// ninth sub-authority makes it return false.
bool SidFromText(const std::string& text, SimSid* sid)
{
    memset(sid, 0, sizeof *sid);
    unsigned long long authority = 0;
    unsigned revision = 0;
    int used = 0;
    if (sscanf(text.c_str(), "S-%u-%llu%n", &revision, &authority, &used) != 2)
        return false;
    sid->revision = static_cast<BYTE>(revision);
    // Writes the authority big-endian into the six bytes, the reverse of SidText.
    for (int i = 5; i >= 0; i--, authority >>= 8)
        sid->authority.Value[i] = static_cast<BYTE>(authority & 0xFF);
    const char* rest = text.c_str() + used;
    while (*rest == '-' && sid->count < 8) {
        char* end = nullptr;
        sid->sub[sid->count++] = static_cast<DWORD>(strtoul(rest + 1, &end, 10));
        rest = end;
    }
    return *rest == '\0';
}

// The SDDL aliases of the well-known SIDs and rights this machine uses.
struct Alias {
    const char* alias;
    const char* sid;
};
// SidAlias and SidOfAlias map both ways through this table; a SID not listed is written and read
// as its full text.
const Alias kSidAliases[] = {
    {"SY", "S-1-5-18"},     {"BA", "S-1-5-32-544"}, {"BU", "S-1-5-32-545"}, {"WD", "S-1-1-0"},
    {"AU", "S-1-5-11"},     {"CO", "S-1-3-0"},      {"LS", "S-1-5-19"},     {"NS", "S-1-5-20"},
    {"PU", "S-1-5-32-547"},
};
struct RightsAlias {
    const char* alias;
    ACCESS_MASK mask;
};
// RightsText matches the whole mask exactly, so a combination not listed falls back to hex.
const RightsAlias kRightsAliases[] = {
    {"GA", GENERIC_ALL}, {"GR", GENERIC_READ}, {"GW", GENERIC_WRITE}, {"GX", 0x20000000},
    {"KA", KEY_ALL_ACCESS}, {"KR", KEY_READ},  {"KW", KEY_WRITE},
};
struct FlagAlias {
    const char* alias;
    DWORD flag;
};
// The order here is the order ConvertSecurityDescriptorToStringSecurityDescriptorA writes flags
// in, such as "OICI".
const FlagAlias kAceFlags[] = {{"OI", OBJECT_INHERIT_ACE}, {"CI", CONTAINER_INHERIT_ACE}, {"NP", 0x4},
                               {"IO", 0x8},                {"ID", INHERITED_ACE}};

std::string SidAlias(const std::string& sid)
{
    for (const Alias& alias : kSidAliases)
        if (sid == alias.sid)
            return alias.alias;
    return sid;
}

std::string SidOfAlias(const std::string& text)
{
    for (const Alias& alias : kSidAliases)
        if (text == alias.alias)
            return alias.sid;
    return text;
}

// Output like "0x20019" reads back in ApplySddl, because strtoul with base 16 accepts the 0x
// prefix.
std::string RightsText(ACCESS_MASK mask)
{
    for (const RightsAlias& alias : kRightsAliases)
        if (mask == alias.mask)
            return alias.alias;
    char text[16];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(mask));
    return text;
}

}  // namespace

// Sets a key's owner and DACL from SDDL text. Example: "O:SYD:P(A;CI;KR;;;BA)" sets owner S-1-5-18
// and a protected DACL with one container-inherited KEY_READ entry for S-1-5-32-544.
bool ApplySddl(RegKeyNode* key, const std::string& sddl)
{
    size_t dacl = sddl.find("D:");
    // The text must start with "O:" or "D:"; the owner runs up to the first "D:".
    if (sddl.rfind("O:", 0) == 0) {
        std::string owner = SidOfAlias(sddl.substr(2, dacl == std::string::npos ? std::string::npos : dacl - 2));
        SimSid sid;
        if (!SidFromText(owner, &sid))
            return false;
        // The owner text is validated by SidFromText but stored as the text itself.
        key->security.owner = owner;
    } else if (dacl != 0) {
        return false;
    }
    if (dacl == std::string::npos)
        return true;
    // DACL flags are the characters before the first '('; only 'P' is acted on.
    size_t at = dacl + 2;
    size_t open = sddl.find('(', at);
    std::string flags = sddl.substr(at, open == std::string::npos ? std::string::npos : open - at);
    std::vector<Ace> aces;
    while (open != std::string::npos) {
        size_t close = sddl.find(')', open);
        if (close == std::string::npos)
            return false;
        // type;flags;rights;object;inherited object;sid
        std::vector<std::string> parts;
        std::string field;
        for (char c : sddl.substr(open + 1, close - open - 1)) {
            if (c == ';') {
                parts.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        parts.push_back(field);
        if (parts.size() != 6 || (parts[0] != "A" && parts[0] != "D"))
            return false;
        Ace ace;
        ace.deny = parts[0] == "D";
        // Flags are read two characters at a time, and any pair not in kAceFlags rejects the whole
        // string.
        for (size_t i = 0; i < parts[1].size(); i += 2) {
            bool known = false;
            for (const FlagAlias& flag : kAceFlags) {
                if (parts[1].compare(i, 2, flag.alias) == 0) {
                    ace.inheritance |= flag.flag;
                    known = true;
                }
            }
            if (!known)
                return false;
        }
        bool rights = false;
        for (const RightsAlias& alias : kRightsAliases) {
            if (parts[2] == alias.alias) {
                ace.mask = alias.mask;
                rights = true;
            }
        }
        if (!rights)
            ace.mask = static_cast<ACCESS_MASK>(strtoul(parts[2].c_str(), nullptr, 16));
        ace.sid = SidOfAlias(parts[5]);
        // Inherited entries come from the parent, not from the key.
        if (!(ace.inheritance & INHERITED_ACE))
            aces.push_back(ace);
        open = sddl.find('(', close);
    }
    // Any "D:" part, even with no entries, replaces the key's own DACL.
    key->security.ownDacl = true;
    key->security.protectedDacl = flags.find('P') != std::string::npos;
    key->security.aces = aces;
    return true;
}

}  // namespace winsim

// Copies the owner, a fixed group and the effective DACL into one LocalAllocate block. The
// returned owner, group and DACL pointers point inside that block.
DWORD WINAPI GetNamedSecurityInfoA(LPCSTR objectName, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION securityInfo,
                                   PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                   PSECURITY_DESCRIPTOR* securityDescriptor)
{
    winsim::Machine& m = Current();
    if (!objectName || objectType != SE_REGISTRY_KEY || (!securityDescriptor && !owner && !group && !dacl) ||
        (securityInfo & ~(OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION)))
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = m.TakeFault("GetNamedSecurityInfoA", objectName))
        return fault;
    winsim::RegKeyNode* key = nullptr;
    if (DWORD code = FindNamedKey(m, objectName, &key))
        return code;
    // Reading a descriptor needs READ_CONTROL, which the owner always has through GrantedAccess.
    if (!(m.security.GrantedAccess(key) & READ_CONTROL))
        return ERROR_ACCESS_DENIED;

    // The key's own entries first, then those it inherits, marked as inherited.
    std::vector<winsim::Ace> aces;
    std::vector<winsim::Ace> all = winsim::EffectiveAces(key);
    // How many of EffectiveAces' entries belong to the key: its own list, none for a subkey
    // without a DACL of its own, or all of them for a root using its defaults.
    size_t own = key->security.ownDacl ? key->security.aces.size() : key->parent ? 0 : all.size();
    for (size_t i = 0; i < all.size(); i++) {
        winsim::Ace ace = all[i];
        if (i >= own)
            ace.inheritance |= INHERITED_ACE;
        aces.push_back(ace);
    }
    // The ACL and its entries are laid out the way SetEntriesInAclA writes them.
    size_t size = offsetof(winsim::SimDescriptor, dacl) + sizeof(ACL) + aces.size() * sizeof(winsim::StoredAce);
    auto* descriptor = static_cast<winsim::SimDescriptor*>(m.LocalAllocate(size));
    descriptor->magic = winsim::kDescriptorMagic;
    descriptor->info = securityInfo;
    descriptor->protectedDacl = key->security.protectedDacl;
    winsim::SidFromText(winsim::EffectiveOwner(key), &descriptor->owner);
    // Keys carry the local system account as their primary group.
    winsim::SidFromText(winsim::kSystemSid, &descriptor->group);
    descriptor->dacl.AclRevision = winsim::kAclRevision;
    descriptor->dacl.AclSize = static_cast<WORD>(sizeof(ACL) + aces.size() * sizeof(winsim::StoredAce));
    descriptor->dacl.AceCount = static_cast<WORD>(aces.size());
    winsim::StoredAce* stored = winsim::DescriptorAces(descriptor);
    for (size_t i = 0; i < aces.size(); i++) {
        stored[i].mask = aces[i].mask;
        stored[i].inheritance = aces[i].inheritance;
        stored[i].deny = aces[i].deny;
        snprintf(stored[i].sid, sizeof stored[i].sid, "%s", aces[i].sid.c_str());
    }
    if (owner)
        *owner = (securityInfo & OWNER_SECURITY_INFORMATION) ? &descriptor->owner : nullptr;
    if (group)
        *group = (securityInfo & GROUP_SECURITY_INFORMATION) ? &descriptor->group : nullptr;
    if (dacl)
        *dacl = (securityInfo & DACL_SECURITY_INFORMATION) ? &descriptor->dacl : nullptr;
    if (sacl)
        *sacl = nullptr;
    // Without a descriptor pointer the block cannot be freed, as on Windows.
    if (securityDescriptor)
        *securityDescriptor = descriptor;
    return ERROR_SUCCESS;
}

// Writes the owner and DACL of a block from GetNamedSecurityInfoA as SDDL that ApplySddl can read
// back; inherited entries are marked ID there, and ApplySddl drops them.
BOOL WINAPI ConvertSecurityDescriptorToStringSecurityDescriptorA(PSECURITY_DESCRIPTOR securityDescriptor,
                                                                 DWORD requestedRevision,
                                                                 SECURITY_INFORMATION securityInfo,
                                                                 LPSTR* stringSecurityDescriptor, PULONG length)
{
    winsim::Machine& m = Current();
    auto* descriptor = static_cast<winsim::SimDescriptor*>(securityDescriptor);
    // Only blocks from LocalAllocate that start with the descriptor magic are accepted.
    if (!stringSecurityDescriptor || !descriptor || !m.localMemory.count(descriptor) ||
        descriptor->magic != winsim::kDescriptorMagic) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    if (requestedRevision != SDDL_REVISION_1) {
        m.lastError = ERROR_UNKNOWN_REVISION;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("ConvertSecurityDescriptorToStringSecurityDescriptorA", "")) {
        m.lastError = fault;
        return FALSE;
    }
    // Only what both the descriptor holds and the caller asks for is written.
    SECURITY_INFORMATION parts = securityInfo & descriptor->info;
    std::string text;
    if (parts & OWNER_SECURITY_INFORMATION)
        text += "O:" + winsim::SidAlias(winsim::SidText(&descriptor->owner));
    if (parts & DACL_SECURITY_INFORMATION) {
        // Output looks like "O:BAD:P(A;CI;GA;;;SY)"; the group is never written.
        text += std::string("D:") + (descriptor->protectedDacl ? "P" : "");
        const winsim::StoredAce* stored = winsim::DescriptorAces(descriptor);
        for (WORD i = 0; i < descriptor->dacl.AceCount; i++) {
            std::string flags;
            for (const winsim::FlagAlias& flag : winsim::kAceFlags)
                if (stored[i].inheritance & flag.flag)
                    flags += flag.alias;
            text += std::string("(") + (stored[i].deny ? "D" : "A") + ";" + flags + ";" +
                    winsim::RightsText(stored[i].mask) + ";;;" + winsim::SidAlias(stored[i].sid) + ")";
        }
    }
    // The text goes into a LocalAllocate block, and length counts the terminating null.
    char* block = static_cast<char*>(m.LocalAllocate(text.size() + 1));
    memcpy(block, text.c_str(), text.size() + 1);
    *stringSecurityDescriptor = block;
    if (length)
        *length = static_cast<ULONG>(text.size() + 1);
    return TRUE;
}
