// Registry symbolic links in the simulated registry: made with REG_OPTION_CREATE_LINK and
// a REG_LINK SymbolicLinkValue, followed by every open, opened as themselves with
// REG_OPTION_OPEN_LINK, deleted as themselves only by NtDeleteKey on such a handle.
#include "winsim_fixture.h"

#include <functional>
#include <string>

#include "winsim/scenario.h"

namespace {

// NT form of HKLM\SOFTWARE\Other\Product; it is the target of the link SetUp makes and of several
// links the tests add.
const char kTargetNt[] = "\\REGISTRY\\MACHINE\\SOFTWARE\\Other\\Product";
// NTSTATUS codes compared with what NtDeleteKey returns, where success is 0.
const NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022);
const NTSTATUS kStatusInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
const NTSTATUS kStatusCannotDelete = static_cast<NTSTATUS>(0xC0000121);

// Converts UTF-8 to UTF-16 for the W calls and for LinkBytes.
std::u16string W(const std::string& utf8)
{
    return winsim::Utf8ToUtf16(utf8);
}

// The UTF-16 bytes of a target, as a link value holds them.
Bytes LinkBytes(const std::string& target, bool withNul = false)
{
    Bytes bytes;
    // Each UTF-16 unit is stored low byte first. withNul adds one zero unit, two zero bytes, and
    // the open tests show that such a target does not resolve.
    for (char16_t unit : W(target) + (withNul ? std::u16string(1, u'\0') : u"")) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

// HKLM\SOFTWARE\Other\Product with a subtree, and HKLM\SOFTWARE\Vendor\Product a link to it.
class WinsimRegistryLinks : public WinsimTest {
protected:
    void SetUp() override
    {
        // Resets the machine first, so calling SetUp again inside a test gives each case this same
        // fresh tree.
        WinsimTest::SetUp();
        // Other\Product and Sub carry the Id values product and sub, and Leaf has none, so Id()
        // tells which key a handle reached.
        M().registry.SetString("HKLM\\SOFTWARE\\Other\\Product", "Id", "product");
        M().registry.SetString("HKLM\\SOFTWARE\\Other\\Product\\Sub", "Id", "sub");
        M().registry.Create("HKLM\\SOFTWARE\\Other\\Product\\Sub\\Leaf");
        // AddSymbolicLink returns null when a key already has the name, as the export test shows.
        ASSERT_NE(nullptr, M().registry.AddSymbolicLink("HKLM\\SOFTWARE\\Vendor\\Product", kTargetNt));
    }

    // The Id value of the key a handle reaches, "-" when it has none.
    std::string Id(HKEY key)
    {
        Value value = Query(key, "Id");
        // The A call returns the string with its NUL, so end() - 1 drops it: "product\0" gives
        // "product".
        return value.code == ERROR_SUCCESS ? std::string(value.data.begin(), value.data.end() - 1) : "-";
    }

    // Opens by W name below HKLM; options lets a case pass REG_OPTION_OPEN_LINK, and access lets
    // it drop DELETE.
    HKEY OpenW(const std::u16string& subKey, DWORD options = 0, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = kPoisonKey;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), options, access, &key));
        return key;
    }

    const winsim::RegKeyNode* NodeOf(HKEY key)
    {
        // Looks the HKEY up in the machine's handle table to get the node it refers to, or null
        // when the value is no open handle; tests compare this pointer with Find to see which key
        // a create reached.
        winsim::Handle* handle = M().GetHandle(reinterpret_cast<uintptr_t>(key));
        return handle ? handle->key.get() : nullptr;
    }

    std::string Subkeys(HKEY key)
    {
        std::string names;
        char name[64];
        DWORD size = sizeof name;
        // RegEnumKeyExA overwrites size with the name's length, so the loop resets it before each
        // next index. Any code other than ERROR_SUCCESS ends the list, including one for a name
        // too long for the 64-char buffer.
        for (DWORD i = 0; RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
             i++, size = sizeof name)
            names += std::string(i ? "," : "") + name;
        return names;
    }
};

// REG_OPTION_CREATE_LINK makes only a new key and fails over an existing key or link. A link
// earlier in the path is still followed, so the new link can land inside the target.
TEST_F(WinsimRegistryLinks, CreateLinkMakesANewLinkKeyOnly)
{
    struct Case {
        const char* label;
        std::u16string subKey;
        LSTATUS code;
        const char* made;  // the link key when one is made
    } cases[] = {
        {"a new name", u"SOFTWARE\\Vendor\\Second", ERROR_SUCCESS, "HKLM\\SOFTWARE\\Vendor\\Second"},
        {"missing parents are made", u"SOFTWARE\\Made\\On\\Way", ERROR_SUCCESS, "HKLM\\SOFTWARE\\Made\\On\\Way"},
        {"below a link, in its target", u"SOFTWARE\\Vendor\\Product\\Inner", ERROR_SUCCESS,
         "HKLM\\SOFTWARE\\Other\\Product\\Inner"},
        {"over a link", u"SOFTWARE\\Vendor\\Product", ERROR_ALREADY_EXISTS, nullptr},
        {"over a key", u"SOFTWARE\\Other\\Product", ERROR_ALREADY_EXISTS, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HKEY key = kPoisonKey;
        DWORD disposition = kPoison;
        // Poisoned so the check below shows that the call returns its code without setting the
        // last error.
        SetLastError(kPoison);
        ASSERT_EQ(c.code, RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.subKey.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                                          KEY_ALL_ACCESS, nullptr, &key, &disposition));
        EXPECT_EQ(kPoison, GetLastError());
        if (!c.made) {
            EXPECT_EQ(nullptr, key) << "the handle comes back null";
            // A refused create also leaves the disposition untouched.
            EXPECT_EQ(kPoison, disposition);
            // The refused create over Vendor\Product did not retarget the link, and the one over
            // Other\Product did not turn that key into a link.
            EXPECT_EQ(M().registry.Find("HKLM\\SOFTWARE\\Other\\Product"),
                      M().registry.Resolve("HKLM\\SOFTWARE\\Vendor\\Product"))
                << "the link still leads where it did";
            EXPECT_FALSE(M().registry.Find("HKLM\\SOFTWARE\\Other\\Product")->symbolicLink);
            continue;
        }
        EXPECT_EQ(DWORD(REG_CREATED_NEW_KEY), disposition);
        const winsim::RegKeyNode* link = M().registry.Find(c.made);
        ASSERT_NE(nullptr, link);
        EXPECT_TRUE(link->symbolicLink);
        EXPECT_TRUE(link->values.empty()) << "no target until one is set";
        // Its target is set through the handle, without a NUL; then opens lead there.
        Bytes target = LinkBytes(kTargetNt);
        // The target must be written as REG_LINK through the handle the create returned.
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, u"SymbolicLinkValue", 0, REG_LINK, target.data(),
                                                static_cast<DWORD>(target.size())));
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        // Each new link now points at Other\Product, so opening its name reaches Id product. In
        // the case below a link, Inner was made inside Other\Product and is itself a link back to
        // it.
        HKEY through = OpenW(c.subKey);
        EXPECT_EQ("product", Id(through));
        RegCloseKey(through);
    }
    // Every handle the loop opened has been closed.
    EXPECT_EQ(0u, M().OpenHandleCount());
}

// Links are followed at every name of the path, and REG_OPTION_OPEN_LINK stops only at the last
// one. A target takes effect here as an absolute \REGISTRY path in a REG_LINK value without a NUL,
// matched in any case. A Win32 name, a relative path, another type or a trailing NUL each give
// ERROR_FILE_NOT_FOUND.
TEST_F(WinsimRegistryLinks, OpensFollowLinksAnywhereInThePath)
{
    struct Case {
        const char* label;
        std::function<void(winsim::Registry&)> arrange;
        const char* subKey;
        DWORD options;
        LSTATUS code;
        const char* id;  // the Id value of the key reached; "-" when it has none
    } cases[] = {
        {"the last name", nullptr, "SOFTWARE\\Vendor\\Product", 0, ERROR_SUCCESS, "product"},
        {"a name in the middle", nullptr, "SOFTWARE\\Vendor\\Product\\Sub", 0, ERROR_SUCCESS, "sub"},
        {"open link: the link itself", nullptr, "SOFTWARE\\Vendor\\Product", REG_OPTION_OPEN_LINK, ERROR_SUCCESS,
         "-"},
        {"open link: a link in the middle is followed", nullptr, "SOFTWARE\\Vendor\\Product\\Sub",
         REG_OPTION_OPEN_LINK, ERROR_SUCCESS, "sub"},
        {"open link on a key that is none", nullptr, "SOFTWARE\\Other\\Product", REG_OPTION_OPEN_LINK,
         ERROR_SUCCESS, "product"},
        {"a link to a link",
         [](winsim::Registry& r) {
             // Again leads to Vendor\Product, which is itself a link, so Again\Sub passes through
             // two links.
             r.AddSymbolicLink("HKLM\\SOFTWARE\\Again", "\\REGISTRY\\MACHINE\\SOFTWARE\\Vendor\\Product");
         },
         "SOFTWARE\\Again\\Sub", 0, ERROR_SUCCESS, "sub"},
        {"a target through a link",
         [](winsim::Registry& r) {
             // The target path itself runs through Vendor\Product, so resolving it follows that
             // link too.
             r.AddSymbolicLink("HKLM\\SOFTWARE\\Via", "\\REGISTRY\\MACHINE\\SOFTWARE\\Vendor\\Product\\Sub");
         },
         "SOFTWARE\\Via", 0, ERROR_SUCCESS, "sub"},
        {"the target in lower case",
         [](winsim::Registry& r) {
             // The target is kTargetNt written in lower case, and it still resolves.
             r.AddSymbolicLink("HKLM\\SOFTWARE\\Lower", "\\registry\\machine\\software\\other\\product");
         },
         "SOFTWARE\\Lower", 0, ERROR_SUCCESS, "product"},
        {"a target with a NUL written after it",
         [](winsim::Registry& r) {
             // SetValue on the returned node writes the target, with a trailing NUL unit, as the
             // link's SymbolicLinkValue.
             r.AddSymbolicLink("HKLM\\SOFTWARE\\Nul", "")->SetValue("SymbolicLinkValue", REG_LINK,
                                                                   LinkBytes(kTargetNt, true));
         },
         "SOFTWARE\\Nul", 0, ERROR_FILE_NOT_FOUND, nullptr},
        {"a missing target",
         [](winsim::Registry& r) { r.AddSymbolicLink("HKLM\\SOFTWARE\\Dangling", "\\REGISTRY\\MACHINE\\Nowhere"); },
         "SOFTWARE\\Dangling", 0, ERROR_FILE_NOT_FOUND, nullptr},
        {"a missing target, below the link",
         [](winsim::Registry& r) { r.AddSymbolicLink("HKLM\\SOFTWARE\\Dangling", "\\REGISTRY\\MACHINE\\Nowhere"); },
         "SOFTWARE\\Dangling\\Sub", REG_OPTION_OPEN_LINK, ERROR_FILE_NOT_FOUND, nullptr},
        {"a missing target, the link itself",
         [](winsim::Registry& r) { r.AddSymbolicLink("HKLM\\SOFTWARE\\Dangling", "\\REGISTRY\\MACHINE\\Nowhere"); },
         "SOFTWARE\\Dangling", REG_OPTION_OPEN_LINK, ERROR_SUCCESS, "-"},
        {"a link without a target",
         [](winsim::Registry& r) { r.AddSymbolicLink("HKLM\\SOFTWARE\\Bare", "")->values.clear(); },
         "SOFTWARE\\Bare", 0, ERROR_FILE_NOT_FOUND, nullptr},
        {"a target as a Win32 name",
         [](winsim::Registry& r) { r.AddSymbolicLink("HKLM\\SOFTWARE\\Win32", "HKEY_LOCAL_MACHINE\\SOFTWARE"); },
         "SOFTWARE\\Win32", 0, ERROR_FILE_NOT_FOUND, nullptr},
        {"a relative target",
         [](winsim::Registry& r) { r.AddSymbolicLink("HKLM\\SOFTWARE\\Relative", "SOFTWARE\\Other\\Product"); },
         "SOFTWARE\\Relative", 0, ERROR_FILE_NOT_FOUND, nullptr},
        {"a target value of another type",
         [](winsim::Registry& r) {
             // The bytes are right but the type is not: a REG_SZ SymbolicLinkValue gives no
             // target.
             r.AddSymbolicLink("HKLM\\SOFTWARE\\Typed", "")->SetValue("SymbolicLinkValue", REG_SZ,
                                                                     LinkBytes(kTargetNt));
         },
         "SOFTWARE\\Typed", 0, ERROR_FILE_NOT_FOUND, nullptr},
        {"a link to itself",
         [](winsim::Registry& r) { r.AddSymbolicLink("HKLM\\SOFTWARE\\Loop", "\\REGISTRY\\MACHINE\\SOFTWARE\\Loop"); },
         "SOFTWARE\\Loop", 0, ERROR_INVALID_PARAMETER, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Runs SetUp again for each case, so links a case adds are gone for the next; three cases
        // add Dangling, and a second add onto an existing name would return null.
        SetUp();
        if (c.arrange)
            c.arrange(M().registry);
        // Each case is checked through both the A and the W open.
        for (bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "W" : "A");
            HKEY key = kPoisonKey;
            LSTATUS code = wide ? RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(c.subKey).c_str(), c.options, KEY_READ, &key)
                                : RegOpenKeyExA(HKEY_LOCAL_MACHINE, c.subKey, c.options, KEY_READ, &key);
            // A dangling link opened as itself succeeds, but Dangling\Sub fails even with
            // REG_OPTION_OPEN_LINK, because that option does not apply to a link in the middle of
            // the path.
            ASSERT_EQ(c.code, code);
            if (!c.id) {
                // A failed open writes a null handle over the poison.
                EXPECT_EQ(nullptr, key);
                continue;
            }
            // "-" marks a key without an Id value, such as a link opened as itself.
            EXPECT_EQ(c.id, Id(key));
            EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        }
        EXPECT_EQ(0u, M().OpenHandleCount());
    }
}

TEST_F(WinsimRegistryLinks, AChainIsFollowedUpToThirtyTwoLinks)
{
    // C1 leads to Other\Product and each Cn to C(n-1), so opening Cn follows n links. C32 needs 32
    // and succeeds; C33 needs 33 and fails as a loop does, with ERROR_INVALID_PARAMETER.
    for (int n = 1; n <= 33; n++) {
        std::string previous = n == 1 ? "Other\\Product" : "C" + std::to_string(n - 1);
        M().registry.AddSymbolicLink("HKLM\\SOFTWARE\\C" + std::to_string(n),
                                     "\\REGISTRY\\MACHINE\\SOFTWARE\\" + previous);
    }
    HKEY key = kPoisonKey;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\C32", 0, KEY_READ, &key));
    EXPECT_EQ("product", Id(key));
    RegCloseKey(key);
    key = kPoisonKey;
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\C33", 0, KEY_READ, &key));
    EXPECT_EQ(nullptr, key);
}

TEST_F(WinsimRegistryLinks, TheLinkItselfHoldsOnlyItsTarget)
{
    HKEY vendor = Open("SOFTWARE\\Vendor");
    // Enumerating the parent shows the link under its own name, not its target's.
    EXPECT_EQ("Product", Subkeys(vendor)) << "the parent lists the link by its own name";
    RegCloseKey(vendor);

    HKEY link = OpenW(u"SOFTWARE\\Vendor\\Product", REG_OPTION_OPEN_LINK);
    // Opened as itself, the link shows none of the target's subkeys and exactly one value.
    EXPECT_EQ("", Subkeys(link));
    WCHAR name[32];
    DWORD nameSize = 32;
    DWORD type = kPoison;
    EXPECT_EQ(ERROR_SUCCESS, RegEnumValueW(link, 0, name, &nameSize, nullptr, &type, nullptr, nullptr));
    EXPECT_EQ(u"SymbolicLinkValue", std::u16string(name, nameSize));
    EXPECT_EQ(DWORD(REG_LINK), type);
    // RegEnumValueW set nameSize to the name's length in characters, 17 here, so it is reset
    // before the next call.
    nameSize = 32;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(link, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr));

    // Read back as written: UTF-16 without a NUL, and none added after it, by either call.
    const Bytes expected = LinkBytes(kTargetNt);
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "W" : "A");
        BYTE data[256];
        memset(data, kFill, sizeof data);
        DWORD size = sizeof data;
        type = kPoison;
        // Value names match in any case: the W call asks in lower case.
        LSTATUS code = wide ? RegQueryValueExW(link, u"symboliclinkvalue", nullptr, &type, data, &size)
                            : RegQueryValueExA(link, "SymbolicLinkValue", nullptr, &type, data, &size);
        ASSERT_EQ(ERROR_SUCCESS, code);
        EXPECT_EQ(DWORD(REG_LINK), type);
        // Both calls return the stored UTF-16 bytes; the A call does not turn REG_LINK data into
        // narrow text.
        EXPECT_EQ(Bytes(data, data + size), expected);
        // The byte after the data is still fill, so no NUL was appended.
        EXPECT_EQ(kFill, data[size]);
    }

    // Nothing else may be stored there; the target may change.
    Bytes sub = LinkBytes(std::string(kTargetNt) + "\\Sub");
    struct Case {
        const char* label;
        const char16_t* name;
        DWORD type;
        LSTATUS code;
    } cases[] = {
        {"another value", u"Other", REG_LINK, ERROR_ACCESS_DENIED},
        {"the target as a string", u"SymbolicLinkValue", REG_SZ, ERROR_ACCESS_DENIED},
        {"a new target", u"SYMBOLICLINKVALUE", REG_LINK, ERROR_SUCCESS},
    };
    // The cases run in order on one handle. The two refused sets leave the target alone, and the
    // third, which names the value in upper case, replaces it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.code, RegSetValueExW(link, c.name, 0, c.type, sub.data(), static_cast<DWORD>(sub.size())));
    }
    RegCloseKey(link);
    // There is still one value, so neither refused set added anything.
    EXPECT_EQ(1u, M().registry.Find("HKLM\\SOFTWARE\\Vendor\\Product")->values.size());
    HKEY through = Open("SOFTWARE\\Vendor\\Product");
    // The link now leads to Sub.
    EXPECT_EQ("sub", Id(through));
    RegCloseKey(through);
}

// Creates by name follow links as opens do and make or find keys in the target; with
// REG_OPTION_OPEN_LINK, an existing link is opened as itself.
TEST_F(WinsimRegistryLinks, CreatingThroughALinkCreatesInItsTarget)
{
    // Dangling's target is missing but its parent Other exists; for Deep, the target's parent No
    // is missing too.
    M().registry.AddSymbolicLink("HKLM\\SOFTWARE\\Dangling", "\\REGISTRY\\MACHINE\\SOFTWARE\\Other\\Made");
    M().registry.AddSymbolicLink("HKLM\\SOFTWARE\\Deep", "\\REGISTRY\\MACHINE\\SOFTWARE\\No\\Where");
    struct Case {
        const char* label;
        const char* subKey;
        DWORD options;
        LSTATUS code;
        DWORD disposition;
        const char* made;  // where the key reached lies
    } cases[] = {
        {"the link's own name", "SOFTWARE\\Vendor\\Product", 0, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY,
         "HKLM\\SOFTWARE\\Other\\Product"},
        {"a new name below the link", "SOFTWARE\\Vendor\\Product\\New", 0, ERROR_SUCCESS, REG_CREATED_NEW_KEY,
         "HKLM\\SOFTWARE\\Other\\Product\\New"},
        {"a missing target whose parent exists", "SOFTWARE\\Dangling", 0, ERROR_SUCCESS, REG_CREATED_NEW_KEY,
         "HKLM\\SOFTWARE\\Other\\Made"},
        {"a missing target whose parent is missing too", "SOFTWARE\\Deep", 0, ERROR_FILE_NOT_FOUND, kPoison,
         nullptr},
        {"open link", "SOFTWARE\\Vendor\\Product", REG_OPTION_OPEN_LINK, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY,
         "HKLM\\SOFTWARE\\Vendor\\Product"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HKEY key = kPoisonKey;
        DWORD disposition = kPoison;
        ASSERT_EQ(c.code, RegCreateKeyExA(HKEY_LOCAL_MACHINE, c.subKey, 0, nullptr, c.options, KEY_ALL_ACCESS,
                                          nullptr, &key, &disposition));
        EXPECT_EQ(c.disposition, disposition);
        if (!c.made) {
            // Unlike a failed open, this failed create leaves both the handle and the disposition
            // as they were, and makes no part of the missing target.
            EXPECT_EQ(kPoisonKey, key);
            EXPECT_FALSE(M().registry.Exists("HKLM\\SOFTWARE\\No"));
            continue;
        }
        // NodeOf tells which node the handle names, so this checks where the key was made or
        // found, not only that it exists.
        EXPECT_EQ(NodeOf(key), M().registry.Find(c.made));
        RegCloseKey(key);
    }

    // A name below a handle to the link itself is looked up in the target.
    HKEY link = OpenW(u"SOFTWARE\\Vendor\\Product", REG_OPTION_OPEN_LINK);
    HKEY child = kPoisonKey;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(link, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr));
    EXPECT_TRUE(M().registry.Exists("HKLM\\SOFTWARE\\Other\\Product\\Child"));
    RegCloseKey(child);
    RegCloseKey(link);
    EXPECT_EQ(0u, M().OpenHandleCount());
}

// NtDeleteKey acts on the node its handle names: the link when opened with REG_OPTION_OPEN_LINK,
// otherwise the target. It refuses a target that has subkeys and a handle opened without DELETE.
TEST_F(WinsimRegistryLinks, NtDeleteKeyDeletesTheKeyTheHandleNames)
{
    struct Case {
        const char* label;
        const char16_t* subKey;
        DWORD options;
        REGSAM access;
        NTSTATUS status;
        bool linkStays;
        bool targetStays;
    } cases[] = {
        {"the link itself", u"SOFTWARE\\Vendor\\Product", REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS, 0, false, true},
        {"the target through the link, which has subkeys", u"SOFTWARE\\Vendor\\Product", 0, KEY_ALL_ACCESS,
         kStatusCannotDelete, true, true},
        {"a handle without DELETE", u"SOFTWARE\\Vendor\\Product", REG_OPTION_OPEN_LINK, KEY_READ,
         kStatusAccessDenied, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh tree for each case, since the first case deletes the link.
        SetUp();
        HKEY key = OpenW(c.subKey, c.options, c.access);
        EXPECT_EQ(c.status, NtDeleteKey(key));
        EXPECT_EQ(c.linkStays, M().registry.Exists("HKLM\\SOFTWARE\\Vendor\\Product"));
        EXPECT_EQ(c.targetStays, M().registry.Exists("HKLM\\SOFTWARE\\Other\\Product\\Sub\\Leaf"));
        // The handle still closes normally after its key was deleted.
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    }

    // A leaf reached through a link goes; the link stays, leading nowhere.
    M().registry.AddSymbolicLink("HKLM\\SOFTWARE\\ToLeaf", std::string(kTargetNt) + "\\Sub\\Leaf");
    HKEY leaf = OpenW(u"SOFTWARE\\ToLeaf");
    // Leaf has no subkeys, so deleting through ToLeaf succeeds; ToLeaf is left dangling, and
    // Resolve returns null for it.
    EXPECT_EQ(0, NtDeleteKey(leaf));
    EXPECT_FALSE(M().registry.Exists("HKLM\\SOFTWARE\\Other\\Product\\Sub\\Leaf"));
    EXPECT_TRUE(M().registry.Exists("HKLM\\SOFTWARE\\ToLeaf"));
    EXPECT_EQ(nullptr, M().registry.Resolve("HKLM\\SOFTWARE\\ToLeaf"));

    // Every call on a deleted key's handle answers so; deleting it again does nothing.
    BYTE data[8];
    DWORD size = sizeof data;
    char name[8];
    DWORD nameSize = sizeof name;
    HKEY sub = kPoisonKey;
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(leaf, "Id", nullptr, nullptr, data, &size));
    EXPECT_EQ(ERROR_KEY_DELETED, RegEnumKeyExA(leaf, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueExA(leaf, "x", 0, REG_SZ, data, 0));
    // Even opening an empty subkey name, which would reopen the key itself, is refused on a
    // deleted key.
    EXPECT_EQ(ERROR_KEY_DELETED, RegOpenKeyExA(leaf, "", 0, KEY_READ, &sub));
    // A second delete through the same handle returns success and does not fall through to ToLeaf.
    EXPECT_EQ(0, NtDeleteKey(leaf));
    EXPECT_TRUE(M().registry.Exists("HKLM\\SOFTWARE\\ToLeaf"));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(leaf));

    // A value that is no open handle, the predefined HKEY_LOCAL_MACHINE and null are each refused
    // as invalid handles.
    EXPECT_EQ(kStatusInvalidHandle, NtDeleteKey(kPoisonKey));
    EXPECT_EQ(kStatusInvalidHandle, NtDeleteKey(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(kStatusInvalidHandle, NtDeleteKey(nullptr));
    EXPECT_EQ(0u, M().OpenHandleCount());

    // The program takes it from ntdll by name.
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    FARPROC exported = GetProcAddress(ntdll, "NtDeleteKey");
    // GetProcAddress hands back the same function as the direct call, so code that looks
    // NtDeleteKey up at run time gets the simulated one.
    EXPECT_EQ(reinterpret_cast<void (*)()>(&NtDeleteKey), reinterpret_cast<void (*)()>(exported));
    EXPECT_TRUE(FreeLibrary(ntdll));
}

// Deleting by name follows links into their targets, and in every case below the link key remains.
// RegDeleteKeyEx refuses a target with subkeys with ERROR_ACCESS_DENIED, where NtDeleteKey gave
// its cannot-delete status, while SHDeleteKey removes the target's whole tree.
TEST_F(WinsimRegistryLinks, DeletionsByNameEnterTheLink)
{
    struct Case {
        const char* label;
        std::function<void(winsim::Registry&)> arrange;
        std::function<LSTATUS()> call;
        LSTATUS code;
        Names gone;
        Names kept;
    } cases[] = {
        {"RegDeleteKeyEx: a target with subkeys stays", nullptr,
         [] { return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor\\Product", 0, 0); },
         ERROR_ACCESS_DENIED, {}, {"HKLM\\SOFTWARE\\Vendor\\Product", "HKLM\\SOFTWARE\\Other\\Product"}},
        {"RegDeleteKeyEx: a target without subkeys goes, the link stays",
         [](winsim::Registry& r) {
             // ToLeaf leads to the childless Leaf, so RegDeleteKeyEx can remove Leaf.
             r.AddSymbolicLink("HKLM\\SOFTWARE\\ToLeaf", std::string(kTargetNt) + "\\Sub\\Leaf");
         },
         [] { return RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ToLeaf", 0, 0); }, ERROR_SUCCESS,
         {"HKLM\\SOFTWARE\\Other\\Product\\Sub\\Leaf"}, {"HKLM\\SOFTWARE\\ToLeaf"}},
        {"RegDeleteKeyEx: a link in the middle", nullptr,
         [] { return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor\\Product\\Sub\\Leaf", 0, 0); },
         ERROR_SUCCESS, {"HKLM\\SOFTWARE\\Other\\Product\\Sub\\Leaf"}, {"HKLM\\SOFTWARE\\Vendor\\Product"}},
        {"RegDeleteKeyEx: a link leading nowhere",
         [](winsim::Registry& r) { r.AddSymbolicLink("HKLM\\SOFTWARE\\Dangling", "\\REGISTRY\\MACHINE\\Nowhere"); },
         [] { return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dangling", 0, 0); }, ERROR_FILE_NOT_FOUND,
         {}, {"HKLM\\SOFTWARE\\Dangling"}},
        {"SHDeleteKey through a link: the target's whole tree goes", nullptr,
         [] { return SHDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vendor\\Product"); }, ERROR_SUCCESS,
         {"HKLM\\SOFTWARE\\Other\\Product"}, {"HKLM\\SOFTWARE\\Vendor\\Product", "HKLM\\SOFTWARE\\Other"}},
        {"SHDeleteKey of a key holding a link: the target goes, then the link stops it",
         [](winsim::Registry& r) {
             // Holder holds a plain key and a link to Other\Product. SHDeleteKey removes the
             // target's tree, then fails with ERROR_FILE_NOT_FOUND, leaving Plain and the link in
             // place.
             r.Create("HKLM\\SOFTWARE\\Holder\\Plain");
             r.AddSymbolicLink("HKLM\\SOFTWARE\\Holder\\Inner", kTargetNt);
         },
         [] { return SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Holder"); }, ERROR_FILE_NOT_FOUND,
         {"HKLM\\SOFTWARE\\Other\\Product"}, {"HKLM\\SOFTWARE\\Holder\\Inner", "HKLM\\SOFTWARE\\Holder\\Plain"}},
        {"SHDeleteKey of a key holding a link back up to it",
         [](winsim::Registry& r) {
             r.Create("HKLM\\SOFTWARE\\Holder");
             // Back points at Holder itself, so deleting Holder's tree meets a loop: the call
             // returns ERROR_INVALID_PARAMETER, and Back, and with it Holder, are kept.
             r.AddSymbolicLink("HKLM\\SOFTWARE\\Holder\\Back", "\\REGISTRY\\MACHINE\\SOFTWARE\\Holder");
         },
         [] { return SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Holder"); }, ERROR_INVALID_PARAMETER, {},
         {"HKLM\\SOFTWARE\\Holder\\Back"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh tree for each case, since several cases delete the target.
        SetUp();
        if (c.arrange)
            c.arrange(M().registry);
        EXPECT_EQ(c.code, c.call());
        for (const std::string& path : c.gone)
            EXPECT_FALSE(M().registry.Exists(path)) << path;
        for (const std::string& path : c.kept)
            EXPECT_TRUE(M().registry.Exists(path)) << path;
        // No call left a handle open.
        EXPECT_EQ(0u, M().OpenHandleCount());
    }
}

// Find on a path with a link in the middle returns the target's own node, the same pointer Resolve
// gives for the link, and AddSymbolicLink on an existing name returns null.
TEST_F(WinsimRegistryLinks, TheMachineAsStoredAndAsRegeditExportsIt)
{
    winsim::Registry& r = M().registry;
    const winsim::RegKeyNode* link = r.Find("HKLM\\SOFTWARE\\Vendor\\Product");
    ASSERT_NE(nullptr, link);
    EXPECT_TRUE(link->symbolicLink);
    EXPECT_EQ(r.Find("HKLM\\SOFTWARE\\Other\\Product"), r.Resolve("HKLM\\SOFTWARE\\Vendor\\Product"));
    EXPECT_EQ(r.Find("HKLM\\SOFTWARE\\Other\\Product\\Sub"), r.Find("HKLM\\SOFTWARE\\Vendor\\Product\\Sub"));
    EXPECT_EQ(nullptr, r.AddSymbolicLink("HKLM\\SOFTWARE\\Vendor\\Product", kTargetNt)) << "a key is there";

    // regedit writes a link as what it leads to, under its own name, and leaves out one
    // that leads nowhere; a link back to a key being written stops there.
    r.AddSymbolicLink("HKLM\\SOFTWARE\\Vendor\\Dangling", "\\REGISTRY\\MACHINE\\Nowhere");
    // Up sits inside the target and links back to Other\Product, which the export below is already
    // writing under Vendor\Product.
    r.AddSymbolicLink("HKLM\\SOFTWARE\\Other\\Product\\Sub\\Up", kTargetNt);
    // Leaf is removed, so Sub shows no subkey in the export.
    r.Delete("HKLM\\SOFTWARE\\Other\\Product\\Sub\\Leaf");
    // The Vendor export writes the link as its target's keys and values under the name
    // Vendor\Product. It leaves out Dangling and stops at Up without a section for it.
    EXPECT_EQ("Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor]\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product]\n\"Id\"=\"product\"\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\Sub]\n\"Id\"=\"sub\"\n\n",
              r.Export("HKLM\\SOFTWARE\\Vendor"));
    // Exporting the link's own path gives the same sections, from Vendor\Product down.
    EXPECT_EQ("Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product]\n\"Id\"=\"product\"\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\Sub]\n\"Id\"=\"sub\"\n\n",
              r.Export("HKLM\\SOFTWARE\\Vendor\\Product"));

    // The security calls open a key by name as RegOpenKeyEx does.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_EQ(DWORD(ERROR_SUCCESS),
              GetNamedSecurityInfoA("MACHINE\\SOFTWARE\\Vendor\\Product", SE_REGISTRY_KEY,
                                    OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor));
    // The descriptor the call returned is freed with LocalFree.
    LocalFree(descriptor);
    // A dangling link fails here as its open does.
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND),
              GetNamedSecurityInfoA("MACHINE\\SOFTWARE\\Vendor\\Dangling", SE_REGISTRY_KEY,
                                    OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor));
}

// Each line holds a link name, =>, and an NT target; lines starting with # are comments, and a
// trailing \r is accepted.
TEST_F(WinsimRegistryLinks, ScenarioLinksFile)
{
    std::string error;
    EXPECT_TRUE(winsim::ApplyRegistryLinkList(
        M(),
        "# the product's key, moved\n"
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Moved => \\REGISTRY\\MACHINE\\SOFTWARE\\Other\\Product\r\n",
        &error))
        << error;
    EXPECT_EQ(M().registry.Find("HKLM\\SOFTWARE\\Other\\Product"),
              M().registry.Resolve("HKLM\\SOFTWARE\\Vendor\\Moved"));
    // Errors name the file and the line, counted from 1 with blank lines included, and quote the
    // whole offending line. A line without => cannot make a link, and neither can a name a key
    // already has.
    struct Case {
        const char* label;
        const char* text;
        const char* error;
    } cases[] = {
        {"no target", "\nHKLM\\SOFTWARE\\Vendor\\X\n",
         "reglinks.txt line 2: cannot make the link \"HKLM\\SOFTWARE\\Vendor\\X\""},
        {"a key already there", "HKLM\\SOFTWARE\\Other => \\REGISTRY\\MACHINE\\SOFTWARE",
         "reglinks.txt line 1: cannot make the link \"HKLM\\SOFTWARE\\Other => \\REGISTRY\\MACHINE\\SOFTWARE\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared so that each case's message is checked on its own.
        error.clear();
        EXPECT_FALSE(winsim::ApplyRegistryLinkList(M(), c.text, &error));
        EXPECT_EQ(c.error, error);
    }
}

}  // namespace
