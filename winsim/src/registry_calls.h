// What the Reg* calls share: the key behind a handle, the walk down a path in
// a registry view, and the names and data of the A and W calls as the registry
// keeps them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "winsim/machine.h"

namespace winsim::reg {

// The key behind a handle: a root, or an open key whose handle was opened with
// the rights the call needs. Sets *code when unusable.
RegKeyNode* KeyOf(HKEY key, LSTATUS* code, ACCESS_MASK needed = 0);

// The owner of a key, for a handle that keeps it alive after a deletion.
std::shared_ptr<RegKeyNode> SharedOf(RegKeyNode* node);

// What a walk does with the last name of its path when it names a symbolic link: follow
// it as every open does, take the link itself (REG_OPTION_OPEN_LINK), or make the name a
// new link (REG_OPTION_CREATE_LINK; ERROR_ALREADY_EXISTS when any key is there).
enum class LastName { Follow, OpenLink, CreateLink };

// Walks a relative path (UTF-8, as the registry keeps names). The configuration manager
// skips a run of backslashes between or after names as one separator; a leading one is a
// syntax error, except below HKEY_CLASSES_ROOT, which accepts it. In the 32-bit view each
// redirected key on the way, the start and the end included, leads into its Wow6432Node.
// A symbolic link on the way leads to its target, the start included when a name follows it.
LSTATUS Walk(HKEY key, RegKeyNode* start, const char* subKey, REGSAM view, bool create, RegKeyNode** result,
             bool* created = nullptr, LastName last = LastName::Follow);

// Deletes a key with everything below it, depth first. Each key is opened to be
// listed and deleted, so a key whose DACL refuses that stops the deletion there:
// what was deleted before it stays deleted, the key and those above it stay.
// A symbolic link below it is opened as any subkey is, so the walk enters its target
// and deletes that; the link stays, and the next look at it fails the whole deletion.
LSTATUS DeleteTree(RegKeyNode* node);

// A name or path an A call is given, as the registry keeps it; null stays null.
struct Name {
    Name(const char* ansi) : given(ansi != nullptr), text(ansi ? AnsiToUtf8(ansi) : "") {}
    Name(const WCHAR* wide) : given(wide != nullptr)
    {
        size_t length = 0;
        while (wide && wide[length])
            length++;
        text = Utf16ToUtf8(wide ? wide : u"", length);
    }
    const char* Get() const { return given ? text.c_str() : nullptr; }
    bool given;
    std::string text;
};

// The fault argument of a call: an A call's as given, a W call's in UTF-8.
std::string FaultArgument(const char* ansi);
std::string FaultArgument(const WCHAR* wide);

// A stored name or string data as an A call hands it out (the code page with its best
// fit) or a W call (UTF-16): the characters, and the byte count of each.
std::string OutName(const std::string& stored, char);
std::u16string OutName(const std::string& stored, WCHAR);
std::vector<BYTE> OutData(const RegValue& value, char);
std::vector<BYTE> OutData(const RegValue& value, WCHAR);

// Data an A call writes (ANSI) or a W call (UTF-16), as the registry keeps it.
std::vector<BYTE> InData(DWORD type, const BYTE* data, DWORD size, char);
std::vector<BYTE> InData(DWORD type, const BYTE* data, DWORD size, WCHAR);

}  // namespace winsim::reg
