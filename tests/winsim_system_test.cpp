// Conformance of the simulated machine's security, service manager and process
// table with the Win32 calls they stand in for. Poisoned last error and
// out-parameters show what a call must leave alone.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32.h"
#include "winsim/machine.h"

namespace {

// Stored in the last error and in out-parameters before a call, so a later check still finding it
// proves the call wrote nothing there.
constexpr DWORD kPoison = 0xdeadbeef;
constexpr DWORD kUntouched = 0xefefefef;  // what memset(0xef) leaves in a DWORD

// Fixture shared by every test below: M() reaches the simulated machine that the Win32 calls act
// on, so a test can seed registry keys, privileges, services or processes directly and then read
// back what the calls changed.
class WinsimSystemTest : public ::testing::Test {
protected:
    // Runs before each test. Later checks such as OpenHandleCount() == 0 and GetTickCount() ==
    // 5000 assume each test starts from this reset.
    void SetUp() override { winsim::Reset(); }
    winsim::Machine& M() { return winsim::Current(); }
    // A failed OpenProcessToken is recorded as a non-fatal failure rather than stopping the test,
    // and the handle is still returned. The caller owns it and must CloseHandle it.
    HANDLE Token(DWORD access)
    {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
        return token;
    }
};

// ================================================================ security

TEST_F(WinsimSystemTest, AdjustTokenPrivilegesReportsThroughTheLastError)
{
    // Looked up once, outside the loop. Every row puts this LUID in its request, and a listed
    // previous state is compared against it.
    LUID debug;
    ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_DEBUG_NAME, &debug));
    // The lookup below must fail without writing its out-parameter, so LowPart has to read kPoison
    // afterwards.
    LUID poisoned = {kPoison, 0x5a5a};
    SetLastError(kPoison);
    EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &poisoned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
    EXPECT_EQ(poisoned.LowPart, kPoison);

    // One row per AdjustTokenPrivileges outcome. For example, "not held" returns TRUE yet sets
    // ERROR_NOT_ALL_ASSIGNED and lists no previous state. "no room" passes 4 bytes for the
    // previous state and must fail before changing the privilege, so after stays
    // SE_PRIVILEGE_ENABLED. "not opened for query" asks for the previous state on a token without
    // TOKEN_QUERY and is refused, leaving the privilege at 0.
    struct Case {
        const char* label;
        DWORD held;  // 0xFFFFFFFF: not held
        DWORD access;
        DWORD wanted;
        DWORD bufferLength;
        BOOL result;
        DWORD lastError;
        DWORD previousCount;  // kUntouched: not written
        // Attributes of SeDebugPrivilege in the machine after the call, with 0xFFFFFFFF meaning no
        // entry, as in held.
        DWORD after;
    } cases[] = {
        {"enable", 0, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, SE_PRIVILEGE_ENABLED, sizeof(TOKEN_PRIVILEGES), TRUE,
         ERROR_SUCCESS, 1, SE_PRIVILEGE_ENABLED},
        // Nothing changes: the previous state lists nothing.
        {"already off", 0, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, 0, sizeof(TOKEN_PRIVILEGES), TRUE, ERROR_SUCCESS, 0,
         0},
        {"not held: success with an error", 0xFFFFFFFF, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, SE_PRIVILEGE_ENABLED,
         sizeof(TOKEN_PRIVILEGES), TRUE, ERROR_NOT_ALL_ASSIGNED, 0, 0xFFFFFFFF},
        {"no room for the previous state", SE_PRIVILEGE_ENABLED, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, 0, 4, FALSE,
         ERROR_INSUFFICIENT_BUFFER, kUntouched, SE_PRIVILEGE_ENABLED},
        {"token not opened for query", 0, TOKEN_ADJUST_PRIVILEGES, SE_PRIVILEGE_ENABLED, sizeof(TOKEN_PRIVILEGES),
         FALSE, ERROR_ACCESS_DENIED, kUntouched, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset again per row, because the "enable" row leaves the privilege enabled for any row
        // that follows.
        winsim::Reset();
        // Erased first so that a row whose held is 0xFFFFFFFF leaves no entry at all, rather than
        // one left over from the reset.
        M().security.privileges.erase("SeDebugPrivilege");
        if (c.held != 0xFFFFFFFF)
            M().security.privileges["SeDebugPrivilege"] = c.held;
        HANDLE token = Token(c.access);
        // A one-entry request for the debug privilege. DisableAllPrivileges is FALSE, so the
        // wanted attributes are what gets applied.
        TOKEN_PRIVILEGES state = {1, {{debug, c.wanted}}};
        TOKEN_PRIVILEGES previous;
        // Every byte is 0xef, so PrivilegeCount reads kUntouched unless the call writes the
        // previous state.
        memset(&previous, 0xef, sizeof previous);
        DWORD returned = kPoison;
        SetLastError(kPoison);
        EXPECT_EQ(AdjustTokenPrivileges(token, FALSE, &state, c.bufferLength, &previous, &returned), c.result);
        EXPECT_EQ(GetLastError(), c.lastError);
        EXPECT_EQ(previous.PrivilegeCount, c.previousCount);
        // The single entry is checked only when one was written. In the "enable" row it must carry
        // the debug LUID and the attributes held before the change, 0.
        if (c.previousCount == 1) {
            EXPECT_EQ(previous.Privileges[0].Luid.LowPart, debug.LowPart);
            EXPECT_EQ(previous.Privileges[0].Attributes, c.held);
        }
        // Reads the map directly, turning absence into 0xFFFFFFFF so that it compares with the
        // row's after.
        auto held = M().security.privileges.find("SeDebugPrivilege");
        EXPECT_EQ(held == M().security.privileges.end() ? 0xFFFFFFFF : held->second, c.after);
        EXPECT_TRUE(CloseHandle(token));
    }
}

TEST_F(WinsimSystemTest, KeyOwnerAndDaclDecideTheOpen)
{
    // Child is created before Guarded is protected, so the only entry it gets is the
    // CONTAINER_INHERIT_ACE one granting administrators KEY_READ. That is why KEY_ALL_ACCESS is
    // refused on both Guarded and Child, while SYSTEM, which is unprotected, opens fully. A name
    // under Guarded that does not exist reports ERROR_FILE_NOT_FOUND, not a refusal.
    M().registry.Create("HKLM\\SYSTEM\\Guarded\\Child");
    winsim::SecurityState::Protect(M().registry.Find("HKLM\\SYSTEM\\Guarded"), winsim::kSystemSid,
                                   {winsim::Ace{winsim::kAdministratorsSid, KEY_READ, CONTAINER_INHERIT_ACE, false}});
    struct Case {
        const char* path;
        REGSAM access;
        LSTATUS code;
    } cases[] = {
        {"SYSTEM\\Guarded", KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
        {"SYSTEM\\Guarded", KEY_READ, ERROR_SUCCESS},
        {"SYSTEM\\Guarded\\Child", KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
        {"SYSTEM\\Guarded\\Missing", KEY_ALL_ACCESS, ERROR_FILE_NOT_FOUND},
        {"SYSTEM", KEY_ALL_ACCESS, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Poisoned, because a failed open must clear the handle to nullptr instead of leaving the
        // caller's value.
        HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(kPoison));
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.path, 0, c.access, &key), c.code);
        // Only successful opens are closed, which keeps the final OpenHandleCount() check at zero.
        if (c.code == ERROR_SUCCESS)
            RegCloseKey(key);
        else
            EXPECT_EQ(key, nullptr);
    }

    // SetNamedSecurityInfoA: names from the root word, the owner's right to change the DACL.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    // Builds the builtin administrators SID from its two sub-authorities. It is used as trustee
    // and owner below and released by FreeSid at the end.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                         0, &admins));
    // A single entry that sets GENERIC_ALL for administrators, inherited by subkeys and objects.
    // Once it is applied to Guarded it is what lets Child open with KEY_ALL_ACCESS further down.
    EXPLICIT_ACCESS_A entry = {};
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    entry.Trustee.ptstrName = reinterpret_cast<LPSTR>(admins);
    // Poisoned so the test sees SetEntriesInAclA store a new ACL. With no old ACL, the result must
    // be one block in localMemory, which LocalFree releases later.
    PACL acl = reinterpret_cast<PACL>(static_cast<uintptr_t>(kPoison));
    ASSERT_EQ(SetEntriesInAclA(1, &entry, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(M().localMemory.count(acl), 1u);
    // Writable arrays because SetNamedSecurityInfoA takes a non-const name. Only the MACHINE root
    // word is accepted; the HKLM spelling in badRoot yields ERROR_INVALID_PARAMETER.
    char guarded[] = "MACHINE\\SYSTEM\\Guarded";
    char missing[] = "MACHINE\\SYSTEM\\Missing";
    char badRoot[] = "HKLM\\SYSTEM\\Guarded";
    SetLastError(kPoison);
    // Guarded is owned by SYSTEM, and administrators hold only KEY_READ there, so the DACL write
    // is refused. The missing key and the bad root fail with their own codes.
    EXPECT_EQ(SetNamedSecurityInfoA(guarded, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                    nullptr),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(SetNamedSecurityInfoA(missing, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                    nullptr),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SetNamedSecurityInfoA(badRoot, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                    nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Without the take-ownership privilege the owner cannot be changed either.
    EXPECT_EQ(SetNamedSecurityInfoA(guarded, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, admins, nullptr, nullptr,
                                    nullptr),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The last error was poisoned once before the four calls above, and each call returned its
    // error code without touching it.
    EXPECT_EQ(GetLastError(), kPoison) << "the result is the error; the last error stays";
    // The order matters here. Only after the take-ownership privilege does the owner change to
    // administrators succeed, and only as owner can the DACL write that follows succeed.
    M().security.privileges["SeTakeOwnershipPrivilege"] = SE_PRIVILEGE_ENABLED;
    EXPECT_EQ(SetNamedSecurityInfoA(guarded, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, admins, nullptr, nullptr,
                                    nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(SetNamedSecurityInfoA(guarded, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                                    nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    // The new inheritable GENERIC_ALL entry now reaches Child, so the open that the table refused
    // now succeeds.
    HKEY child = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Guarded\\Child", 0, KEY_ALL_ACCESS, &child), ERROR_SUCCESS);
    RegCloseKey(child);
    // LocalFree returns nullptr on success.
    EXPECT_EQ(LocalFree(acl), nullptr);
    EXPECT_EQ(FreeSid(admins), nullptr);
    // The second FreeSid of the same SID fails and hands the pointer back instead of nullptr.
    EXPECT_EQ(FreeSid(admins), admins) << "a SID is freed once";
    // Every key, ACL and SID handed out in this test has been released.
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

// A key handle carries the rights it was opened with; deleting a key needs DELETE on
// the key itself, which its owner does not have by right.
TEST_F(WinsimSystemTest, KeyHandleRightsAndDeletionAccess)
{
    // Creates the key with value v. In the table, KEY_READ only queries, KEY_SET_VALUE sets and
    // deletes but cannot query, and MAXIMUM_ALLOWED on this unprotected key gets all three rights.
    M().registry.SetString("HKLM\\SYSTEM\\Rights", "v", "x");
    struct Right {
        REGSAM access;
        LSTATUS set, query, deleteValue;
    } rights[] = {
        {KEY_READ, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
        {KEY_SET_VALUE, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
        {MAXIMUM_ALLOWED, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
    };
    for (const Right& r : rights) {
        SCOPED_TRACE(r.access);
        // Rewritten each row because a row whose delete succeeds removes v.
        M().registry.SetString("HKLM\\SYSTEM\\Rights", "v", "x");
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Rights", 0, r.access, &key), ERROR_SUCCESS);
        // Length 2 counts the terminating null of "y".
        EXPECT_EQ(RegSetValueExA(key, "w", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2), r.set);
        // All out-parameters are null, so only access and existence decide the result.
        EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, nullptr), r.query);
        EXPECT_EQ(RegDeleteValueA(key, "v"), r.deleteValue);
        // The value survives exactly when RegDeleteValueA was refused.
        EXPECT_EQ(M().registry.HasValue("HKLM\\SYSTEM\\Rights", "v"), r.deleteValue != ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Locked: owned by the administrators, its own protected DACL for SYSTEM alone.
    const std::vector<winsim::Ace> systemOnly = {winsim::Ace{winsim::kSystemSid, GENERIC_ALL, 3, false}};
    // Locked is owned by administrators, and its own DACL holds only the SYSTEM entry, so neither
    // delete call obtains DELETE and the key survives.
    M().registry.Create("HKLM\\SYSTEM\\Locked");
    winsim::SecurityState::Protect(M().registry.Find("HKLM\\SYSTEM\\Locked"), winsim::kAdministratorsSid, systemOnly);
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\Locked"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Locked", 0, 0), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(M().registry.Exists("HKLM\\SYSTEM\\Locked"));
    // In a tree the deletion goes depth first and stops at the locked key: what came
    // before it is gone, it and what follows stay, and so does the top.
    for (const char* name : {"A\\Deep", "M\\Below", "Z"})
        M().registry.Create(std::string("HKLM\\SYSTEM\\Tree\\") + name);
    // Only M in the tree is locked. The test expects that A and its child are gone afterwards,
    // that M, M\Below and Z remain, and that Tree itself remains.
    winsim::SecurityState::Protect(M().registry.Find("HKLM\\SYSTEM\\Tree\\M"), winsim::kAdministratorsSid, systemOnly);
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\Tree"), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(M().registry.Exists("HKLM\\SYSTEM\\Tree\\A"));
    EXPECT_TRUE(M().registry.Exists("HKLM\\SYSTEM\\Tree\\M\\Below"));
    EXPECT_TRUE(M().registry.Exists("HKLM\\SYSTEM\\Tree\\Z"));
    // The owner may rewrite the DACL, and then delete.
    M().registry.Find("HKLM\\SYSTEM\\Tree\\M")->security = winsim::KeySecurity();
    EXPECT_EQ(SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\Tree"), ERROR_SUCCESS);
    EXPECT_FALSE(M().registry.Exists("HKLM\\SYSTEM\\Tree"));
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

// Owners: any SID only with the restore privilege; the primary group is read back;
// a run of backslashes in the object name separates as one.
TEST_F(WinsimSystemTest, NamedSecurityOwnersGroupsAndNames)
{
    M().registry.Create("HKLM\\SYSTEM\\Plain");
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    // The local system SID, built with a single sub-authority.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system));
    // The doubled backslash counts as one separator, so this names HKLM\SYSTEM\Plain.
    char plain[] = "MACHINE\\SYSTEM\\\\Plain";
    // Without SeRestorePrivilege, an owner outside the token's groups is refused with this code.
    EXPECT_EQ(SetNamedSecurityInfoA(plain, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, system, nullptr, nullptr,
                                    nullptr),
              1307u) << "not one of the token's groups";
    M().security.privileges["SeRestorePrivilege"] = SE_PRIVILEGE_ENABLED;
    EXPECT_EQ(SetNamedSecurityInfoA(plain, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, system, nullptr, nullptr,
                                    nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    // After the privileged call, the key's effective owner reads back as the SYSTEM SID.
    EXPECT_EQ(winsim::EffectiveOwner(M().registry.Find("HKLM\\SYSTEM\\Plain")), winsim::kSystemSid);
    PSID group = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Only the group is requested. The group pointer points into the returned descriptor, so only
    // the descriptor is freed.
    ASSERT_EQ(GetNamedSecurityInfoA(plain, SE_REGISTRY_KEY, GROUP_SECURITY_INFORMATION, nullptr, &group, nullptr,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_NE(group, nullptr);
    EXPECT_EQ(LocalFree(descriptor), nullptr);
    FreeSid(system);
}

// GetNamedSecurityInfoA and its SDDL: the key's own entries, then the inherited ones
// marked ID; well-known SIDs and rights by their aliases; READ_CONTROL needed.
TEST_F(WinsimSystemTest, KeySecurityReadsBackAsSddl)
{
    // Guarded gets two own entries. The first grants administrators KEY_READ and is inherited by
    // containers. The second is flagged true, read back as a D entry, and has no inheritance
    // flags. So Child's DACL shows only the first entry, marked ID. Sealed gets an empty DACL,
    // which refuses even the READ_CONTROL that reading needs.
    M().registry.Create("HKLM\\SYSTEM\\Guarded\\Child");
    M().registry.Create("HKLM\\SYSTEM\\Sealed");
    winsim::SecurityState::Protect(M().registry.Find("HKLM\\SYSTEM\\Guarded"), winsim::kSystemSid,
                                   {winsim::Ace{winsim::kAdministratorsSid, KEY_READ, CONTAINER_INHERIT_ACE, false},
                                    winsim::Ace{"S-1-5-21-7-8-9-1001", 0x20006, 0, true}});
    winsim::SecurityState::Protect(M().registry.Find("HKLM\\SYSTEM\\Sealed"), winsim::kSystemSid, {});
    struct Case {
        const char* object;
        SECURITY_INFORMATION info;
        DWORD code;
        const char* sddl;
    } cases[] = {
        {"MACHINE\\SYSTEM\\Guarded", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, ERROR_SUCCESS,
         "O:SYD:P(A;CI;KR;;;BA)(D;;KW;;;S-1-5-21-7-8-9-1001)"},
        {"MACHINE\\SYSTEM\\Guarded\\Child", DACL_SECURITY_INFORMATION, ERROR_SUCCESS, "D:(A;CIID;KR;;;BA)"},
        {"machine\\system\\guarded", OWNER_SECURITY_INFORMATION, ERROR_SUCCESS, "O:SY"},
        {"MACHINE\\SYSTEM\\Missing", DACL_SECURITY_INFORMATION, ERROR_FILE_NOT_FOUND, nullptr},
        {"MACHINE\\SYSTEM\\Sealed", DACL_SECURITY_INFORMATION, ERROR_ACCESS_DENIED, nullptr},
        {"HKLM\\SYSTEM\\Guarded", DACL_SECURITY_INFORMATION, ERROR_INVALID_PARAMETER, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        // Poisoned, and ASSERT_EQ stops the test on a wrong code before the poisoned descriptor
        // can be used.
        PSECURITY_DESCRIPTOR descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(static_cast<uintptr_t>(kPoison));
        SetLastError(kPoison);
        ASSERT_EQ(GetNamedSecurityInfoA(c.object, SE_REGISTRY_KEY, c.info, nullptr, nullptr, nullptr, nullptr,
                                        &descriptor),
                  c.code);
        // GetNamedSecurityInfoA leaves the last error alone on success and on failure alike.
        EXPECT_EQ(GetLastError(), kPoison) << "the result is the error";
        if (!c.sddl)
            continue;
        LPSTR text = nullptr;
        // Poisoned so the test can see it replaced by strlen + 1.
        ULONG length = kPoison;
        ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, c.info, &text,
                                                                         &length));
        EXPECT_STREQ(text, c.sddl);
        EXPECT_EQ(length, strlen(c.sddl) + 1) << "the length counts the terminating null";
        // What is read back puts the key's own part back as it was.
        winsim::RegKeyNode* key = M().registry.Find(std::string("HKLM") + strchr(c.object, '\\'));
        // The security is saved and cleared, then the text is applied again. An owner must equal
        // Guarded's. Own entries must count as they did when the key had its own DACL, and
        // otherwise none: Child's "D:(A;CIID;KR;;;BA)" yields zero own entries.
        winsim::KeySecurity saved = key->security;
        key->security = winsim::KeySecurity();
        EXPECT_TRUE(winsim::ApplySddl(key, text));
        if (c.info & OWNER_SECURITY_INFORMATION)
            EXPECT_EQ(winsim::EffectiveOwner(key), winsim::EffectiveOwner(&*M().registry.Find("HKLM\\SYSTEM\\Guarded")));
        if (c.info & DACL_SECURITY_INFORMATION)
            EXPECT_EQ(key->security.aces.size(), saved.ownDacl ? saved.aces.size() : 0u);
        // Restored before the next row, because the lowercase row reads Guarded again.
        key->security = saved;
        EXPECT_EQ(LocalFree(text), nullptr);
        EXPECT_EQ(LocalFree(descriptor), nullptr);
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA("MACHINE\\SYSTEM\\Guarded", SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, nullptr, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    // Poisoned. Revision 2 is unknown, so the conversion fails with ERROR_UNKNOWN_REVISION. A null
    // length pointer is accepted.
    LPSTR text = reinterpret_cast<LPSTR>(static_cast<uintptr_t>(kPoison));
    SetLastError(kPoison);
    EXPECT_FALSE(ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, 2, DACL_SECURITY_INFORMATION, &text,
                                                                      nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_REVISION));
    EXPECT_EQ(LocalFree(descriptor), nullptr);
    // An entry type of X is rejected.
    EXPECT_FALSE(winsim::ApplySddl(M().registry.Find("HKLM\\SYSTEM\\Sealed"), "D:(X;;KR;;;BA)"));
}

// ================================================================ services

TEST_F(WinsimSystemTest, ServiceManagerAnswersAsWindowsDoes)
{
    // Once stopped, this service reaches SERVICE_STOPPED 2500 ms later and raises its check point
    // every 1000 ms. So at 0, 1000, 2000 and 2500 ms the status reads check point 1, 2, 3 and then
    // stopped with check point and hint 0.
    winsim::SimService& pending = M().services.Add("pending");
    pending.stopAfterMs = 2500;
    pending.waitHint = 4000;
    pending.checkPointEveryMs = 1000;
    M().services.Add("stopped", SERVICE_STOPPED);
    // Refuses a stop with the stored error. Its status shows no accepted controls, as does the
    // stopped service.
    M().services.Add("fixed").refuseStop = ERROR_INVALID_SERVICE_CONTROL;

    SC_HANDLE manager = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SetLastError(kPoison);
    EXPECT_EQ(OpenServiceA(manager, "missing", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    // This database name is refused, and no manager handle is returned.
    EXPECT_EQ(OpenSCManagerA(nullptr, "ServicesFailed", SC_MANAGER_ALL_ACCESS), nullptr);

    struct Case {
        const char* name;
        BOOL result;
        DWORD lastError;
        DWORD controlsAccepted;
    } cases[] = {
        {"stopped", FALSE, ERROR_SERVICE_NOT_ACTIVE, 0},
        {"fixed", FALSE, ERROR_INVALID_SERVICE_CONTROL, 0},
        {"PENDING", TRUE, kPoison, SERVICE_ACCEPT_STOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SC_HANDLE service = OpenServiceA(manager, c.name, SERVICE_ALL_ACCESS);
        ASSERT_NE(service, nullptr);
        SERVICE_STATUS status;
        // Filled with 0xef so that the check on dwControlsAccepted depends on what
        // QueryServiceStatus wrote.
        memset(&status, 0xef, sizeof status);
        ASSERT_TRUE(QueryServiceStatus(service, &status));
        EXPECT_EQ(status.dwControlsAccepted, c.controlsAccepted);
        SetLastError(kPoison);
        EXPECT_EQ(ControlService(service, SERVICE_CONTROL_STOP, &status), c.result);
        EXPECT_EQ(GetLastError(), c.lastError);
        EXPECT_TRUE(CloseServiceHandle(service));
    }

    // Stop-pending on the virtual clock: the check point grows, then the service stops.
    SC_HANDLE service = OpenServiceA(manager, "pending", SERVICE_ALL_ACCESS);
    SERVICE_STATUS status;
    struct Read {
        DWORD sleep;
        DWORD state;
        DWORD checkPoint;
        DWORD waitHint;
    } reads[] = {
        {0, SERVICE_STOP_PENDING, 1, 4000},
        {1000, SERVICE_STOP_PENDING, 2, 4000},
        {1000, SERVICE_STOP_PENDING, 3, 4000},
        {500, SERVICE_STOPPED, 0, 0},
    };
    // Sleep only advances the virtual clock. The durations add up to 0, 1000, 2000 and 2500 ms
    // after the stop sent in the loop above.
    for (const Read& r : reads) {
        Sleep(r.sleep);
        ASSERT_TRUE(QueryServiceStatus(service, &status));
        EXPECT_EQ(status.dwCurrentState, r.state);
        EXPECT_EQ(status.dwCheckPoint, r.checkPoint);
        EXPECT_EQ(status.dwWaitHint, r.waitHint);
    }
    EXPECT_TRUE(CloseServiceHandle(service));
    EXPECT_TRUE(CloseServiceHandle(manager));
    SetLastError(kPoison);
    // The manager handle was already closed, so a second close fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseServiceHandle(manager));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

// A run that waits without end fails at the clock's bound instead of hanging its test.
TEST_F(WinsimSystemTest, WaitsPastTheClockBoundThrow)
{
    // Sleeps that add up to exactly the bound are allowed, and the tick count reads 5000. Any
    // further millisecond throws instead.
    M().clockBoundMs = 5000;
    Sleep(3000);
    Sleep(2000);
    EXPECT_EQ(GetTickCount(), 5000u);
    EXPECT_THROW(Sleep(1), winsim::ClockBoundExceeded);
    // The throwing Sleep leaves the clock where it was.
    EXPECT_EQ(M().elapsedMs, 5000u);
}

// Each call needs its right on the service handle; the refusals that concern the
// service's state come with its status, the others leave it alone.
TEST_F(WinsimSystemTest, ServiceHandleRightsAndStatusOnRefusal)
{
    // Four services: idle is stopped, runs reports running, pending never finishes stopping, and
    // needed refuses a stop with ERROR_DEPENDENT_SERVICES_RUNNING.
    M().services.Add("idle", SERVICE_STOPPED);
    M().services.Add("runs");
    winsim::SimService& pending = M().services.Add("pending");
    pending.stopAfterMs = winsim::SimService::kNever;
    M().services.Add("needed").refuseStop = ERROR_DEPENDENT_SERVICES_RUNNING;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SERVICE_STATUS status;
    // The stop is sent before the table so that pending sits in SERVICE_STOP_PENDING. A second
    // stop in the table is then refused with ERROR_SERVICE_CANNOT_ACCEPT_CTRL, and the status is
    // still filled in.
    SC_HANDLE stopping = OpenServiceA(manager, "pending", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(ControlService(stopping, SERVICE_CONTROL_STOP, &status));
    CloseServiceHandle(stopping);

    // Zero is not among the control codes this test sends, so it marks the rows that query.
    const DWORD kNone = 0;  // QueryServiceStatus instead of a control
    // GENERIC_READ is enough for a query, but SERVICE_STOP alone is not. Refusals about the
    // service's state fill in the status. Access refusals, the unknown control 99 and the
    // dependent-services refusal leave the 0xef bytes, which read as kUntouched.
    struct Case {
        const char* service;
        DWORD access;
        DWORD control;
        DWORD error;  // 0: the call succeeds
        DWORD state;  // kUntouched: the status is left alone
        DWORD exitCode;
    } cases[] = {
        {"idle", SERVICE_QUERY_STATUS, kNone, 0, SERVICE_STOPPED, ERROR_SERVICE_NEVER_STARTED},
        {"idle", GENERIC_READ, kNone, 0, SERVICE_STOPPED, ERROR_SERVICE_NEVER_STARTED},
        {"idle", SERVICE_STOP, kNone, ERROR_ACCESS_DENIED, kUntouched, kUntouched},
        {"idle", SERVICE_QUERY_STATUS, SERVICE_CONTROL_STOP, ERROR_ACCESS_DENIED, kUntouched, kUntouched},
        {"idle", SERVICE_ALL_ACCESS, SERVICE_CONTROL_STOP, ERROR_SERVICE_NOT_ACTIVE, SERVICE_STOPPED,
         ERROR_SERVICE_NEVER_STARTED},
        {"runs", SERVICE_INTERROGATE, SERVICE_CONTROL_INTERROGATE, 0, SERVICE_RUNNING, 0},
        {"runs", SERVICE_QUERY_STATUS, SERVICE_CONTROL_INTERROGATE, ERROR_ACCESS_DENIED, kUntouched, kUntouched},
        {"runs", SERVICE_ALL_ACCESS, SERVICE_CONTROL_PAUSE, ERROR_INVALID_SERVICE_CONTROL, SERVICE_RUNNING, 0},
        {"runs", SERVICE_ALL_ACCESS, 99, ERROR_INVALID_PARAMETER, kUntouched, kUntouched},
        {"pending", SERVICE_ALL_ACCESS, SERVICE_CONTROL_STOP, ERROR_SERVICE_CANNOT_ACCEPT_CTRL, SERVICE_STOP_PENDING,
         0},
        {"needed", SERVICE_ALL_ACCESS, SERVICE_CONTROL_STOP, ERROR_DEPENDENT_SERVICES_RUNNING, kUntouched, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + std::to_string(c.access) + " " + std::to_string(c.control));
        SC_HANDLE service = OpenServiceA(manager, c.service, c.access);
        ASSERT_NE(service, nullptr);
        memset(&status, 0xef, sizeof status);
        SetLastError(kPoison);
        BOOL result = c.control == kNone ? QueryServiceStatus(service, &status)
                                         : ControlService(service, c.control, &status);
        EXPECT_EQ(result, c.error == 0);
        // On success the poisoned last error must survive.
        EXPECT_EQ(GetLastError(), c.error ? c.error : kPoison);
        EXPECT_EQ(status.dwCurrentState, c.state);
        EXPECT_EQ(status.dwWin32ExitCode, c.exitCode);
        CloseServiceHandle(service);
    }
    SetLastError(kPoison);
    // A null service name fails with ERROR_INVALID_ADDRESS.
    EXPECT_EQ(OpenServiceA(manager, nullptr, SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    // Even connect-only access to this database name fails, with ERROR_DATABASE_DOES_NOT_EXIST.
    EXPECT_EQ(OpenSCManagerA(nullptr, "ServicesFailed", SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DATABASE_DOES_NOT_EXIST));
    CloseServiceHandle(manager);
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

// ================================================================ processes

TEST_F(WinsimSystemTest, ProcessTableOpensEnumeratesAndTerminates)
{
    // own opens freely, other needs SeDebugPrivilege, and System is never opened. The table now
    // lists three ids.
    DWORD own = M().processes.AddProcess("kzdipc.exe").id;
    DWORD other = M().processes.AddProcess("httpd.exe", winsim::SimProcess::NeedsDebugPrivilege).id;
    M().processes.AddProcess("System", winsim::SimProcess::Never);

    // A buffer that is exactly full is all a caller learns about ids left out.
    DWORD ids[3];
    // The array has three slots, but only two are offered. A full buffer is the only hint that ids
    // were left out, and the third slot must keep its 0xef bytes.
    memset(ids, 0xef, sizeof ids);
    DWORD returned = kPoison;
    ASSERT_TRUE(EnumProcesses(ids, 2 * sizeof(DWORD), &returned));
    EXPECT_EQ(returned, 2 * sizeof(DWORD));
    EXPECT_EQ(ids[0], own);
    EXPECT_EQ(ids[2], 0xefefefefu);

    SetLastError(kPoison);
    // An id not in the table is an invalid parameter, not an access refusal.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 12345), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The idle process: listed under id 0, and the id is refused as a parameter.
    M().processes.nextId = 0;
    M().processes.AddProcess("[System Process]", winsim::SimProcess::Open);
    SetLastError(kPoison);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    M().processes.table.pop_back();
    M().processes.byId.erase(0);
    // Without the debug privilege, other is refused. After the privilege is enabled, the same open
    // succeeds.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, other), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    M().security.privileges["SeDebugPrivilege"] = SE_PRIVILEGE_ENABLED;
    HANDLE reader = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, other);
    ASSERT_NE(reader, nullptr);

    HMODULE module = nullptr;
    DWORD needed = 0;
    // There is room for one module only. The call succeeds, and needed reports the larger size.
    ASSERT_TRUE(EnumProcessModules(reader, &module, sizeof module, &needed));
    EXPECT_GT(needed, sizeof module) << "more modules than the room given";
    // Six bytes hold "httpd" and its terminator. The return value, 5, does not count the
    // terminator.
    char name[6];
    memset(name, 0xef, sizeof name);
    EXPECT_EQ(GetModuleBaseNameA(reader, module, name, sizeof name), 5u);
    EXPECT_STREQ(name, "httpd") << "cut to the buffer, NUL included";

    // Terminating needs PROCESS_TERMINATE; the exit code stays readable.
    SetLastError(kPoison);
    // reader was opened without PROCESS_TERMINATE.
    EXPECT_FALSE(TerminateProcess(reader, 7));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE killer = OpenProcess(PROCESS_ALL_ACCESS, FALSE, other);
    // A running process can be waited on, through a handle with SYNCHRONIZE only.
    EXPECT_EQ(WaitForSingleObject(killer, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetLastError(kPoison);
    EXPECT_EQ(WaitForSingleObject(reader, 0), static_cast<DWORD>(WAIT_FAILED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(killer, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // The UINT cast of -1 is 0xFFFFFFFF, and it reads back through both the handle and the table.
    // A second terminate fails without changing the code.
    EXPECT_TRUE(TerminateProcess(killer, static_cast<UINT>(-1)));
    EXPECT_TRUE(GetExitCodeProcess(killer, &code));
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_FALSE(TerminateProcess(killer, 1));
    EXPECT_EQ(M().processes.FindProcess(other)->exitCode, 0xFFFFFFFFu);
    // The full three-slot buffer comes back with only two ids, because the ended process is left
    // out.
    ASSERT_TRUE(EnumProcesses(ids, sizeof ids, &returned));
    EXPECT_EQ(returned, 2 * sizeof(DWORD)) << "an ended process is no longer listed";
    // The ended process lives on while a handle to it is open: it opens, and waits on it end at once.
    EXPECT_EQ(WaitForSingleObject(killer, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // The id still opens while killer and reader hold the ended process.
    HANDLE late = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, other);
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(GetExitCodeProcess(late, &code));
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_TRUE(CloseHandle(late));
    EXPECT_TRUE(CloseHandle(reader));
    EXPECT_TRUE(CloseHandle(killer));
    SetLastError(kPoison);
    // With the last handle closed, the id is unknown again, like 12345 above.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, other), nullptr) << "gone with its last handle";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // The toolhelp snapshot checks the entry's size and ends with ERROR_NO_MORE_FILES.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 entry;
    // One byte short, so the call is refused with ERROR_BAD_LENGTH before any entry is returned.
    entry.dwSize = sizeof entry - 1;
    SetLastError(kPoison);
    EXPECT_FALSE(Process32First(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
    // Entries as the NT family gives them: the bare name, the parent, no usage count;
    // as the 9x family gives them: the full path and a usage count of 1.
    M().processes.FindProcess(own)->parentId = 0x44;
    entry.dwSize = sizeof entry;
    ASSERT_TRUE(Process32First(snapshot, &entry));
    EXPECT_STREQ(entry.szExeFile, "kzdipc.exe");
    EXPECT_EQ(entry.cntUsage, 0u);
    EXPECT_EQ(entry.th32ParentProcessID, 0x44u);
    // Switching platformId to the 9x form changes how the same first entry is reported.
    M().platformId = VER_PLATFORM_WIN32_WINDOWS;
    ASSERT_TRUE(Process32First(snapshot, &entry));
    EXPECT_STREQ(entry.szExeFile, "C:\\WINDOWS\\system32\\kzdipc.exe");
    EXPECT_EQ(entry.cntUsage, 1u);
    EXPECT_EQ(entry.th32ParentProcessID, 0x44u);
    // The entry after own is System, and nothing follows it, so the next call fails with
    // ERROR_NO_MORE_FILES.
    EXPECT_TRUE(Process32Next(snapshot, &entry));
    EXPECT_FALSE(Process32Next(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(CloseHandle(snapshot));
    // The snapshot and every process handle have been closed.
    EXPECT_EQ(M().OpenHandleCount(), 0u);
}

}  // namespace
