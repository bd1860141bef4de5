// The Reg* calls on keys: open, create, close, list, delete, and the name of an open key.
#include <cstring>
#include <iterator>

#include "registry_calls.h"

using winsim::Current;
using winsim::Handle;
using winsim::RegKeyNode;
using winsim::reg::FaultArgument;
using winsim::reg::KeyOf;
using winsim::reg::Name;
using winsim::reg::OutName;
using winsim::reg::DeleteTree;
using winsim::reg::SharedOf;
using winsim::reg::Walk;

namespace {

using winsim::reg::LastName;

template <typename Char>
LSTATUS OpenKey(const char* call, HKEY key, const Char* subKey, DWORD options, REGSAM access, PHKEY result)
{
    winsim::Machine& m = Current();
    if (!result)
        return ERROR_INVALID_PARAMETER;
    if (!key)
        return ERROR_INVALID_HANDLE;  // refused before the result is touched
    *result = nullptr;  // as on Windows, a failed open leaves a null handle
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* start = KeyOf(key, &code);
    if (!start)
        return code;
    if (DWORD fault = m.TakeFault(call, FaultArgument(subKey)))
        return static_cast<LSTATUS>(fault);
    RegKeyNode* node = nullptr;
    LastName last = (options & REG_OPTION_OPEN_LINK) ? LastName::OpenLink : LastName::Follow;
    code = Walk(key, start, Name(subKey).Get(), m.RegistryView(access), false, &node, nullptr, last);
    if (code == ERROR_SUCCESS)
        code = winsim::KeyAccessCheck(node, access);
    if (code != ERROR_SUCCESS)
        return code;
    Handle handle{Handle::RegistryKey, SharedOf(node), {}, 0};
    handle.access = winsim::HandleRights(node, access);
    *result = reinterpret_cast<HKEY>(m.AddHandle(handle));
    return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS EnumKey(const char* call, HKEY key, DWORD index, Char* name, LPDWORD nameSize, LPDWORD reserved,
                FILETIME* lastWriteTime)
{
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* node = KeyOf(key, &code, KEY_ENUMERATE_SUB_KEYS);
    if (!node)
        return code;
    if (reserved || !name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = Current().TakeFault(call, node->Path()))
        return static_cast<LSTATUS>(fault);
    if (index >= node->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = node->subkeys.begin();
    std::advance(it, index);
    auto subkeyName = OutName(it->second->name, Char());
    if (subkeyName.size() >= *nameSize)
        return ERROR_MORE_DATA;
    memcpy(name, subkeyName.c_str(), (subkeyName.size() + 1) * sizeof(Char));
    *nameSize = static_cast<DWORD>(subkeyName.size());
    if (lastWriteTime)
        *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS DeleteKeyTree(const char* call, HKEY key, const Char* subKey)
{
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* start = KeyOf(key, &code);
    if (!start)
        return code;
    if (DWORD fault = Current().TakeFault(call, FaultArgument(subKey)))
        return static_cast<LSTATUS>(fault);
    // It takes no view: a WOW64 program deletes in its own, the 32-bit one.
    RegKeyNode* node = nullptr;
    code = Walk(key, start, Name(subKey).Get(), Current().RegistryView(0), false, &node);
    if (code != ERROR_SUCCESS)
        return code;
    if (!node->parent)
        return ERROR_ACCESS_DENIED;
    return DeleteTree(node);
}

template <typename Char>
LSTATUS DeleteKeyEx(const char* call, HKEY key, const Char* subKey, REGSAM view, DWORD reserved)
{
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* start = KeyOf(key, &code);
    if (!start)
        return code;
    if (!subKey || reserved)
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = Current().TakeFault(call, FaultArgument(subKey)))
        return static_cast<LSTATUS>(fault);
    RegKeyNode* node = nullptr;
    code = Walk(key, start, Name(subKey).Get(), Current().RegistryView(view), false, &node);
    if (code != ERROR_SUCCESS)
        return code;
    // One key at a time: a key with subkeys, or a root, is refused; so is a key
    // whose own DACL does not give the caller DELETE.
    if (!node->parent || !node->subkeys.empty() || winsim::KeyAccessCheck(node, DELETE) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    Current().registry.Delete(node->Path());
    return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS CreateKey(const char* call, HKEY key, const Char* subKey, DWORD reserved, DWORD options, REGSAM access,
                  PHKEY result, LPDWORD disposition)
{
    winsim::Machine& m = Current();
    if (!result || reserved)
        return ERROR_INVALID_PARAMETER;
    if (!key)
        return ERROR_INVALID_HANDLE;
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* node = KeyOf(key, &code);
    if (!node)
        return code;
    if (DWORD fault = m.TakeFault(call, FaultArgument(subKey)))
        return static_cast<LSTATUS>(fault);
    // The same path rules as an open; each missing name on the way is created.
    bool created = false;
    LastName last = (options & REG_OPTION_CREATE_LINK) ? LastName::CreateLink
                    : (options & REG_OPTION_OPEN_LINK) ? LastName::OpenLink
                                                       : LastName::Follow;
    code = Walk(key, node, Name(subKey).Get(), m.RegistryView(access), true, &node, &created, last);
    // A link asked for where a key is already: the handle comes back null.
    if (code == ERROR_ALREADY_EXISTS)
        *result = nullptr;
    // An existing key is opened: its DACL must grant what is asked for.
    if (code == ERROR_SUCCESS && !created)
        code = winsim::KeyAccessCheck(node, access);
    if (code != ERROR_SUCCESS)
        return code;
    DWORD outcome = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    Handle handle{Handle::RegistryKey, SharedOf(node), {}, 0};
    handle.access = winsim::HandleRights(node, access);
    *result = reinterpret_cast<HKEY>(m.AddHandle(handle));
    if (disposition)
        *disposition = outcome;
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    return OpenKey("RegOpenKeyExA", key, subKey, options, access, result);
}

LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    return OpenKey("RegOpenKeyExW", key, subKey, options, access, result);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM access,
                               LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition)
{
    return CreateKey("RegCreateKeyExA", key, subKey, reserved, options, access, result, disposition);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR, DWORD options, REGSAM access,
                               LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition)
{
    return CreateKey("RegCreateKeyExW", key, subKey, reserved, options, access, result, disposition);
}

LSTATUS WINAPI RegCloseKey(HKEY key)
{
    winsim::Machine& m = Current();
    if (m.registry.RootFor(key))
        return ERROR_SUCCESS;
    Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(key));
    if (!handle || handle->kind != Handle::RegistryKey)
        return ERROR_INVALID_HANDLE;
    m.CloseHandleValue(reinterpret_cast<uintptr_t>(key));
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR, LPDWORD,
                             FILETIME* lastWriteTime)
{
    return EnumKey("RegEnumKeyExA", key, index, name, nameSize, reserved, lastWriteTime);
}

LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR, LPDWORD,
                             FILETIME* lastWriteTime)
{
    return EnumKey("RegEnumKeyExW", key, index, name, nameSize, reserved, lastWriteTime);
}

LSTATUS WINAPI SHDeleteKeyA(HKEY key, LPCSTR subKey)
{
    return DeleteKeyTree("SHDeleteKeyA", key, subKey);
}

LSTATUS WINAPI SHDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    return DeleteKeyTree("SHDeleteKeyW", key, subKey);
}

LSTATUS WINAPI RegDeleteKeyExA(HKEY key, LPCSTR subKey, REGSAM view, DWORD reserved)
{
    return DeleteKeyEx("RegDeleteKeyExA", key, subKey, view, reserved);
}

LSTATUS WINAPI RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM view, DWORD reserved)
{
    return DeleteKeyEx("RegDeleteKeyExW", key, subKey, view, reserved);
}

// The key the handle names goes, whatever opened it: a link opened with
// REG_OPTION_OPEN_LINK goes alone and its target stays; a key opened through a link goes
// itself. Every handle to it then answers ERROR_KEY_DELETED, except this call, which
// has nothing left to do and succeeds (as Wine does, and the kernel's own deletion).
NTSTATUS NTAPI NtDeleteKey(HANDLE key)
{
    const NTSTATUS kInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
    const NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);
    const NTSTATUS kCannotDelete = static_cast<NTSTATUS>(0xC0000121);
    winsim::Machine& m = Current();
    // The predefined keys (HKEY_LOCAL_MACHINE...) are no handles to the kernel.
    Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(key));
    if (!handle || handle->kind != Handle::RegistryKey)
        return kInvalidHandle;
    if (!(handle->access & DELETE))
        return kAccessDenied;
    RegKeyNode* node = handle->key.get();
    if (node->deleted)
        return 0;
    if (DWORD fault = m.TakeFault("NtDeleteKey", node->Path()))
        return static_cast<NTSTATUS>(fault);
    if (!node->subkeys.empty() || !node->parent)
        return kCannotDelete;
    m.registry.Delete(node);
    return 0;
}

// The key's own name, whichever view or link it was opened through: two handles
// name the same key exactly when their names are equal.
NTSTATUS NTAPI NtQueryObject(HANDLE handle, OBJECT_INFORMATION_CLASS informationClass, PVOID information, ULONG length,
                             PULONG returnLength)
{
    const NTSTATUS kInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
    const NTSTATUS kLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
    const NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002);
    winsim::Machine& m = Current();
    Handle* h = m.GetHandle(reinterpret_cast<uintptr_t>(handle));
    if (!h)
        return kInvalidHandle;
    if (informationClass != ObjectNameInformation || h->kind != Handle::RegistryKey)
        return kNotImplemented;
    std::string path = "\\REGISTRY\\MACHINE" + h->key->Path().substr(std::string("HKEY_LOCAL_MACHINE").size());
    std::vector<WCHAR> name;
    for (char c : path) {
        WCHAR unit = '?';
        winsim::ByteToUnit(CP_ACP, static_cast<unsigned char>(c), &unit);
        name.push_back(unit);
    }
    ULONG needed = static_cast<ULONG>(sizeof(OBJECT_NAME_INFORMATION) + (name.size() + 1) * sizeof(WCHAR));
    if (returnLength)
        *returnLength = needed;
    if (!information || length < needed)
        return kLengthMismatch;
    auto* result = static_cast<OBJECT_NAME_INFORMATION*>(information);
    WCHAR* text = reinterpret_cast<WCHAR*>(result + 1);
    std::copy(name.begin(), name.end(), text);
    text[name.size()] = 0;
    result->Name.Length = static_cast<uint16_t>(name.size() * sizeof(WCHAR));
    result->Name.MaximumLength = static_cast<uint16_t>((name.size() + 1) * sizeof(WCHAR));
    result->Name.Buffer = text;
    return 0;
}
