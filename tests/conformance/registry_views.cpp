// The 32- and 64-bit registry views, and the keys they share.
#include "probe.h"

#include <string.h>

#include <vector>

namespace probe {
namespace {

// The registry views of 64-bit Windows, as a 64-bit program reaches them: the
// 32-bit view of SOFTWARE below SOFTWARE\Wow6432Node, of the classes below
// SOFTWARE\Classes\Wow6432Node. The probe runs as a 64-bit program on 64-bit Windows.
HKEY ViewOpenCase(const char* name, HKEY root, const char* subKey, REGSAM view)
{
    // The handle starts as kPoisonKey so the line can tell what RegOpenKeyExA did with it:
    // "untouched" if the call left it alone, "null" if it wrote null, and "set" otherwise.
    HKEY key = kPoisonKey;
    // The view flag is ORed into the access mask. Callers pass 0 to open the path exactly as
    // written, with no view chosen.
    LSTATUS code = RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS | view, &key);
    Line(name, "rc=%d handle=%s", static_cast<int>(code), key == kPoisonKey ? "untouched" : key ? "set" : "null");
    // Only a successful open hands back its handle. Any failure gives nullptr, and the callers
    // pass the result straight on to Close.
    if (code == ERROR_SUCCESS)
        return key;
    return nullptr;
}

// Whether two open keys are one key: the system names each by its own place.
bool SameKey(HKEY a, HKEY b)
{
    // Each buffer is 4096 ULONGs, 16384 bytes. It receives an OBJECT_NAME_INFORMATION header
    // followed by the name's characters.
    std::vector<ULONG> first(4096), second(4096);
    ULONG length = 0;
    // NtQueryObject returns an NTSTATUS, and negative values are failures. If either query fails,
    // the keys count as different.
    if (NtQueryObject(a, ObjectNameInformation, first.data(), static_cast<ULONG>(first.size() * sizeof(ULONG)),
                      &length) < 0 ||
        NtQueryObject(b, ObjectNameInformation, second.data(), static_cast<ULONG>(second.size() * sizeof(ULONG)),
                      &length) < 0)
        return false;
    const UNICODE_STRING& x = reinterpret_cast<OBJECT_NAME_INFORMATION*>(first.data())->Name;
    const UNICODE_STRING& y = reinterpret_cast<OBJECT_NAME_INFORMATION*>(second.data())->Name;
    // UNICODE_STRING lengths are in bytes. So memcmp over x.Length bytes compares the whole name,
    // and names of different lengths never reach memcmp.
    return x.Length == y.Length && memcmp(x.Buffer, y.Buffer, x.Length) == 0;
}

// A key made in the 64-bit view, then opened in both: a key the views share is one
// key (AppID, App Paths); a redirected one (CLSID) is not there in the 32-bit view.
void SharedViewCase(const char* name, HKEY root, const char* path)
{
    HKEY made = nullptr;
    // The key is made with KEY_WOW64_64KEY so that it lands in the 64-bit view. Only its existence
    // matters, so the handle is closed at once.
    LSTATUS created = RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &made, nullptr);
    Close(created == ERROR_SUCCESS ? made : nullptr);
    HKEY key64 = nullptr;
    HKEY key32 = nullptr;
    LSTATUS open64 = RegOpenKeyExA(root, path, 0, KEY_READ | KEY_WOW64_64KEY, &key64);
    // For a redirected path, nothing was made in the 32-bit view, so this open reports the missing
    // key.
    LSTATUS open32 = RegOpenKeyExA(root, path, 0, KEY_READ | KEY_WOW64_32KEY, &key32);
    // The && chain reaches SameKey only when both opens succeeded, so a failed open's null handle
    // is never queried.
    bool same = open64 == ERROR_SUCCESS && open32 == ERROR_SUCCESS && SameKey(key64, key32);
    Line(name, "create=%d open64=%d open32=%d same_key=%s", static_cast<int>(created), static_cast<int>(open64),
         static_cast<int>(open32), same ? "yes" : "no");
    Close(open64 == ERROR_SUCCESS ? key64 : nullptr);
    Close(open32 == ERROR_SUCCESS ? key32 : nullptr);
    // The key is deleted in the 64-bit view, where it was made. The return code is not recorded.
    RegDeleteKeyExA(root, path, KEY_WOW64_64KEY, 0);
}

}  // namespace

void ViewCases()
{
    // The path lies below SOFTWARE, so a 32-bit create lands below SOFTWARE\Wow6432Node.
    const char* path = "SOFTWARE\\PellsweepProbe\\View";
    HKEY key = kPoisonKey;
    // The disposition is poisoned so that D shows whether the create wrote it.
    DWORD disposition = kPoison;
    LSTATUS code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, &disposition);
    Line("view.create_32", "rc=%d disposition=%s", static_cast<int>(code), D(disposition).c_str());
    Close(code == ERROR_SUCCESS ? key : nullptr);
    Close(ViewOpenCase("view.open_32", HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY));
    Close(ViewOpenCase("view.open_64", HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY));
    // With no view flag, this spells out the 32-bit location that the KEY_WOW64_32KEY opens above
    // reach through redirection.
    Close(ViewOpenCase("view.open_wow6432node_path", HKEY_LOCAL_MACHINE,
                       "SOFTWARE\\Wow6432Node\\PellsweepProbe\\View", 0));
    // This opens the redirected SOFTWARE itself. The relative open below, with no view flag, shows
    // whether a path below a 32-bit handle stays in that view.
    HKEY software = ViewOpenCase("view.open_software_32", HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_WOW64_32KEY);
    if (software)
        Close(ViewOpenCase("view.open_below_software_32", software, "PellsweepProbe\\View", 0));
    Close(software);

    code = RegCreateKeyExA(HKEY_CLASSES_ROOT, "PellsweepProbeClass", 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    // This create passes no disposition pointer, so only the return code is recorded.
    Line("view.create_class_32", "rc=%d", static_cast<int>(code));
    Close(code == ERROR_SUCCESS ? key : nullptr);
    Close(ViewOpenCase("view.open_class_in_classes_wow6432node", HKEY_LOCAL_MACHINE,
                       "SOFTWARE\\Classes\\Wow6432Node\\PellsweepProbeClass", 0));
    Close(ViewOpenCase("view.open_class_64", HKEY_CLASSES_ROOT, "PellsweepProbeClass", KEY_WOW64_64KEY));

    // SOFTWARE's probe key still holds View. The line records what RegDeleteKeyExA returns for a
    // key that has a subkey.
    Line("view.deletekeyex_with_subkey", "rc=%d",
         static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\PellsweepProbe", KEY_WOW64_32KEY, 0)));
    // Nothing was made in the 64-bit view, so this records the code for deleting a key that is not
    // there.
    Line("view.deletekeyex_64_missing", "rc=%d",
         static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY, 0)));
    Line("view.deletekeyex_32", "rc=%d", static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, 0)));
    Close(ViewOpenCase("view.deletekeyex_32_gone", HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY));
    // The same delete is repeated after the key is gone, recording the code for a second delete.
    Line("view.deletekeyex_32_again", "rc=%d",
         static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, 0)));
    // View is gone by now, so the parent is a leaf and RegDeleteKeyExA can remove it. Both deletes
    // use the 32-bit view in which the keys were made.
    Line("view.cleanup", "rc=%d rc=%d",
         static_cast<int>(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\PellsweepProbe", KEY_WOW64_32KEY, 0)),
         static_cast<int>(RegDeleteKeyExA(HKEY_CLASSES_ROOT, "PellsweepProbeClass", KEY_WOW64_32KEY, 0)));
}

// Each case makes, checks and deletes its own key, so the three do not depend on one another.
void SharedViewCases()
{
    SharedViewCase("view.shared.appid", HKEY_CLASSES_ROOT, "AppID\\PellsweepProbe");
    SharedViewCase("view.shared.app_paths", HKEY_LOCAL_MACHINE,
                   "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\PellsweepProbe.exe");
    SharedViewCase("view.redirected.clsid", HKEY_CLASSES_ROOT, "CLSID\\PellsweepProbe");
}

}  // namespace probe
