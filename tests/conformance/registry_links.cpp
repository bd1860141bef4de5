// Registry symbolic links: made with REG_OPTION_CREATE_LINK and a REG_LINK
// SymbolicLinkValue, followed by every open, opened as themselves with
// REG_OPTION_OPEN_LINK, and deleted as themselves only by NtDeleteKey on such a handle.
// Every link the cases make goes again at the end, so that the scratch key's removal
// never enters one.
#include "probe.h"

#include <stdio.h>
#include <string.h>

#include <string>

#ifdef _WIN32
// ntdll's export, which the SDK headers do not declare; taken with GetProcAddress as
// the program takes it.
extern "C" NTSTATUS NTAPI NtDeleteKey(HANDLE key);
#endif

namespace probe {
namespace {

// The subkey of the scratch key under which every link case lives.
const char kLinks[] = "Links";
// The same place spelled as a kernel path, which is the form Target builds link targets from.
const char kNtScratch[] = "\\REGISTRY\\MACHINE\\SOFTWARE\\PellsweepProbe\\Links\\";

// Set by LinkCases from ntdll. The cases run only when it is non-null, and Cleanup checks it
// before each DeleteLink.
decltype(&NtDeleteKey) g_deleteKey = nullptr;

// Gives the path relative to HKEY_LOCAL_MACHINE. At("") ends in a backslash, which the enum_parent
// case relies on to open Links itself.
std::string At(const char* rest)
{
    return Sub(kLinks) + "\\" + rest;
}

std::string Target(const char* rest)
{
    return kNtScratch + std::string(rest);
}

// The same three-way report as OpenCase: sentinel untouched, non-null, or null.
std::string HandleText(HKEY key)
{
    return key == kPoisonKey ? "untouched" : key ? "set" : "null";
}

// Every subkey and every value (name:type:size) of an open key.
std::string Content(HKEY key)
{
    // Values are listed as name:type:size, with the type in decimal.
    std::string values;
    LSTATUS code = ERROR_SUCCESS;
    for (DWORD index = 0; index < 64; index++) {
        char name[256];
        DWORD size = sizeof name;
        DWORD type = kPoison;
        DWORD dataSize = kPoison;
        // NULL data with a size pointer asks only for the size of each value's data.
        code = RegEnumValueA(key, index, name, &size, nullptr, &type, nullptr, &dataSize);
        if (code != ERROR_SUCCESS)
            break;
        values += std::string(index ? "," : "") + name + ":" + std::to_string(type) + ":" + D(dataSize);
    }
    // Subkeys come from SubkeyList, so the output shows whichever key the handle actually reaches.
    return "subkeys=" + SubkeyList(key) + " values=[" + values + "] end=" + std::to_string(code);
}

// Opens a key below the links' scratch key and shows what the handle reaches.
void OpenShow(const char* name, const char* rest, DWORD options = 0)
{
    HKEY key = kPoisonKey;
    // Read access only. Options 0 follows links, while REG_OPTION_OPEN_LINK opens the link key
    // itself.
    LSTATUS code = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(At(rest)).c_str(), options, KEY_READ, &key);
    Line(name, "rc=%d handle=%s %s", static_cast<int>(code), HandleText(key).c_str(),
         code == ERROR_SUCCESS ? Content(key).c_str() : "");
    if (code == ERROR_SUCCESS)
        Close(key);
}

// Opens the link key itself rather than its target, and returns null on failure. The default
// access is full. DeleteCases asks for KEY_READ in one case.
HKEY OpenLink(const char* rest, REGSAM access = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(At(rest)).c_str(), REG_OPTION_OPEN_LINK, access, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

LSTATUS SetTarget(HKEY link, const std::string& target, bool withNul = false)
{
    Wide text = W(target);
    // The UTF-16 byte count, without the NUL unless withNul is set. A 40-character target is 80
    // bytes, or 82 with withNul.
    DWORD size = static_cast<DWORD>((text.size() + (withNul ? 1 : 0)) * sizeof(WCHAR));
    return RegSetValueExW(link, W("SymbolicLinkValue").c_str(), 0, REG_LINK,
                          reinterpret_cast<const BYTE*>(text.c_str()), size);
}

// A link made through the API, its target set as given.
void MakeLink(const char* rest, const std::string& target, bool withNul = false)
{
    // If the link cannot be created, nothing is written. The SetTarget result is not checked.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(At(rest)).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    SetTarget(key, target, withNul);
    Close(key);
}

// A plain key, not a link, below Links.
void MakeKey(const char* rest)
{
    Close(Create((std::string(kLinks) + "\\" + rest).c_str()));
}

// Removes a link itself, as only NtDeleteKey on a handle opened as the link does.
NTSTATUS DeleteLink(const char* rest)
{
    // Returns -1 when the link cannot be opened as itself, so Cleanup lists that name as left.
    HKEY link = OpenLink(rest);
    if (!link)
        return -1;
    // The handle is still closed after the delete, whatever status the delete returns.
    NTSTATUS status = g_deleteKey(link);
    Close(link);
    return status;
}

void CreateCases()
{
    // Target gets a subkey Sub and a value Id, so an open through a link shows Target's content.
    MakeKey("Target\\Sub");
    HKEY target = Create((std::string(kLinks) + "\\Target").c_str());
    SetSz(target, "Id", "target");
    Close(target);

    HKEY key = kPoisonKey;
    DWORD disposition = kPoison;
    // A fresh link with no target yet. Content shows what such a key holds.
    LSTATUS code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(At("Link")).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                                   KEY_ALL_ACCESS, nullptr, &key, &disposition);
    Line("links.create", "rc=%d disposition=%s handle=%s %s", static_cast<int>(code), D(disposition).c_str(),
         HandleText(key).c_str(), code == ERROR_SUCCESS ? Content(key).c_str() : "");
    if (code == ERROR_SUCCESS) {
        // The target is set first. Then a REG_LINK value under another name, and SymbolicLinkValue
        // again as REG_SZ, each with its result.
        Line("links.set_target", "rc=%d", static_cast<int>(SetTarget(key, Target("Target"))));
        Wide text = W(Target("Sub"));
        Line("links.set_other_name", "rc=%d",
             static_cast<int>(RegSetValueExW(key, W("Other").c_str(), 0, REG_LINK,
                                             reinterpret_cast<const BYTE*>(text.c_str()),
                                             static_cast<DWORD>(text.size() * sizeof(WCHAR)))));
        Line("links.set_target_as_string", "rc=%d",
             static_cast<int>(RegSetValueExW(key, W("SymbolicLinkValue").c_str(), 0, REG_SZ,
                                             reinterpret_cast<const BYTE*>(text.c_str()),
                                             static_cast<DWORD>(text.size() * sizeof(WCHAR)))));
        Close(key);
    }

    struct {
        const char* name;
        const char* rest;
    } existing[] = {{"links.create_over_link", "Link"}, {"links.create_over_key", "Target"}};
    // REG_OPTION_CREATE_LINK over an existing link, and over an existing plain key.
    for (const auto& c : existing) {
        key = kPoisonKey;
        disposition = kPoison;
        code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(At(c.rest)).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                               KEY_ALL_ACCESS, nullptr, &key, &disposition);
        Line(c.name, "rc=%d disposition=%s handle=%s", static_cast<int>(code), D(disposition).c_str(),
             HandleText(key).c_str());
        // Only a successful call's handle is closed, never an unwritten sentinel.
        Close(code == ERROR_SUCCESS ? key : nullptr);
    }

    key = kPoisonKey;
    disposition = kPoison;
    // The ANSI call, with the parents Made and Made\On not existing yet.
    code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, At("Made\\On\\Way").c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                           KEY_ALL_ACCESS, nullptr, &key, &disposition);
    Line("links.create_a_missing_parents", "rc=%d disposition=%s handle=%s", static_cast<int>(code),
         D(disposition).c_str(), HandleText(key).c_str());
    Close(code == ERROR_SUCCESS ? key : nullptr);
    // Shows what the parent Made\On turned out to be, and what it holds.
    OpenShow("links.create_a_missing_parents.parent", "Made\\On");
}

void OpenThroughCases()
{
    // A plain open of the link, then a path that continues past the link.
    OpenShow("links.open_through", "Link");
    OpenShow("links.open_through_middle", "Link\\Sub");
    // The same two paths opened with REG_OPTION_OPEN_LINK, then that option on a key that is not a
    // link.
    OpenShow("links.open_link", "Link", REG_OPTION_OPEN_LINK);
    OpenShow("links.open_link_middle", "Link\\Sub", REG_OPTION_OPEN_LINK);
    OpenShow("links.open_link_plain_key", "Target", REG_OPTION_OPEN_LINK);
    HKEY key = kPoisonKey;
    // The plain open again, through the ANSI call.
    LSTATUS code = RegOpenKeyExA(HKEY_LOCAL_MACHINE, At("Link").c_str(), 0, KEY_READ, &key);
    Line("links.open_through_a", "rc=%d handle=%s %s", static_cast<int>(code), HandleText(key).c_str(),
         code == ERROR_SUCCESS ? Content(key).c_str() : "");
    Close(code == ERROR_SUCCESS ? key : nullptr);
    // Opens Links itself, listing every link as a subkey.
    OpenShow("links.enum_parent", "");

    // Opened as itself for the value reads. The handle is kept until after the create below it.
    HKEY link = OpenLink("Link");
    BYTE data[128];
    memset(data, kFill, sizeof data);
    DWORD type = kPoison;
    DWORD size = sizeof data;
    code = RegQueryValueExW(link, W("SymbolicLinkValue").c_str(), nullptr, &type, data, &size);
    Line("links.query_target_w", "rc=%d type=%s size=%s data=%s", static_cast<int>(code), D(type).c_str(),
         D(size).c_str(), Escape(data, code == ERROR_SUCCESS ? size + 2 : 0).c_str());
    memset(data, kFill, sizeof data);
    type = kPoison;
    size = sizeof data;
    // The value name in lower case, through the ANSI call.
    code = RegQueryValueExA(link, "symboliclinkvalue", nullptr, &type, data, &size);
    Line("links.query_target_a", "rc=%d type=%s size=%s data=%s", static_cast<int>(code), D(type).c_str(),
         D(size).c_str(), Escape(data, code == ERROR_SUCCESS ? size + 2 : 0).c_str());
    // A name below a handle to the link itself is looked up in the target.
    HKEY child = kPoisonKey;
    code = RegCreateKeyExA(link, "Child", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &child,
                           nullptr);
    Line("links.create_below_link_handle", "rc=%d handle=%s", static_cast<int>(code), HandleText(child).c_str());
    Close(code == ERROR_SUCCESS ? child : nullptr);
    Close(link);
    OpenShow("links.create_below_link_handle.target", "Target");

    key = kPoisonKey;
    DWORD disposition = kPoison;
    // REG_OPTION_OPEN_LINK passed to RegCreateKeyExW for a link that already exists.
    code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(At("Link")).c_str(), 0, nullptr, REG_OPTION_OPEN_LINK,
                           KEY_READ, nullptr, &key, &disposition);
    Line("links.create_open_link", "rc=%d disposition=%s %s", static_cast<int>(code), D(disposition).c_str(),
         code == ERROR_SUCCESS ? Content(key).c_str() : "");
    Close(code == ERROR_SUCCESS ? key : nullptr);
    disposition = kPoison;
    key = kPoisonKey;
    // Creates a new key by a path through the link. OpenShow then looks for it under Target.
    code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(At("Link\\New")).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ, nullptr, &key, &disposition);
    Line("links.create_through_new", "rc=%d disposition=%s", static_cast<int>(code), D(disposition).c_str());
    Close(code == ERROR_SUCCESS ? key : nullptr);
    OpenShow("links.create_through_new.target", "Target\\New");
}

// Targets as the link value may hold them, and what an open through each finds.
void TargetCases()
{
    // Each case makes a link under its own name with the target as given, then opens it normally.
    // Only withNul counts the NUL. The relative and Win32 forms are not kernel paths. Loop names
    // itself.
    struct {
        const char* name;
        const char* link;
        std::string target;
        bool withNul;
    } cases[] = {
        {"links.target.with_nul", "WithNul", Target("Target"), true},
        {"links.target.lower_case", "Lower", "\\registry\\machine\\software\\pellsweepprobe\\links\\target", false},
        {"links.target.trailing_separator", "Trailing", Target("Target\\"), false},
        {"links.target.doubled_separator", "Doubled", Target("\\Target"), false},
        {"links.target.relative", "Relative", "SOFTWARE\\PellsweepProbe\\Links\\Target", false},
        {"links.target.win32_name", "Win32Name", "HKEY_LOCAL_MACHINE\\SOFTWARE\\PellsweepProbe\\Links\\Target", false},
        {"links.target.missing", "Dangling", Target("Nowhere"), false},
        {"links.target.to_link", "ToLink", Target("Link"), false},
        {"links.target.through_link", "ThroughLink", Target("Link\\Sub"), false},
        {"links.target.itself", "Loop", Target("Loop"), false},
    };
    // MakeLink fails silently, so a link that could not be made shows up only in the open that
    // follows.
    for (const auto& c : cases) {
        MakeLink(c.link, c.target, c.withNul);
        OpenShow(c.name, c.link);
    }
    HKEY key = nullptr;
    // A link with no SymbolicLinkValue at all. The create result is not checked.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(At("NoValue")).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    Close(key);
    OpenShow("links.target.no_value", "NoValue");
    // The dangling link and a path below it, both opened with REG_OPTION_OPEN_LINK.
    OpenShow("links.target.missing.open_link", "Dangling", REG_OPTION_OPEN_LINK);
    OpenShow("links.target.missing.below", "Dangling\\Sub", REG_OPTION_OPEN_LINK);

    // A chain of links, each to the one before: the last that an open still follows.
    for (int n = 1; n <= 33; n++) {
        char name[16];
        snprintf(name, sizeof name, "C%d", n);
        char previous[16];
        snprintf(previous, sizeof previous, "C%d", n - 1);
        // C1 points at Target and each later Cn at C(n-1). Opening C32 follows 32 links and C33
        // follows 33.
        MakeLink(name, n == 1 ? Target("Target") : Target(previous));
    }
    OpenShow("links.chain_of_32", "C32");
    OpenShow("links.chain_of_33", "C33");

    // An open that may create makes a missing target whose parent exists.
    DWORD disposition = kPoison;
    key = kPoisonKey;
    // Dangling's target, Nowhere, is missing, but its parent Links exists.
    LSTATUS code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(At("Dangling")).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_READ, nullptr, &key, &disposition);
    Line("links.create_through_missing", "rc=%d disposition=%s handle=%s", static_cast<int>(code),
         D(disposition).c_str(), HandleText(key).c_str());
    Close(code == ERROR_SUCCESS ? key : nullptr);
    OpenShow("links.create_through_missing.target", "Nowhere");
    // Dangling2's target lies below No, which does not exist either.
    MakeLink("Dangling2", Target("No\\Where"));
    disposition = kPoison;
    key = kPoisonKey;
    code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(At("Dangling2")).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ, nullptr, &key, &disposition);
    Line("links.create_through_missing_parent", "rc=%d disposition=%s handle=%s", static_cast<int>(code),
         D(disposition).c_str(), HandleText(key).c_str());
    Close(code == ERROR_SUCCESS ? key : nullptr);

    // A link given a new target, and one whose target value goes.
    HKEY link = OpenLink("ToLink");
    // ToLink pointed at Link; it now points at Target\Sub directly.
    Line("links.retarget", "rc=%d", static_cast<int>(SetTarget(link, Target("Target\\Sub"))));
    Close(link);
    OpenShow("links.retarget.open", "ToLink");
    link = OpenLink("ThroughLink");
    // With its value gone, ThroughLink is a link with no target, like NoValue.
    Line("links.delete_target_value", "rc=%d",
         static_cast<int>(RegDeleteValueW(link, W("SymbolicLinkValue").c_str())));
    Close(link);
    OpenShow("links.delete_target_value.open", "ThroughLink");
}

void DeleteCases()
{
    // RegDeleteKeyEx opens the name as any open does: the target goes, the link stays.
    Line("links.deletekeyex_target_with_subkeys", "rc=%d",
         static_cast<int>(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(At("Link")).c_str(), 0, 0)));
    // A fresh plain key, Leaf, and a link ToLeaf to it.
    MakeKey("Leaf");
    MakeLink("ToLeaf", Target("Leaf"));
    Line("links.deletekeyex_leaf_target", "rc=%d",
         static_cast<int>(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(At("ToLeaf")).c_str(), 0, 0)));
    OpenShow("links.deletekeyex_leaf_target.link", "ToLeaf", REG_OPTION_OPEN_LINK);
    OpenShow("links.deletekeyex_leaf_target.target", "Leaf");
    // The same delete again, now that Leaf should be gone.
    Line("links.deletekeyex_missing_target", "rc=%d",
         static_cast<int>(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(At("ToLeaf")).c_str(), 0, 0)));
    // Leaf three levels under Target, deleted by a path that passes through Link in its middle.
    MakeKey("Target\\Sub\\Leaf");
    Line("links.deletekeyex_middle", "rc=%d",
         static_cast<int>(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(At("Link\\Sub\\Leaf")).c_str(), 0, 0)));
    OpenShow("links.deletekeyex_middle.target", "Target\\Sub");

    // NtDeleteKey on the link itself: the link goes, the target keeps everything.
    HKEY link = OpenLink("Lower");
    // Lower's target is the lower-case spelling of Target. The status is printed in hex, and the
    // handle is then used for every call that follows.
    Line("links.ntdeletekey_link", "status=%s", Hex(static_cast<DWORD>(g_deleteKey(link))).c_str());
    BYTE data[16];
    DWORD size = sizeof data;
    HKEY sub = kPoisonKey;
    // sub is seeded with the sentinel. The open and the create below both write into it.
    std::string after = "query=" + std::to_string(RegQueryValueExW(link, W("SymbolicLinkValue").c_str(), nullptr,
                                                                   nullptr, data, &size));
    char name[32];
    DWORD nameSize = sizeof name;
    after += " enum_key=" + std::to_string(RegEnumKeyExA(link, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
    nameSize = sizeof name;
    after += " enum_value=" +
             std::to_string(RegEnumValueA(link, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
    after += " set=" + std::to_string(RegSetValueExA(link, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1));
    after += " delete_value=" + std::to_string(RegDeleteValueA(link, "SymbolicLinkValue"));
    after += " open=" + std::to_string(RegOpenKeyExA(link, "", 0, KEY_READ, &sub));
    after += " create=" + std::to_string(
                              RegCreateKeyExA(link, "x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
    Line("links.ntdeletekey_link.handle", "%s", after.c_str());
    // A second NtDeleteKey on the same, already deleted handle.
    Line("links.ntdeletekey_link.again", "status=%s", Hex(static_cast<DWORD>(g_deleteKey(link))).c_str());
    Close(link);
    OpenShow("links.ntdeletekey_link.gone", "Lower", REG_OPTION_OPEN_LINK);
    OpenShow("links.ntdeletekey_link.target", "Target");

    HKEY target = nullptr;
    // Target opened by its own path, as a plain key with subkeys. The open's result is not
    // checked.
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, At("Target").c_str(), 0, KEY_ALL_ACCESS, &target);
    Line("links.ntdeletekey_subkeys", "status=%s", Hex(static_cast<DWORD>(g_deleteKey(target))).c_str());
    Close(target);
    // Trailing opened as itself with read access only.
    link = OpenLink("Trailing", KEY_READ);
    Line("links.ntdeletekey_read_only", "status=%s", Hex(static_cast<DWORD>(g_deleteKey(link))).c_str());
    Close(link);
    // The sentinel pointer, the predefined root and null, each passed as the handle.
    Line("links.ntdeletekey_bad_handles", "poison=%s root=%s null=%s",
         Hex(static_cast<DWORD>(g_deleteKey(kPoisonPointer))).c_str(),
         Hex(static_cast<DWORD>(g_deleteKey(HKEY_LOCAL_MACHINE))).c_str(),
         Hex(static_cast<DWORD>(g_deleteKey(nullptr))).c_str());

    // NtDeleteKey on a handle opened through a link: the target goes.
    MakeKey("Leaf");
    // Leaf is made again, and ToLeaf still names it, so this plain open reaches Leaf itself.
    target = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(At("ToLeaf")).c_str(), 0, KEY_ALL_ACCESS, &target);
    Line("links.ntdeletekey_through", "status=%s", Hex(static_cast<DWORD>(g_deleteKey(target))).c_str());
    Close(target);
    OpenShow("links.ntdeletekey_through.link", "ToLeaf", REG_OPTION_OPEN_LINK);
    OpenShow("links.ntdeletekey_through.target", "Leaf");

    // A tree deleted through a link: the target's tree goes, the link stays.
    MakeKey("Tree\\A\\B");
    // ToTree names Tree, which holds A\B.
    MakeLink("ToTree", Target("Tree"));
    // Deletes through the link. The two OpenShow calls then show which key remains.
    Line("links.shdeletekey_through", "rc=%d",
         static_cast<int>(SHDeleteKeyW(HKEY_LOCAL_MACHINE, W(At("ToTree")).c_str())));
    OpenShow("links.shdeletekey_through.link", "ToTree", REG_OPTION_OPEN_LINK);
    OpenShow("links.shdeletekey_through.target", "Tree");
    // A tree holding a link: the walk enters it and deletes the target, then stops at the link.
    MakeKey("Outside\\Deep");
    // Holder contains the link Inner, whose target Outside holds Deep.
    MakeKey("Holder");
    // Made below Holder, so deleting the Holder tree must walk past a link.
    MakeLink("Holder\\Inner", Target("Outside"));
    Line("links.shdeletekey_holder", "rc=%d",
         static_cast<int>(SHDeleteKeyW(HKEY_LOCAL_MACHINE, W(At("Holder")).c_str())));
    OpenShow("links.shdeletekey_holder.holder", "Holder");
    OpenShow("links.shdeletekey_holder.outside", "Outside");
}

void SecurityCases()
{
    MakeLink("Secured", Target("Target"));
    PSECURITY_DESCRIPTOR descriptor = kPoisonPointer;
    PSID owner = kPoisonPointer;
    // The name is MACHINE followed by the path, the form GetNamedSecurityInfoA uses for keys under
    // HKEY_LOCAL_MACHINE.
    DWORD code = GetNamedSecurityInfoA(("MACHINE\\" + Sub(kLinks) + "\\Secured").c_str(), SE_REGISTRY_KEY,
                                       OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor);
    Line("links.named_security_through", "rc=%u owner=%s", static_cast<unsigned>(code),
         owner == kPoisonPointer ? "untouched" : owner ? "set" : "null");
    // The descriptor is freed only on success, since only then does it hold an allocation.
    if (code == ERROR_SUCCESS)
        LocalFree(descriptor);
    descriptor = kPoisonPointer;
    owner = kPoisonPointer;
    // Dangling2's target is missing, along with its parent.
    code = GetNamedSecurityInfoA(("MACHINE\\" + Sub(kLinks) + "\\Dangling2").c_str(), SE_REGISTRY_KEY,
                                 OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor);
    Line("links.named_security_missing_target", "rc=%u owner=%s", static_cast<unsigned>(code),
         owner == kPoisonPointer ? "untouched" : owner ? "set" : "null");
    if (code == ERROR_SUCCESS)
        LocalFree(descriptor);
}

// Every link the cases made, removed as itself, then the rest.
void Cleanup()
{
    // Every link the cases make, including the ones inside Holder and Made\On. Any name DeleteLink
    // cannot open as a link counts as left.
    const char* links[] = {"Link", "Made\\On\\Way", "WithNul", "Trailing", "Doubled", "Relative", "Win32Name",
                           "Dangling", "ToLink", "ThroughLink", "Loop", "NoValue", "Dangling2", "ToLeaf",
                           "ToTree", "Holder\\Inner", "Secured"};
    std::string failed;
    for (const char* link : links) {
        // Without g_deleteKey no case ran, so no link is deleted and none is listed.
        if (g_deleteKey && DeleteLink(link) != 0)
            failed += std::string(failed.empty() ? "" : ",") + link;
    }
    for (int n = 1; n <= 33; n++) {
        char name[16];
        snprintf(name, sizeof name, "C%d", n);
        if (g_deleteKey && DeleteLink(name) != 0)
            failed += std::string(failed.empty() ? "" : ",") + name;
    }
    // The tree delete runs after the links, and its code is reported with the list of links that
    // could not be removed.
    Line("links.cleanup", "links_left=[%s] tree=%d", failed.c_str(),
         static_cast<int>(SHDeleteKeyA(HKEY_LOCAL_MACHINE, Sub(kLinks).c_str())));
}

}  // namespace

void LinkCases()
{
    // Loaded here only to look up the export, and freed at the end.
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    // Converts the GetProcAddress result through a plain function pointer type, then to the
    // NtDeleteKey type.
    g_deleteKey = ntdll ? reinterpret_cast<decltype(&NtDeleteKey)>(
                              reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtDeleteKey")))
                        : nullptr;
    Line("links.ntdeletekey_export", "found=%s", g_deleteKey ? "yes" : "no");
    // The cases run only when the export was found, since DeleteLink and several delete cases call
    // it. Cleanup runs either way.
    if (g_deleteKey) {
        CreateCases();
        OpenThroughCases();
        TargetCases();
        DeleteCases();
        SecurityCases();
    }
    Cleanup();
    if (ntdll)
        FreeLibrary(ntdll);
}

}  // namespace probe
