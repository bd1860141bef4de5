// The simulated registry: keys, links and typed values, found by path.
#include <memory>
#include <string>
#include <vector>

#include "winsim/machine.h"

namespace winsim {

namespace {

// Splits at every backslash and keeps empty names, so "A\B\" gives {"A","B",""}. An empty path
// gives {""}, which means there is always a first element for RootRelative to read.
std::vector<std::string> SplitKeyPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// "HKLM\A\B" -> {"A","B"} below HKEY_LOCAL_MACHINE; HKCR maps to SOFTWARE\Classes.
bool RootRelative(const std::string& path, std::vector<std::string>* parts)
{
    // The first name is the root and is compared after Upper, so "hklm" is accepted. Trailing
    // empty names are dropped, so "HKLM\A\" names A. Empty names in the middle, as in "HKLM\A\\B",
    // stay as names.
    std::vector<std::string> all = SplitKeyPath(path);
    std::string root = Upper(all[0]);
    all.erase(all.begin());
    while (!all.empty() && all.back().empty())
        all.pop_back();
    if (root == "HKEY_CLASSES_ROOT" || root == "HKCR") {
        all.insert(all.begin(), {"SOFTWARE", "Classes"});
    } else if (root != "HKEY_LOCAL_MACHINE" && root != "HKLM") {
        return false;
    }
    *parts = all;
    return true;
}

// A link's target as the registry names keys for the kernel: "\REGISTRY\MACHINE\..." is
// HKEY_LOCAL_MACHINE, upper or lower case, a run of backslashes one separator. Any other
// name leads nowhere here (the user hives are not simulated).
bool MachineParts(const std::string& ntPath, std::vector<std::string>* parts)
{
    // Appending a backslash flushes the last name, and empty names are skipped, so
    // "\\REGISTRY\\\\MACHINE\\X" still gives MACHINE's child X. A target of just
    // "\REGISTRY\MACHINE" gives no parts, which is the root itself.
    std::vector<std::string> names;
    std::string name;
    for (char c : ntPath + "\\") {
        if (c != '\\') {
            name += c;
        } else if (!name.empty()) {
            names.push_back(name);
            name.clear();
        }
    }
    if (ntPath.empty() || ntPath[0] != '\\' || names.size() < 2 || Upper(names[0]) != "REGISTRY" ||
        Upper(names[1]) != "MACHINE")
        return false;
    parts->assign(names.begin() + 2, names.end());
    return true;
}

// A REG_LINK value's UTF-16 data as the registry keeps names; an odd last byte is dropped.
std::string LinkTarget(const RegValue& value)
{
    // Bytes are paired low byte first, so five bytes give two units and the fifth byte is ignored.
    std::u16string units;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2)
        units += static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    return Utf16ToUtf8(units.data(), units.size());
}

// The parent's subkeys map holds the owning pointer, and the raw pointer returned lives as long as
// that entry. Every caller here checks the name is absent first.
RegKeyNode* AddChild(RegKeyNode* parent, const std::string& name)
{
    auto created = std::make_shared<RegKeyNode>();
    created->name = name;
    created->parent = parent;
    parent->subkeys.emplace(name, created);
    return created.get();
}

// Copies the text byte for byte, adding one 0 when asked, so "ab" with the NUL becomes 3 bytes.
std::vector<BYTE> Bytes(const std::string& text, bool withNul)
{
    std::vector<BYTE> data(text.begin(), text.end());
    if (withNul)
        data.push_back(0);
    return data;
}

}  // namespace

// Scans the values in order and compares names after UpperName, so lookups ignore case and return
// the first match.
RegValue* RegKeyNode::FindValue(const std::string& valueName)
{
    for (RegValue& value : values) {
        if (UpperName(value.name) == UpperName(valueName))
            return &value;
    }
    return nullptr;
}

// An existing value keeps its stored name's case and its place in the list while its type and data
// are replaced. A new value is appended, so values are listed in the order they were first set.
void RegKeyNode::SetValue(const std::string& valueName, DWORD type, const std::vector<BYTE>& data)
{
    if (RegValue* existing = FindValue(valueName)) {
        existing->type = type;
        existing->data = data;
        return;
    }
    values.push_back(RegValue{valueName, type, data});
}

// Erasing shifts every later value down one index, so enumerating by index while deleting skips
// the next value.
bool RegKeyNode::DeleteValue(const std::string& valueName)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (UpperName(it->name) == UpperName(valueName)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

// A key made by AddLink holds only a weak pointer. Once its target is erased or marked deleted it
// resolves to nullptr, as if absent. A symbolicLink key is returned as itself; Follow resolves it.
RegKeyNode* RegKeyNode::FindSubkey(const std::string& subkeyName) const
{
    auto it = subkeys.find(subkeyName);
    if (it == subkeys.end())
        return nullptr;
    if (!it->second->isLink)
        return it->second.get();
    std::shared_ptr<RegKeyNode> target = it->second->link.lock();
    return target && !target->deleted ? target.get() : nullptr;
}

// Walks up through the parents, so a key SOFTWARE\X under the root gives
// "HKEY_LOCAL_MACHINE\SOFTWARE\X". The root is the only node with no parent.
std::string RegKeyNode::Path() const
{
    if (!parent)
        return "HKEY_LOCAL_MACHINE";
    return parent->Path() + "\\" + name;
}

Registry::Registry() : root_(std::make_shared<RegKeyNode>())
{
    root_->name = "HKEY_LOCAL_MACHINE";
}

const char* const Registry::kLinkValue = "SymbolicLinkValue";

// Each target is walked from root_, and a link met on the way is followed recursively with the
// same counter, so all links of one lookup count toward kMaxLinks. With create, only a missing
// last name of a target is made. For example, with SOFTWARE present, a target
// "\REGISTRY\MACHINE\SOFTWARE\B" makes B and sets *created. A missing name before the last fails
// with ERROR_FILE_NOT_FOUND.
RegKeyNode* Registry::Follow(RegKeyNode* node, LSTATUS* code, int* followed, bool create, bool* created) const
{
    while (node && node->symbolicLink) {
        if (++*followed > kMaxLinks) {
            // One lookup follows 32 links; Wine refuses the 33rd with this code, and a loop
            // ends the same way. Windows bounds the reparses of one lookup too.
            *code = ERROR_INVALID_PARAMETER;
            return nullptr;
        }
        const RegValue* value = node->FindValue(kLinkValue);
        std::vector<std::string> parts;
        // The target is UTF-16 without a NUL; a NUL written with it is a character of the
        // last name, which then names no key.
        if (!value || value->type != REG_LINK || !MachineParts(LinkTarget(*value), &parts)) {
            *code = ERROR_FILE_NOT_FOUND;
            return nullptr;
        }
        RegKeyNode* target = root_.get();
        for (size_t i = 0; i < parts.size(); i++) {
            RegKeyNode* child = target->FindSubkey(parts[i]);
            // The create flag reaches a nested link only through the last name, so links in the
            // middle of a path never create anything.
            if (!child && create && i + 1 == parts.size()) {
                child = AddChild(target, parts[i]);
                if (created)
                    *created = true;
            }
            if (child && child->symbolicLink)
                child = Follow(child, code, followed, create && i + 1 == parts.size(), created);
            else if (!child)
                *code = ERROR_FILE_NOT_FOUND;
            if (!child)
                return nullptr;
            target = child;
        }
        node = target;
    }
    return node;
}

// Links are followed on each key before its child is looked up, but never on the last key, so
// "HKLM\L" returns the link key L while "HKLM\L\X" looks for X in L's target. Errors are not
// reported; any failure gives nullptr.
RegKeyNode* Registry::Find(const std::string& path) const
{
    std::vector<std::string> parts;
    if (!RootRelative(path, &parts))
        return nullptr;
    RegKeyNode* node = root_.get();
    int followed = 0;
    LSTATUS code = ERROR_SUCCESS;
    for (const std::string& part : parts) {
        node = node ? Follow(node, &code, &followed) : nullptr;
        node = node ? node->FindSubkey(part) : nullptr;
    }
    return node;
}

// The last key is followed too, with a fresh counter, so the links behind it do not count against
// those Find met.
RegKeyNode* Registry::Resolve(const std::string& path) const
{
    int followed = 0;
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* node = Find(path);
    return node ? Follow(node, &code, &followed) : nullptr;
}

// Missing names are added as it walks. Links on the way are followed with create, so a link whose
// target's last key is missing gets that key. A link named last is returned as itself, not
// followed.
RegKeyNode* Registry::Create(const std::string& path)
{
    std::vector<std::string> parts;
    if (!RootRelative(path, &parts))
        return nullptr;
    RegKeyNode* node = root_.get();
    int followed = 0;
    LSTATUS code = ERROR_SUCCESS;
    for (const std::string& part : parts) {
        node = Follow(node, &code, &followed, true);
        if (!node)
            return nullptr;
        RegKeyNode* child = node->FindSubkey(part);
        node = child ? child : AddChild(node, part);
    }
    return node;
}

// The name after the last backslash must be non-empty and unused in its parent, which is created
// if needed. The target is stored as UTF-16LE without a NUL, the form LinkTarget reads back.
RegKeyNode* Registry::AddSymbolicLink(const std::string& path, const std::string& targetNtPath)
{
    size_t separator = path.find_last_of('\\');
    if (separator == std::string::npos)
        return nullptr;
    RegKeyNode* parent = Create(path.substr(0, separator));
    std::string name = path.substr(separator + 1);
    if (!parent || name.empty() || parent->subkeys.count(name))
        return nullptr;
    RegKeyNode* link = AddChild(parent, name);
    link->symbolicLink = true;
    std::u16string target = Utf8ToUtf16(targetNtPath);
    std::vector<BYTE> data;
    for (char16_t unit : target) {
        data.push_back(static_cast<BYTE>(unit & 0xFF));
        data.push_back(static_cast<BYTE>(unit >> 8));
    }
    link->SetValue(kLinkValue, REG_LINK, data);
    return link;
}

// Makes a key that shares another key's subtree through a weak pointer, unlike a symbolic link.
// Any existing child of that name is replaced. The target's shared owner is found through its
// parent's map so the weak pointer can be made from it.
void Registry::AddLink(const std::string& path, const std::string& target)
{
    RegKeyNode* targetNode = Create(target);
    size_t separator = path.find_last_of('\\');
    RegKeyNode* parent = Create(path.substr(0, separator));
    std::string name = path.substr(separator + 1);
    parent->subkeys.erase(name);
    auto created = std::make_shared<RegKeyNode>();
    created->name = name;
    created->parent = parent;
    created->isLink = true;
    created->link = targetNode->parent->subkeys.at(targetNode->name);
    parent->subkeys.emplace(name, created);
}

// The flag covers the whole subtree, so FindSubkey treats these keys as missing even while a
// shared pointer elsewhere keeps them alive.
static void MarkDeleted(RegKeyNode* node)
{
    node->deleted = true;
    for (auto& child : node->subkeys)
        MarkDeleted(child.second.get());
}

// The path goes through Find, so naming a link deletes the link key, not its target.
bool Registry::Delete(const std::string& path)
{
    return Delete(Find(path));
}

// The root has no parent and cannot be deleted. The subtree is marked before the erase, which may
// destroy the node.
bool Registry::Delete(RegKeyNode* node)
{
    if (!node || !node->parent)
        return false;
    MarkDeleted(node);
    node->parent->subkeys.erase(node->name);
    return true;
}

// Create makes the key and any missing parents before the value is written.
void Registry::SetValue(const std::string& path, const std::string& name, DWORD type, const std::vector<BYTE>& data)
{
    Create(path)->SetValue(name, type, data);
}

void Registry::SetString(const std::string& path, const std::string& name, const std::string& value, DWORD type)
{
    SetValue(path, name, type, Bytes(value, true));
}

// Stores the DWORD low byte first, so 0x12345678 becomes 78 56 34 12.
void Registry::SetDword(const std::string& path, const std::string& name, DWORD value)
{
    std::vector<BYTE> data(4);
    for (int i = 0; i < 4; i++)
        data[i] = static_cast<BYTE>(value >> (8 * i));
    SetValue(path, name, REG_DWORD, data);
}

// Each entry is followed by a NUL, then one more NUL closes the list. {"a","b"} becomes a\0b\0\0
// (5 bytes), and an empty list becomes a single 0.
void Registry::SetMultiString(const std::string& path, const std::string& name,
                              const std::vector<std::string>& entries)
{
    std::vector<BYTE> data;
    for (const std::string& entry : entries) {
        data.insert(data.end(), entry.begin(), entry.end());
        data.push_back(0);
    }
    data.push_back(0);
    SetValue(path, name, REG_MULTI_SZ, data);
}

// Goes through Find, so a value named on a link key is read from the link key itself.
const RegValue* Registry::GetValue(const std::string& path, const std::string& name) const
{
    RegKeyNode* key = Find(path);
    return key ? key->FindValue(name) : nullptr;
}

// Cuts the text at the first NUL. A missing value gives "".
std::string Registry::GetString(const std::string& path, const std::string& name) const
{
    const RegValue* value = GetValue(path, name);
    if (!value)
        return "";
    std::string text(value->data.begin(), value->data.end());
    return text.substr(0, text.find('\0'));
}

// a\0\0b\0 gives {"a","","b"}, because the empty entry is not the last byte, while a\0b\0\0 gives
// {"a","b"}.
std::vector<std::string> Registry::GetMultiString(const std::string& path, const std::string& name) const
{
    std::vector<std::string> entries;
    const RegValue* value = GetValue(path, name);
    if (!value)
        return entries;
    // Entries end at each NUL; the list ends at an empty entry that is the last one.
    std::string current;
    const std::vector<BYTE>& d = value->data;
    for (size_t i = 0; i < d.size(); i++) {
        if (d[i] != 0) {
            current += static_cast<char>(d[i]);
            continue;
        }
        bool finalTerminator = current.empty() && i + 1 == d.size();
        if (!finalTerminator)
            entries.push_back(current);
        current.clear();
    }
    // Text after the last NUL still counts, so a\0b gives {"a","b"}.
    if (!current.empty())
        entries.push_back(current);
    return entries;
}

// HKCR resolves to SOFTWARE\Classes only once that key exists. Any other handle gives nullptr.
RegKeyNode* Registry::RootFor(HKEY key) const
{
    if (key == HKEY_LOCAL_MACHINE)
        return root_.get();
    if (key == HKEY_CLASSES_ROOT)
        return Find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes");
    return nullptr;
}

// REG_LINK is not counted as a string type.
bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// UTF-16LE bytes (the W calls, the version 5 format's hex data) as the registry keeps
// string data, in UTF-8, and back; an odd last byte has no unit and is dropped.
std::vector<BYTE> StoredFromUtf16(const BYTE* data, size_t size)
{
    // For example, the bytes 41 00 42 00 are stored as "AB".
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    std::string text = Utf16ToUtf8(units.data(), units.size());
    return std::vector<BYTE>(text.begin(), text.end());
}

// Adds no terminator of its own, so "AB" becomes 41 00 42 00, and a stored NUL becomes 00 00.
std::vector<BYTE> Utf16FromStored(const std::vector<BYTE>& stored)
{
    std::vector<BYTE> bytes;
    for (char16_t unit : Utf8ToUtf16(std::string(stored.begin(), stored.end()))) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

}  // namespace winsim
