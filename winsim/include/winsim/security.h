// What the simulated machine holds of the process token and its privileges,
// and the owner and DACL of each registry key.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "winsim/win32_api.h"

namespace winsim {

struct RegKeyNode;

// SIDs in their string form.
extern const char* const kAdministratorsSid;  // S-1-5-32-544
extern const char* const kSystemSid;          // S-1-5-18
extern const char* const kEveryoneSid;        // S-1-1-0

struct Ace {
    std::string sid;
    ACCESS_MASK mask = 0;  // generic bits are mapped to key rights when checked
    DWORD inheritance = 0;  // CONTAINER_INHERIT_ACE reaches subkeys
    bool deny = false;
};

// A key's owner and DACL. A key with no DACL of its own takes the inheritable
// entries of its parent; a protected DACL takes nothing from above.
struct KeySecurity {
    std::string owner;  // empty: the parent's
    bool ownDacl = false;
    bool protectedDacl = false;
    std::vector<Ace> aces;
};

struct SecurityState {
    SecurityState();

    // The privileges the process token holds, by their exact names
    // ("SeDebugPrivilege"), with their attribute bits (SE_PRIVILEGE_ENABLED_BY_DEFAULT,
    // SE_PRIVILEGE_ENABLED). One that is not here is not held: enabling it ends
    // in ERROR_NOT_ALL_ASSIGNED.
    std::map<std::string, DWORD> privileges;
    // The groups of the token: an administrator's by default.
    std::set<std::string> groups;
    std::set<void*> sids;  // allocated by AllocateAndInitializeSid until FreeSid

    bool Enabled(const std::string& privilege) const;
    // The key rights the token gets on a key, owner rights included.
    ACCESS_MASK GrantedAccess(const RegKeyNode* key) const;
    // Test arrangement: a key owned by SYSTEM with its own protected DACL.
    static void Protect(RegKeyNode* key, const std::string& owner, const std::vector<Ace>& aces);
};

// The owner of a key, as inherited down the tree.
std::string EffectiveOwner(const RegKeyNode* key);
// The entries that apply to a key: its own, then those inherited from above.
std::vector<Ace> EffectiveAces(const RegKeyNode* key);
// Test arrangement and restore: sets a key's owner ("O:") and DACL ("D:") from SDDL as
// ConvertSecurityDescriptorToStringSecurityDescriptorA writes it; inherited entries (ID) are
// left to the parent. False when the text is not understood.
bool ApplySddl(RegKeyNode* key, const std::string& sddl);
// ERROR_ACCESS_DENIED when the token may not open the key with this access.
LSTATUS KeyAccessCheck(const RegKeyNode* key, REGSAM access);
// The rights a handle opened on a key with this access carries (generic rights
// mapped, MAXIMUM_ALLOWED as what the token is granted).
ACCESS_MASK HandleRights(const RegKeyNode* key, REGSAM access);

}  // namespace winsim
