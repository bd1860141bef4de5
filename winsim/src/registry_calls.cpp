// The key behind a handle and the walk down a path that every Reg* call starts
// with, and the names and data of the A and W calls as the registry keeps them.
#include "registry_calls.h"

namespace winsim::reg {

namespace {

// HKLM\SOFTWARE and SOFTWARE\Classes (HKEY_CLASSES_ROOT): the keys whose 32-bit view
// lies below their Wow6432Node subkey on 64-bit Windows.
bool IsRedirected(const RegKeyNode* node)
{
    if (!node->parent)
        return false;
    if (!node->parent->parent)
        return winsim::Upper(node->name) == "SOFTWARE";
    return !node->parent->parent->parent && winsim::Upper(node->parent->name) == "SOFTWARE" &&
           winsim::Upper(node->name) == "CLASSES";
}

RegKeyNode* AddSubkey(RegKeyNode* node, const std::string& name)
{
    auto created = std::make_shared<RegKeyNode>();
    created->name = name;
    created->parent = node;
    node->subkeys.emplace(name, created);
    return created.get();
}

// The 32-bit view of a redirected key, unless the next name leads there itself
// (Wow6432Node) or into the other redirected key (SOFTWARE\Classes).
RegKeyNode* IntoView(RegKeyNode* node, const std::string& next, bool create)
{
    std::string upper = winsim::Upper(next);
    if (upper == "WOW6432NODE" || (upper == "CLASSES" && !node->parent->parent))
        return node;
    RegKeyNode* view = node->FindSubkey("Wow6432Node");
    return view ? view : create ? AddSubkey(node, "Wow6432Node") : nullptr;
}

}  // namespace

RegKeyNode* KeyOf(HKEY key, LSTATUS* code, ACCESS_MASK needed)
{
    winsim::Machine& m = Current();
    if (RegKeyNode* root = m.registry.RootFor(key))
        return root;
    Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(key));
    if (!handle || handle->kind != Handle::RegistryKey) {
        *code = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // The rights are those asked for at the open, checked by the handle before anything else.
    if (needed & ~handle->access) {
        *code = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    if (handle->key->deleted) {
        *code = ERROR_KEY_DELETED;
        return nullptr;
    }
    return handle->key.get();
}

std::shared_ptr<RegKeyNode> SharedOf(RegKeyNode* node)
{
    if (!node->parent)
        return std::shared_ptr<RegKeyNode>(std::shared_ptr<RegKeyNode>(), node);
    return node->parent->subkeys.at(node->name);
}

LSTATUS Walk(HKEY key, RegKeyNode* start, const char* subKey, REGSAM view, bool create, RegKeyNode** result,
             bool* created, LastName last)
{
    const winsim::Registry& registry = Current().registry;
    RegKeyNode* node = start;
    std::string path = subKey ? subKey : "";
    if (!path.empty() && path[0] == '\\' && key != HKEY_CLASSES_ROOT)
        return ERROR_BAD_PATHNAME;
    std::vector<std::string> parts;
    std::string part;
    for (char c : path + "\\") {
        if (c != '\\') {
            part += c;
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    if (last == LastName::CreateLink && parts.empty())
        return ERROR_ALREADY_EXISTS;
    int followed = 0;
    LSTATUS code = ERROR_SUCCESS;
    // A handle opened on a link itself: a name below it is looked up in its target.
    if (!parts.empty()) {
        node = registry.Follow(node, &code, &followed, create, created);
        if (!node)
            return code;
    }
    for (size_t i = 0; i <= parts.size(); i++) {
        if (view == KEY_WOW64_32KEY && IsRedirected(node)) {
            node = IntoView(node, i < parts.size() ? parts[i] : "", create);
            if (!node)
                return ERROR_FILE_NOT_FOUND;
        }
        if (i == parts.size())
            break;
        bool lastName = i + 1 == parts.size();
        if (lastName && last == LastName::CreateLink) {
            if (node->subkeys.count(parts[i]))
                return ERROR_ALREADY_EXISTS;
            node = AddSubkey(node, parts[i]);
            node->symbolicLink = true;
            if (created)
                *created = true;
            continue;
        }
        RegKeyNode* child = node->FindSubkey(parts[i]);
        if (!child && create) {
            child = AddSubkey(node, parts[i]);
            if (created)
                *created = true;
        }
        if (!child)
            return ERROR_FILE_NOT_FOUND;
        if (!lastName || last == LastName::Follow) {
            child = registry.Follow(child, &code, &followed, create, created);
            if (!child)
                return code;
        }
        node = child;
    }
    *result = node;
    return ERROR_SUCCESS;
}

namespace {

// Whether key is one of the keys being deleted or lies above one.
bool Encloses(const RegKeyNode* key, const std::vector<RegKeyNode*>& active)
{
    for (const RegKeyNode* node : active) {
        for (; node; node = node->parent) {
            if (node == key)
                return true;
        }
    }
    return false;
}

LSTATUS DeleteTree(RegKeyNode* node, std::vector<RegKeyNode*>* active)
{
    winsim::Registry& registry = Current().registry;
    if (winsim::KeyAccessCheck(node, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    active->push_back(node);
    while (!node->subkeys.empty()) {
        RegKeyNode* child = node->subkeys.begin()->second.get();
        if (child->symbolicLink) {
            int followed = 0;
            LSTATUS code = ERROR_SUCCESS;
            child = registry.Follow(child, &code, &followed);
            if (!child)
                return code;
            // A link back into the tree would send Windows round until its stack or
            // handles ran out; the simulation stops at the first turn.
            if (Encloses(child, *active))
                return ERROR_INVALID_PARAMETER;
        }
        if (LSTATUS code = DeleteTree(child, active))
            return code;
    }
    active->pop_back();
    registry.Delete(node->Path());
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS DeleteTree(RegKeyNode* node)
{
    std::vector<RegKeyNode*> active;
    return DeleteTree(node, &active);
}

std::string FaultArgument(const char* ansi)
{
    return ansi ? ansi : "";
}
std::string FaultArgument(const WCHAR* wide)
{
    return Name(wide).text;
}

std::string OutName(const std::string& stored, char)
{
    return winsim::Utf8ToAnsi(stored);
}
std::u16string OutName(const std::string& stored, WCHAR)
{
    return winsim::Utf8ToUtf16(stored);
}

std::vector<BYTE> OutData(const winsim::RegValue& value, char)
{
    if (!winsim::IsStringType(value.type))
        return value.data;
    std::string ansi = winsim::Utf8ToAnsi(std::string(value.data.begin(), value.data.end()));
    return std::vector<BYTE>(ansi.begin(), ansi.end());
}
std::vector<BYTE> OutData(const winsim::RegValue& value, WCHAR)
{
    return winsim::IsStringType(value.type) ? winsim::Utf16FromStored(value.data) : value.data;
}

std::vector<BYTE> InData(DWORD type, const BYTE* data, DWORD size, char)
{
    if (!winsim::IsStringType(type))
        return std::vector<BYTE>(data, data + size);
    std::string text = winsim::AnsiToUtf8(std::string(reinterpret_cast<const char*>(data), size));
    return std::vector<BYTE>(text.begin(), text.end());
}
std::vector<BYTE> InData(DWORD type, const BYTE* data, DWORD size, WCHAR)
{
    return winsim::IsStringType(type) ? winsim::StoredFromUtf16(data, size) : std::vector<BYTE>(data, data + size);
}

}  // namespace winsim::reg
