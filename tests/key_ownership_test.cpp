// Privileges and key ownership on the simulated machine.
#include "system/key_ownership.h"

#include <algorithm>

#include "devices/legacy_drivers.h"
#include "registry/registry_keys.h"
#include "run/actions.h"
#include "sim_fixture.h"
#include "system/privileges.h"
#include "test_support.h"

namespace {

// The same key spelled two ways: the simulator's registry path, and the object name that
// GrantAdministratorsAccess receives, which starts with MACHINE instead of HKLM.
const char* const kEnumRoot = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root";
const char* const kEnumRootObject = "MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Root";
const char* const kAbsent = "(absent)";

// Opens the HKLM subkey with KEY_ALL_ACCESS only to learn whether the key's security now allows
// it, and returns just the status. The handle is closed as soon as the open sets it, so these
// probes add nothing to the open-handle count that the tests check.
LSTATUS OpenForAll(const std::string& subKey)
{
    HKEY key = nullptr;
    LSTATUS code = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (key)
        RegCloseKey(key);
    return code;
}

class KeyOwnershipTest : public SimTest {};

// Runs SetPrivilege on a real token handle for each starting state of SeDebugPrivilege and checks
// the return value, the attribute bits left in the machine's privilege map, and the debug log.
// Only the ENABLED bit may change, and ENABLED_BY_DEFAULT survives in both directions. For
// example, byDefault | on with enable FALSE must leave byDefault.
TEST_F(KeyOwnershipTest, SetPrivilegeKeepsTheOtherAttributeBits)
{
    const DWORD byDefault = SE_PRIVILEGE_ENABLED_BY_DEFAULT, on = SE_PRIVILEGE_ENABLED;
    struct Case {
        const char* label;
        const char* privilege;
        DWORD before;  // kAbsentBits: not held
        BOOL enable;
        // Expected return of SetPrivilege: 1 when the bit was set as asked, 0 when the name lookup
        // or the adjustment fails.
        int result;
        DWORD after;
        // The exact lines expected in the debug log. Empty means the call logs nothing at all.
        std::vector<std::string> debug;
    } cases[] = {
        {"off, enable", "SeDebugPrivilege", 0, TRUE, 1, on, {}},
        {"on, enable", "SeDebugPrivilege", on, TRUE, 1, on, {}},
        {"on, disable", "SeDebugPrivilege", on, FALSE, 1, 0, {}},
        {"off, disable", "SeDebugPrivilege", 0, FALSE, 1, 0, {}},
        {"on by default, disable", "SeDebugPrivilege", byDefault | on, FALSE, 1, byDefault, {}},
        {"off but by default, enable", "SeDebugPrivilege", byDefault, TRUE, 1, byDefault | on, {}},
        {"name in other case", "sedebugprivilege", 0, TRUE, 1, on, {}},
        {"not held", "SeDebugPrivilege", 0xFFFFFFFF, TRUE, 0, 0xFFFFFFFF,
         {"AdjustTokenPrivileges - SetPrivilege first pass failed"}},
        {"unknown name", "SeNoSuchPrivilege", 0, TRUE, 0, 0, {"LookupPrivilegeValue failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int result = -1;
        DWORD after = 0;
        // SetPrivilege reports only to the debug log, so run.app must stay empty for every case.
        LoggedRun run = RunLogged([&] {
            winsim::Machine& m = winsim::Current();
            // Clears what the previous case left, then seeds the bits. 0xFFFFFFFF marks the
            // not-held case, which inserts nothing, so the privilege is absent from the map.
            m.security.privileges.erase("SeDebugPrivilege");
            if (c.before != 0xFFFFFFFF)
                m.security.privileges["SeDebugPrivilege"] = c.before;
            HANDLE token = nullptr;
            // An ASSERT inside the lambda leaves only the lambda. result then stays -1, and the
            // EXPECTs after RunLogged report the mismatch.
            ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
            result = SetPrivilege(token, c.privilege, c.enable);
            CloseHandle(token);
            // Reads the bits back under the canonical spelling with the same 0xFFFFFFFF marker.
            // This shows that the lowercase name reached the same entry, and that a privilege that
            // was not held was not added.
            auto held = m.security.privileges.find("SeDebugPrivilege");
            after = held == m.security.privileges.end() ? 0xFFFFFFFF : held->second;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(after, c.after);
        EXPECT_TRUE(run.app.empty());
        EXPECT_EQ(run.all, c.debug);
    }
}

// Calls GrantAdministratorsAccess on Enum\Root after each arrangement. It then checks the result,
// the debug log, the owner and DACL of the key, and whether the key and its LEGACY_I2C subkey open
// for full access. Finally it checks that the take-ownership privilege is off again and that every
// SID, every piece of local memory and every handle was given back, on failing paths too.
TEST_F(KeyOwnershipTest, GrantAdministratorsAccess)
{
    struct Case {
        const char* label;
        // Sets up the machine before the call: a protected key, a missing key, a removed privilege
        // or group, or an injected API failure.
        std::function<void(winsim::Machine&)> arrange;
        int result;
        std::vector<std::string> debug;
        const char* owner;  // of Enum\Root afterwards; null when it does not exist
        bool replaced;      // the DACL is the Administrators' entry alone
    } cases[] = {
        {"Administrators may already change it", [](winsim::Machine& m) {
             // Only the subkey is created here, and no protection is applied, unlike the cases
             // that call ProtectEnumRoot. Even so, the DACL is still replaced and the owner still
             // becomes Administrators.
             m.registry.Create(std::string(kEnumRoot) + "\\LEGACY_I2C");
         },
         1, {"Successfully changed DACL"}, winsim::kAdministratorsSid, true},
        {"owned by SYSTEM, read only for Administrators",
         [](winsim::Machine& m) { ProtectEnumRoot(m); }, 1, {"Successfully changed DACL"},
         winsim::kAdministratorsSid, true},
        {"missing key", [](winsim::Machine& m) { m.registry.Delete(kEnumRoot); }, 0, {"First SetNamedSecurityInfo call failed: 2"},
         nullptr, false},
        {"not an administrator",
         [](winsim::Machine& m) {
             ProtectEnumRoot(m);
             // Without the privilege, SetPrivilege fails first, and the function stops before it
             // touches the owner, which stays SYSTEM.
             m.security.privileges.erase("SeTakeOwnershipPrivilege");
         },
         0, {"AdjustTokenPrivileges - SetPrivilege first pass failed", "You must be logged on as Administrator"},
         winsim::kSystemSid, false},
        {"no token",
         [](winsim::Machine& m) {
             ProtectEnumRoot(m);
             // The injected ERROR_ACCESS_DENIED shows up as 5 in the debug line, together with the
             // newline that this message carries.
             m.FailCall("OpenProcessToken", ERROR_ACCESS_DENIED);
         },
         0, {"OpenProcessToken failed: 5\n"}, winsim::kSystemSid, false},
        // The token may take ownership but the Administrators group is not among its groups.
        {"owner refused",
         [](winsim::Machine& m) {
             ProtectEnumRoot(m);
             // With the group gone, setting Administrators as owner fails, and the owner and DACL
             // are left as ProtectEnumRoot made them.
             m.security.groups.erase(winsim::kAdministratorsSid);
         },
         0, {"Could not set owner. Error: 1307\n"}, winsim::kSystemSid, false},
        {"no SID",
         [](winsim::Machine& m) {
             ProtectEnumRoot(m);
             // The SID is needed to name the new owner. When its allocation fails (8), the owner
             // stays SYSTEM and nothing on the key changes.
             m.FailCall("AllocateAndInitializeSid", ERROR_NOT_ENOUGH_MEMORY);
         },
         0, {"AllocateAndInitializeSid (Admin) error 8"}, winsim::kSystemSid, false},
        {"no ACL",
         [](winsim::Machine& m) {
             ProtectEnumRoot(m);
             // Here the ACL build fails after the SID exists. The owner is still SYSTEM, so
             // ownership changes only once the new ACL is ready, and the SID must still be freed
             // on this path.
             m.FailCall("SetEntriesInAclA", ERROR_NOT_ENOUGH_MEMORY);
         },
         0, {"Failed SetEntriesInAcl"}, winsim::kSystemSid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int result = -1;
        LoggedRun run = RunLogged([&] {
            winsim::Machine& m = winsim::Current();
            c.arrange(m);
            result = GrantAdministratorsAccess(kEnumRootObject, SE_REGISTRY_KEY, GENERIC_ALL,
                                               SUB_CONTAINERS_AND_OBJECTS_INHERIT);
            // A null node means the key does not exist. Only the missing-key case expects that,
            // and that case's owner is null.
            winsim::RegKeyNode* root = m.registry.Find(kEnumRoot);
            EXPECT_EQ(root != nullptr, c.owner != nullptr);
            if (root) {
                EXPECT_EQ(winsim::EffectiveOwner(root), c.owner);
                // replaced holds only when the key has its own DACL with exactly one entry: the
                // Administrators SID, the GENERIC_ALL mask passed in the call, and inheritance 3.
                EXPECT_EQ(root->security.ownDacl && root->security.aces.size() == 1 &&
                              root->security.aces[0].sid == winsim::kAdministratorsSid &&
                              root->security.aces[0].mask == static_cast<ACCESS_MASK>(GENERIC_ALL) &&
                              root->security.aces[0].inheritance == 3u,
                          c.replaced);
                // Now the key and the subkeys that inherit from it open for full access, or still do not.
                LSTATUS expected = c.replaced || winsim::EffectiveOwner(root) == winsim::kAdministratorsSid
                                       ? ERROR_SUCCESS
                                       : ERROR_ACCESS_DENIED;
                // Opens use paths relative to HKLM, while the checks above use the simulator's
                // HKLM-prefixed form.
                EXPECT_EQ(OpenForAll("SYSTEM\\CurrentControlSet\\Enum\\Root"), expected);
                EXPECT_EQ(OpenForAll("SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_I2C"), expected);
            }
            // Switched off again whatever happened, and everything obtained released.
            EXPECT_FALSE(m.security.Enabled("SeTakeOwnershipPrivilege"));
            // Both maps empty means every SID and every local allocation made inside the call was
            // freed before it returned.
            EXPECT_TRUE(m.security.sids.empty());
            EXPECT_TRUE(m.localMemory.empty());
            EXPECT_EQ(m.OpenHandleCount(), 0u);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(run.app.empty());
        EXPECT_EQ(run.all, c.debug);
    }
}

// Runs RemoveLegacyI2cDriver twice. With Enum\Root protected, access is granted, the subkey is
// deleted, and the application log gets no failure line. With Enum\Root deleted, the permission
// change fails and that failure is written to the application log.
TEST_F(KeyOwnershipTest, LegacyDriverRemovalReportsOnlyAFailedPermissionChange)
{
    const std::string failed = "Failed to change permissions for LEGACY_I2C registry key";
    LoggedRun protectedKey = RunLogged([&] {
        ProtectEnumRoot(M());
        // Confirms that the protection took effect, so the deletion that follows proves access was
        // granted rather than never denied.
        EXPECT_EQ(OpenForAll("SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_I2C"), ERROR_ACCESS_DENIED);
        RemoveLegacyI2cDriver();
        // Once access is granted the protected key can be deleted, and is.
        EXPECT_FALSE(winsim::Current().registry.Exists(std::string(kEnumRoot) + "\\LEGACY_I2C"));
    });
    EXPECT_FALSE(HasLine(protectedKey.app, failed));
    EXPECT_TRUE(HasLine(protectedKey.all, "Successfully changed DACL"));

    LoggedRun missingKey = RunLogged([&] {
        // Without Enum\Root, the first SetNamedSecurityInfo call fails with 2, the file-not-found
        // code, as the final check expects.
        winsim::Current().registry.Delete("HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root");
        RemoveLegacyI2cDriver();
    });
    EXPECT_TRUE(HasLine(missingKey.app, failed));
    EXPECT_TRUE(HasLine(missingKey.all, "First SetNamedSecurityInfo call failed: 2"));
}

// When the permission change fails, a key that keeps its own protected DACL for the
// local system account cannot be deleted: each path reports a failed deletion with the
// system's text for ERROR_ACCESS_DENIED, never "Removing Registry Key", and the key stays.
TEST_F(KeyOwnershipTest, AFailedPermissionChangeEndsInAFailedDeletion)
{
    const std::string failed = "Failed to change permissions for LEGACY_I2C registry key";
    // The system's text for ERROR_ACCESS_DENIED with its CRLF ending, logged as a line of its own
    // right after the failed-deletion line.
    const std::string denied = "Access is denied.\r\n";
    const std::string vacant = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Vacant\\VacantKey";
    struct Case {
        const char* label;
        std::string key;                     // the locked key
        std::function<void()> arrange;       // how the permission change fails
        // Runs the deletion path under test and, where the function returns a value, checks that
        // it is -1.
        std::function<void()> act;
        std::vector<std::string> debugRun;  // lines that follow one another in the debug log
        bool failedInAppLog;                 // -r writes the permission failure to the application log
    } cases[] = {
        {"protected key, no take-ownership privilege", vacant + "\\1&2f7b31d4&0&01",
         [] { winsim::Current().security.privileges.erase("SeTakeOwnershipPrivilege"); },
         [] { EXPECT_EQ(DeleteRegKeyAsOwner(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\Vacant\\VacantKey\\",
                                            "1&2f7b31d4&0&01"),
                        -1); },
         {"AdjustTokenPrivileges - SetPrivilege first pass failed", "You must be logged on as Administrator", failed,
          "Failed to delete the registry key SYSTEM\\CurrentControlSet\\Enum\\Vacant\\VacantKey\\1&2f7b31d4&0&01",
          denied},
         false},
        {"legacy driver, the DACL cannot be written", std::string(kEnumRoot) + "\\LEGACY_KZDIPC",
         [] { winsim::Current().FailCall("SetNamedSecurityInfoA", ERROR_NOT_ENOUGH_MEMORY); },
         [] { EXPECT_EQ(RemoveLegacyDriver("KZDIPC", "kzdipc"), -1); },
         {"First SetNamedSecurityInfo call failed: 8", failed,
          "Failed to delete the registry key SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_KZDIPC", denied,
          "Unable to find or delete file C:\\WINDOWS\\system32\\drivers\\kzdipc"},
         false},
        {"-r, the DACL cannot be written", std::string(kEnumRoot) + "\\LEGACY_I2C",
         [] { winsim::Current().FailCall("SetNamedSecurityInfoA", ERROR_NOT_ENOUGH_MEMORY); },
         [] { RemoveLegacyI2cDriver(); },
         {"First SetNamedSecurityInfo call failed: 8", failed,
          "Failed to delete the registry key SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_I2C", denied},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoggedRun run = RunLogged([&] {
            winsim::Machine& m = winsim::Current();
            // A 0000 subkey under the locked key. Its survival shows that nothing below the key
            // was removed either.
            m.registry.Create(c.key + "\\0000");
            // The drivers' service keys, unlocked: only the locked key's deletion fails.
            m.registry.Create("HKLM\\SYSTEM\\CurrentControlSet\\Services\\KZDIPC");
            m.registry.Create("HKLM\\SYSTEM\\CurrentControlSet\\Services\\I2C");
            // Makes SYSTEM the owner and the only entry, with no Administrators entry, so the
            // deletion is denied unless the permission change succeeds.
            winsim::SecurityState::Protect(m.registry.Find(c.key), winsim::kSystemSid,
                                           {winsim::Ace{winsim::kSystemSid, GENERIC_ALL, 3, false}});
            c.arrange();
            c.act();
            EXPECT_TRUE(m.registry.Exists(c.key + "\\0000"));
        });
        // std::search needs debugRun to appear as one unbroken run of lines in the debug log. On
        // failure, the whole log is printed.
        EXPECT_NE(std::search(run.all.begin(), run.all.end(), c.debugRun.begin(), c.debugRun.end()), run.all.end())
            << testing::PrintToString(run.all);
        // Only the -r path writes the permission failure to the application log. The direct calls
        // keep it in the debug log alone.
        EXPECT_EQ(HasLine(run.app, failed), c.failedInAppLog);
        EXPECT_EQ(run.console.find("Removing Registry Key"), std::string::npos);
        EXPECT_FALSE(HasLine(run.all, "Successfully changed DACL"));
    }
}

}  // namespace
