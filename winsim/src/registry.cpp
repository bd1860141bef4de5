// The simulated registry and the Reg* calls over it.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "winsim/machine.h"

namespace winsim {

namespace {

// Splits at every backslash and keeps empty parts: "A\\\\B\\" gives {"A","","B",""}, and an empty
// path gives {""}, so there is always a first part.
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
    std::vector<std::string> all = SplitKeyPath(path);
    // The root name is compared upper-cased, so "hklm" and "HKLM" both match.
    std::string root = Upper(all[0]);
    all.erase(all.begin());
    // Trailing backslashes are dropped: "HKLM\\A\\" gives {"A"}; empty parts inside the path stay.
    while (!all.empty() && all.back().empty())
        all.pop_back();
    if (root == "HKEY_CLASSES_ROOT" || root == "HKCR") {
        // "HKCR\\X" becomes {"SOFTWARE","Classes","X"} below HKEY_LOCAL_MACHINE.
        all.insert(all.begin(), {"SOFTWARE", "Classes"});
    } else if (root != "HKEY_LOCAL_MACHINE" && root != "HKLM") {
        return false;
    }
    *parts = all;
    return true;
}

// The characters as bytes, with one NUL added when withNul is set.
std::vector<BYTE> Bytes(const std::string& text, bool withNul)
{
    std::vector<BYTE> data(text.begin(), text.end());
    if (withNul)
        data.push_back(0);
    return data;
}

}  // namespace

// A linear search comparing upper-cased names, so "Path" finds a value stored as "PATH"; the first
// match is returned.
RegValue* RegKeyNode::FindValue(const std::string& valueName)
{
    for (RegValue& value : values) {
        if (UpperName(value.name) == UpperName(valueName))
            return &value;
    }
    return nullptr;
}

// An existing value keeps its place and its stored spelling of the name and gets the new type and
// data; a new one is appended, so values enumerate in the order they were first set.
void RegKeyNode::SetValue(const std::string& valueName, DWORD type, const std::vector<BYTE>& data)
{
    if (RegValue* existing = FindValue(valueName)) {
        existing->type = type;
        existing->data = data;
        return;
    }
    values.push_back(RegValue{valueName, type, data});
}

// Removes the first value whose name matches without regard to case; false when there is none.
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

// An ordinary entry is returned as it is; a link entry gives its target through the weak pointer,
// or null once the target is gone or marked deleted.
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

// Built by walking the parents up to the parentless root, which is always spelt HKEY_LOCAL_MACHINE
// here.
std::string RegKeyNode::Path() const
{
    if (!parent)
        return "HKEY_LOCAL_MACHINE";
    return parent->Path() + "\\" + name;
}

// The root has no parent; Path, Delete, IsRedirected and SharedOf all use a null parent to tell it
// apart.
Registry::Registry() : root_(std::make_shared<RegKeyNode>())
{
    root_->name = "HKEY_LOCAL_MACHINE";
}

// An empty part list gives the root itself.
RegKeyNode* Registry::Find(const std::string& path) const
{
    std::vector<std::string> parts;
    if (!RootRelative(path, &parts))
        return nullptr;
    RegKeyNode* node = root_.get();
    for (const std::string& part : parts) {
        // Once a name is missing, node stays null for the rest of the path; links on the way are
        // followed by FindSubkey.
        node = node ? node->FindSubkey(part) : nullptr;
    }
    return node;
}

// Walks the path like Find but adds every missing name as a new child, so the existing key is
// returned when all names already exist; a link on the way leads the creation on below its target.
RegKeyNode* Registry::Create(const std::string& path)
{
    std::vector<std::string> parts;
    if (!RootRelative(path, &parts))
        return nullptr;
    RegKeyNode* node = root_.get();
    for (const std::string& part : parts) {
        RegKeyNode* child = node->FindSubkey(part);
        if (!child) {
            auto created = std::make_shared<RegKeyNode>();
            created->name = part;
            created->parent = node;
            child = created.get();
            // The map owns the new node through its shared_ptr; the child keeps only a raw pointer
            // to its parent.
            node->subkeys.emplace(part, created);
        }
        node = child;
    }
    return node;
}

// Both the target and the link's parent are created if missing.
void Registry::AddLink(const std::string& path, const std::string& target)
{
    RegKeyNode* targetNode = Create(target);
    size_t separator = path.find_last_of('\\');
    RegKeyNode* parent = Create(path.substr(0, separator));
    std::string name = path.substr(separator + 1);
    // emplace does not replace an entry that already exists, so any key or link under the same
    // name is removed first.
    parent->subkeys.erase(name);
    auto created = std::make_shared<RegKeyNode>();
    created->name = name;
    created->parent = parent;
    created->isLink = true;
    // The weak pointer is taken from the target's entry in its parent's map, since a node holds no
    // shared_ptr to itself.
    created->link = targetNode->parent->subkeys.at(targetNode->name);
    parent->subkeys.emplace(name, created);
}

static void MarkDeleted(RegKeyNode* node)
{
    // The whole subtree is flagged, so handles that still hold a node see ERROR_KEY_DELETED in
    // KeyOf, and links to it lead nowhere.
    node->deleted = true;
    for (auto& child : node->subkeys)
        MarkDeleted(child.second.get());
}

// Refuses a path that cannot be found and the root, returning false.
bool Registry::Delete(const std::string& path)
{
    RegKeyNode* node = Find(path);
    if (!node || !node->parent)
        return false;
    // Marking comes before the erase, since the erase can free the subtree when no handle holds
    // it.
    MarkDeleted(node);
    node->parent->subkeys.erase(node->name);
    return true;
}

void Registry::SetValue(const std::string& path, const std::string& name, DWORD type, const std::vector<BYTE>& data)
{
    // The key path is created as needed before the value is set.
    Create(path)->SetValue(name, type, data);
}

void Registry::SetString(const std::string& path, const std::string& name, const std::string& value, DWORD type)
{
    // The string is stored with one NUL added after it.
    SetValue(path, name, type, Bytes(value, true));
}

void Registry::SetDword(const std::string& path, const std::string& name, DWORD value)
{
    // Stored little-endian: 0x12345678 becomes {0x78,0x56,0x34,0x12}.
    std::vector<BYTE> data(4);
    for (int i = 0; i < 4; i++)
        data[i] = static_cast<BYTE>(value >> (8 * i));
    SetValue(path, name, REG_DWORD, data);
}

void Registry::SetMultiString(const std::string& path, const std::string& name,
                              const std::vector<std::string>& entries)
{
    std::vector<BYTE> data;
    for (const std::string& entry : entries) {
        data.insert(data.end(), entry.begin(), entry.end());
        data.push_back(0);
    }
    // Each entry ends in a NUL and the list in one more: {"a","bc"} gives "a\0bc\0\0", and an
    // empty list gives a lone "\0".
    data.push_back(0);
    SetValue(path, name, REG_MULTI_SZ, data);
}

const RegValue* Registry::GetValue(const std::string& path, const std::string& name) const
{
    RegKeyNode* key = Find(path);
    return key ? key->FindValue(name) : nullptr;
}

// A missing value gives "", the same as an empty string.
std::string Registry::GetString(const std::string& path, const std::string& name) const
{
    const RegValue* value = GetValue(path, name);
    if (!value)
        return "";
    std::string text(value->data.begin(), value->data.end());
    // The data up to its first NUL, or all of it when there is none.
    return text.substr(0, text.find('\0'));
}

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
        // Only an empty entry at the very end is dropped: "a\0bc\0\0" gives {"a","bc"}, while
        // "a\0\0b\0" gives {"a","","b"}.
        bool finalTerminator = current.empty() && i + 1 == d.size();
        if (!finalTerminator)
            entries.push_back(current);
        current.clear();
    }
    // Data without a final NUL still yields its last entry.
    if (!current.empty())
        entries.push_back(current);
    return entries;
}

// Only the two predefined handles map to nodes; any other value gives null, so callers look it up
// in the handle table.
RegKeyNode* Registry::RootFor(HKEY key) const
{
    if (key == HKEY_LOCAL_MACHINE)
        return root_.get();
    // Looked up on each call, so this is null while SOFTWARE\Classes does not exist.
    if (key == HKEY_CLASSES_ROOT)
        return Find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes");
    return nullptr;
}

// ---------------------------------------------------------------- .reg text

namespace {

// Strips spaces, tabs, CR and LF from both ends; an empty or all-whitespace string gives "".
std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
bool ReadQuoted(const std::string& text, size_t* pos, std::string* out)
{
    if (*pos >= text.size() || text[*pos] != '"')
        return false;
    out->clear();
    // A backslash takes the next character as it is, except n, r and 0, which become LF, CR and
    // NUL; with no closing quote the result is false and *pos is unchanged.
    for (size_t i = *pos + 1; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char n = text[++i];
            *out += (n == 'n') ? '\n' : (n == 'r') ? '\r' : (n == '0') ? '\0' : n;
        } else if (c == '"') {
            *pos = i + 1;
            return true;
        } else {
            *out += c;
        }
    }
    return false;
}

// Comma-separated base-16 bytes; pieces empty after trimming are skipped, so "0a, 0b," gives
// {0x0a, 0x0b}.
std::vector<BYTE> ParseHex(const std::string& text)
{
    std::vector<BYTE> data;
    std::stringstream in(text);
    std::string byte;
    while (std::getline(in, byte, ',')) {
        byte = Trim(byte);
        if (!byte.empty())
            data.push_back(static_cast<BYTE>(std::stoul(byte, nullptr, 16)));
    }
    return data;
}

}  // namespace

// The string types, whose data is kept in UTF-8 and converted at the A and W calls and in hex
// export and import.
bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// UTF-16LE bytes (the W calls, the version 5 format's hex data) as the registry keeps
// string data, in UTF-8, and back; an odd last byte has no unit and is dropped.
std::vector<BYTE> StoredFromUtf16(const BYTE* data, size_t size)
{
    // Each pair of bytes is one little-endian unit: {0x41,0x00,0x42,0x00} gives the units for
    // "AB".
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    std::string text = Utf16ToUtf8(units.data(), units.size());
    return std::vector<BYTE>(text.begin(), text.end());
}

std::vector<BYTE> Utf16FromStored(const std::vector<BYTE>& stored)
{
    // Each unit goes out low byte first: "AB" gives {0x41,0x00,0x42,0x00}.
    std::vector<BYTE> bytes;
    for (char16_t unit : Utf8ToUtf16(std::string(stored.begin(), stored.end()))) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

namespace {

// Only backslash and double quote are escaped, the two characters ReadQuoted treats specially.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Bytes as two lowercase hex digits separated by commas; a line that passes 76 characters after a
// comma ends in a backslash, and the next starts with two spaces.
void AppendHex(std::string* out, const std::string& prefix, const std::vector<BYTE>& data)
{
    std::string line = prefix;
    char byte[4];
    for (size_t i = 0; i < data.size(); i++) {
        snprintf(byte, sizeof byte, "%02x", data[i]);
        line += byte;
        if (i + 1 < data.size()) {
            line += ',';
            // regedit wraps long hex data into continuation lines.
            if (line.size() > 76) {
                *out += line + "\\\n";
                line = "  ";
            }
        }
    }
    *out += line + "\n";
}

// Writes the key under its own Path() and then each subkey that is not a link, depth first; since
// links are never entered, the recursion follows only ownership and ends.
void ExportKey(const RegKeyNode* key, std::string* out)
{
    *out += "[" + key->Path() + "]\n";
    for (const RegValue& value : key->values) {
        std::string name = value.name.empty() ? "@" : Quote(value.name);
        std::string text(value.data.begin(), value.data.end());
        // A REG_SZ whose only NUL is its last byte is written as a quoted string; the rest fall to
        // the hex forms below.
        bool terminated = !value.data.empty() && value.data.back() == 0;
        if (value.type == REG_SZ && terminated && text.find('\0') == text.size() - 1) {
            *out += name + "=" + Quote(text.substr(0, text.size() - 1)) + "\n";
        } else if (value.type == REG_DWORD && value.data.size() == 4) {
            char dword[16];
            // Little-endian: {0x78,0x56,0x34,0x12} gives dword:12345678.
            DWORD v = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (DWORD(value.data[3]) << 24);
            snprintf(dword, sizeof dword, "dword:%08x", v);
            *out += name + "=" + dword + "\n";
        } else {
            // String data goes out as UTF-16LE; REG_BINARY is written as hex:, other types as
            // hex(type).
            std::vector<BYTE> data = value.data;
            if (IsStringType(value.type))
                data = Utf16FromStored(value.data);
            char prefix[16];
            if (value.type == REG_BINARY)
                snprintf(prefix, sizeof prefix, "hex:");
            else
                snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
            AppendHex(out, name + "=" + prefix, data);
        }
    }
    *out += "\n";
    for (const auto& child : key->subkeys) {
        if (!child.second->isLink)
            ExportKey(child.second.get(), out);
    }
}

}  // namespace

void Registry::Import(const std::string& regText)
{
    // Join continuation lines first. regedit ends a line at CR LF, at LF and at a lone CR.
    std::string text;
    // "a\r\nb\rc" becomes "a\nb\nc", so getline below sees each kind of line end as LF.
    for (size_t i = 0; i < regText.size(); i++) {
        if (regText[i] == '\r' && i + 1 < regText.size() && regText[i + 1] == '\n')
            continue;
        text += regText[i] == '\r' ? '\n' : regText[i];
    }
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line, pending;
    while (std::getline(in, line)) {
        std::string trimmed = Trim(line);
        // Only a hex value line ending in a backslash opens a continuation; later lines ending in
        // one extend it, and the first line without one closes it.
        if (!trimmed.empty() && trimmed.back() == '\\' && trimmed.find('=') != std::string::npos &&
            trimmed.find("=hex") != std::string::npos) {
            pending += trimmed.substr(0, trimmed.size() - 1);
            continue;
        }
        if (!pending.empty()) {
            if (!trimmed.empty() && trimmed.back() == '\\') {
                pending += trimmed.substr(0, trimmed.size() - 1);
                continue;
            }
            lines.push_back(pending + trimmed);
            pending.clear();
            continue;
        }
        lines.push_back(trimmed);
    }
    if (!pending.empty())
        lines.push_back(pending);

    // currentKey is empty before the first key line and after a "[-path]" line, and value lines
    // are skipped while it is.
    std::string currentKey;
    for (const std::string& l : lines) {
        if (l.empty() || l[0] == ';' || l == "REGEDIT4" || l.rfind("Windows Registry Editor", 0) == 0)
            continue;
        // "[path]" creates and selects the key; "[-path]" deletes it. With no ']' everything after
        // the '[' is the path.
        if (l[0] == '[') {
            std::string path = l.substr(1, l.rfind(']') - 1);
            if (!path.empty() && path[0] == '-') {
                Delete(path.substr(1));
                currentKey.clear();
            } else {
                currentKey = path;
                Create(path);
            }
            continue;
        }
        if (currentKey.empty())
            continue;
        std::string name;
        size_t pos = 0;
        // @ is the default value and leaves the name empty; otherwise the name must be quoted and
        // be followed at once by '='.
        if (l[0] == '@') {
            pos = 1;
        } else if (!ReadQuoted(l, &pos, &name)) {
            continue;
        }
        if (pos >= l.size() || l[pos] != '=')
            continue;
        std::string data = l.substr(pos + 1);
        // "=-" deletes the value; a quoted string, dword: or the hex forms set it, and any other
        // form sets nothing.
        if (data == "-") {
            if (RegKeyNode* key = Find(currentKey))
                key->DeleteValue(name);
        } else if (data[0] == '"') {
            std::string text;
            size_t p = 0;
            if (ReadQuoted(data, &p, &text))
                SetString(currentKey, name, text);
        } else if (data.rfind("dword:", 0) == 0) {
            SetDword(currentKey, name, static_cast<DWORD>(std::stoul(data.substr(6), nullptr, 16)));
        } else if (data.rfind("hex:", 0) == 0) {
            SetValue(currentKey, name, REG_BINARY, ParseHex(data.substr(4)));
        } else if (data.rfind("hex(", 0) == 0) {
            // "hex(2):41,00,00,00" gives type 2; string types are converted from UTF-16LE to the
            // stored UTF-8.
            size_t close = data.find("):");
            DWORD type = static_cast<DWORD>(std::stoul(data.substr(4, close - 4), nullptr, 16));
            std::vector<BYTE> bytes = ParseHex(data.substr(close + 2));
            if (IsStringType(type))
                bytes = StoredFromUtf16(bytes.data(), bytes.size());
            SetValue(currentKey, name, type, bytes);
        }
    }
}

// The header and a blank line are always written, so a path that cannot be found gives only those.
std::string Registry::Export(const std::string& path) const
{
    std::string out = "Windows Registry Editor Version 5.00\n\n";
    // Find follows links, and ExportKey writes the found key under its own Path(), so a key
    // reached through a link is written under its target's spelling.
    if (RegKeyNode* key = Find(path))
        ExportKey(key, &out);
    return out;
}

}  // namespace winsim

// ---------------------------------------------------------------- Reg* calls

using winsim::Current;
using winsim::Handle;
using winsim::RegKeyNode;

namespace {

// The key behind a handle: a root, or an open key whose handle was opened with
// the rights the call needs. Sets *code when unusable.
RegKeyNode* KeyOf(HKEY key, LSTATUS* code, ACCESS_MASK needed = 0)
{
    // Order of checks: a root is returned at once with no rights or handle checks; then the
    // handle's kind, its rights, and whether its key was deleted.
    winsim::Machine& m = Current();
    // needed defaults to zero, so callers that pass nothing ask for no rights on the handle.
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
    // A handle keeps its node alive after the node is deleted, so the deleted flag is what tells
    // it apart.
    if (handle->key->deleted) {
        *code = ERROR_KEY_DELETED;
        return nullptr;
    }
    return handle->key.get();
}

// The shared_ptr a handle keeps to its key.
std::shared_ptr<RegKeyNode> SharedOf(RegKeyNode* node)
{
    // The root gets an aliasing pointer with no owner: it points at the node but keeps nothing
    // alive, the registry owning it.
    if (!node->parent)
        return std::shared_ptr<RegKeyNode>(std::shared_ptr<RegKeyNode>(), node);
    // Other keys share ownership with their entry in the parent's map, so an open handle keeps a
    // key alive after Delete erases it.
    return node->parent->subkeys.at(node->name);
}

// HKLM\SOFTWARE and SOFTWARE\Classes (HKEY_CLASSES_ROOT): the keys whose 32-bit view
// lies below their Wow6432Node subkey on 64-bit Windows.
bool IsRedirected(const RegKeyNode* node)
{
    // Case-insensitive: SOFTWARE right below the root, or CLASSES right below that SOFTWARE.
    if (!node->parent)
        return false;
    if (!node->parent->parent)
        return winsim::Upper(node->name) == "SOFTWARE";
    // Three parents up must be missing, so Classes elsewhere, such as below SOFTWARE\X, is not
    // redirected.
    return !node->parent->parent->parent && winsim::Upper(node->parent->name) == "SOFTWARE" &&
           winsim::Upper(node->name) == "CLASSES";
}

RegKeyNode* AddSubkey(RegKeyNode* node, const std::string& name)
{
    // Adds without checking for an existing name; it is called only after FindSubkey has found
    // none.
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
    // The next name is empty at the end of the path, so the last key on the path is taken into its
    // view as well.
    std::string upper = winsim::Upper(next);
    // Classes right below SOFTWARE stays out of SOFTWARE's view, so SOFTWARE\Classes is reached
    // and given its own view on the next step.
    if (upper == "WOW6432NODE" || (upper == "CLASSES" && !node->parent->parent))
        return node;
    // Without a Wow6432Node the result is null unless creating, which Walk turns into
    // ERROR_FILE_NOT_FOUND.
    RegKeyNode* view = node->FindSubkey("Wow6432Node");
    return view ? view : create ? AddSubkey(node, "Wow6432Node") : nullptr;
}

// Walks a relative path (UTF-8, as the registry keeps names). The configuration manager
// skips a run of backslashes between or after names as one separator; a leading one is a
// syntax error, except below HKEY_CLASSES_ROOT, which accepts it. In the 32-bit view each
// redirected key on the way, the start and the end included, leads into its Wow6432Node.
LSTATUS Walk(HKEY key, RegKeyNode* start, const char* subKey, REGSAM view, bool create, RegKeyNode** result,
             bool* created = nullptr)
{
    RegKeyNode* node = start;
    std::string path = subKey ? subKey : "";
    // A null subKey becomes "". "\\A" below HKEY_LOCAL_MACHINE gives ERROR_BAD_PATHNAME, while
    // below HKEY_CLASSES_ROOT it is walked as "A".
    if (!path.empty() && path[0] == '\\' && key != HKEY_CLASSES_ROOT)
        return ERROR_BAD_PATHNAME;
    std::vector<std::string> parts;
    std::string part;
    // The appended backslash ends the last name, and empty names are dropped: "A\\\\B\\" gives
    // {"A","B"}.
    for (char c : path + "\\") {
        if (c != '\\') {
            part += c;
        } else if (!part.empty()) {
            parts.push_back(part);
            part.clear();
        }
    }
    // The loop runs once past the last name so that the final key also gets the view step. In the
    // 32-bit view, "SOFTWARE\\X" from the root goes to SOFTWARE, into SOFTWARE\Wow6432Node, then
    // to X there.
    for (size_t i = 0; i <= parts.size(); i++) {
        if (view == KEY_WOW64_32KEY && IsRedirected(node)) {
            node = IntoView(node, i < parts.size() ? parts[i] : "", create);
            if (!node)
                return ERROR_FILE_NOT_FOUND;
        }
        if (i == parts.size())
            break;
        RegKeyNode* child = node->FindSubkey(parts[i]);
        // *created is only ever set to true, so the caller starts it at false; it tells whether
        // any name on the way was added.
        if (!child && create) {
            child = AddSubkey(node, parts[i]);
            if (created)
                *created = true;
        }
        if (!child)
            return ERROR_FILE_NOT_FOUND;
        node = child;
    }
    *result = node;
    return ERROR_SUCCESS;
}

// Deletes a key with everything below it, depth first. Each key is opened to be
// listed and deleted, so a key whose DACL refuses that stops the deletion there:
// what was deleted before it stays deleted, the key and those above it stay.
LSTATUS DeleteTree(RegKeyNode* node)
{
    // The key is checked before any of its subkeys is touched, so a refused key keeps its whole
    // subtree.
    if (winsim::KeyAccessCheck(node, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    // The first entry is taken each time because the recursive call removes it from the map.
    while (!node->subkeys.empty()) {
        if (LSTATUS code = DeleteTree(node->subkeys.begin()->second.get()))
            return code;
    }
    // Deleted by path through Registry::Delete, which marks the subtree and erases the key from
    // its parent.
    Current().registry.Delete(node->Path());
    return ERROR_SUCCESS;
}

// A name or path an A call is given, as the registry keeps it; null stays null.
struct Name {
    // An A argument comes from the ANSI code page; a W argument is counted up to its NUL and
    // converted from UTF-16.
    Name(const char* ansi) : given(ansi != nullptr), text(ansi ? winsim::AnsiToUtf8(ansi) : "") {}
    Name(const WCHAR* wide) : given(wide != nullptr)
    {
        size_t length = 0;
        while (wide && wide[length])
            length++;
        text = winsim::Utf16ToUtf8(wide ? wide : u"", length);
    }
    // Null when no argument was given, so Walk can tell a null path from an empty one; text is ""
    // either way, so a null value name is the default value.
    const char* Get() const { return given ? text.c_str() : nullptr; }
    bool given;
    std::string text;
};

// The fault argument of a call: an A call's as given, a W call's in UTF-8.
std::string FaultArgument(const char* ansi)
{
    // An A call's argument goes to TakeFault with its bytes unconverted.
    return ansi ? ansi : "";
}
std::string FaultArgument(const WCHAR* wide)
{
    return Name(wide).text;
}

// A stored name or string data as an A call hands it out (the code page with its best
// fit) or a W call (UTF-16): the characters, and the byte count of each.
std::string OutName(const std::string& stored, char)
{
    // The Char parameter only picks the overload: char for the A calls, WCHAR for the W calls.
    return winsim::Utf8ToAnsi(stored);
}
std::u16string OutName(const std::string& stored, WCHAR)
{
    return winsim::Utf8ToUtf16(stored);
}

std::vector<BYTE> OutData(const winsim::RegValue& value, char)
{
    // Only string types are converted; other data goes out as stored.
    if (!winsim::IsStringType(value.type))
        return value.data;
    std::string ansi = winsim::Utf8ToAnsi(std::string(value.data.begin(), value.data.end()));
    return std::vector<BYTE>(ansi.begin(), ansi.end());
}
std::vector<BYTE> OutData(const winsim::RegValue& value, WCHAR)
{
    return winsim::IsStringType(value.type) ? winsim::Utf16FromStored(value.data) : value.data;
}

// Data an A call writes (ANSI) or a W call (UTF-16), as the registry keeps it.
std::vector<BYTE> InData(DWORD type, const BYTE* data, DWORD size, char)
{
    // String data is converted to UTF-8 over all size bytes, any NUL bytes included.
    if (!winsim::IsStringType(type))
        return std::vector<BYTE>(data, data + size);
    std::string text = winsim::AnsiToUtf8(std::string(reinterpret_cast<const char*>(data), size));
    return std::vector<BYTE>(text.begin(), text.end());
}
std::vector<BYTE> InData(DWORD type, const BYTE* data, DWORD size, WCHAR)
{
    // Non-string data is stored byte for byte; string data converted from UTF-16LE.
    return winsim::IsStringType(type) ? winsim::StoredFromUtf16(data, size) : std::vector<BYTE>(data, data + size);
}

template <typename Char>
LSTATUS OpenKey(const char* call, HKEY key, const Char* subKey, REGSAM access, PHKEY result)
{
    // Order: the result pointer, a null key, the handle, any fault, the path and then the key's
    // access check.
    winsim::Machine& m = Current();
    if (!result)
        return ERROR_INVALID_PARAMETER;
    if (!key)
        return ERROR_INVALID_HANDLE;  // refused before the result is touched
    *result = nullptr;  // as on Windows, a failed open leaves a null handle
    LSTATUS code = ERROR_SUCCESS;
    // No rights are needed on the handle it is opened from.
    RegKeyNode* start = KeyOf(key, &code);
    if (!start)
        return code;
    // A nonzero result from TakeFault is returned as the call's status before the path is walked.
    if (DWORD fault = m.TakeFault(call, FaultArgument(subKey)))
        return static_cast<LSTATUS>(fault);
    RegKeyNode* node = nullptr;
    code = Walk(key, start, Name(subKey).Get(), m.RegistryView(access), false, &node);
    if (code == ERROR_SUCCESS)
        code = winsim::KeyAccessCheck(node, access);
    if (code != ERROR_SUCCESS)
        return code;
    // The handle shares ownership of the key through SharedOf.
    Handle handle{Handle::RegistryKey, SharedOf(node), {}, 0};
    handle.access = winsim::HandleRights(node, access);
    *result = reinterpret_cast<HKEY>(m.AddHandle(handle));
    return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS QueryValue(const char* call, HKEY key, const Char* valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize)
{
    // The handle is checked first, so a bad handle gives its error even when the other arguments
    // are wrong.
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* node = KeyOf(key, &code, KEY_QUERY_VALUE);
    if (!node)
        return code;
    // reserved must be null, and a data buffer needs a size.
    if (reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = Current().TakeFault(call, FaultArgument(valueName)))
        return static_cast<LSTATUS>(fault);
    // The name is looked up in UTF-8 without regard to case.
    winsim::RegValue* value = node->FindValue(Name(valueName).text);
    if (!value) {
        // Asked for the size alone, Windows answers zero for a missing value.
        if (!data && dataSize)
            *dataSize = 0;
        return ERROR_FILE_NOT_FOUND;
    }
    // Sizes count bytes after conversion: stored "ab\0" is 3 bytes for an A call and 6 for a W
    // call.
    std::vector<BYTE> bytes = OutData(*value, Char());
    if (type)
        *type = value->type;
    DWORD size = static_cast<DWORD>(bytes.size());
    if (data) {
        // When the buffer is too small, the needed size is reported and the buffer is left as it
        // was.
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        if (size)
            memcpy(data, bytes.data(), size);
        // A string stored without its NUL gets one in the buffer when there is room,
        // though the size returned does not count it.
        size_t nul = sizeof(Char);
        // For a W call the last unit is NUL only when both of its bytes are zero: "ab" without NUL
        // ends 0x62,0x00, so it counts as unterminated.
        bool unterminated = size >= nul && (bytes[size - 1] || bytes[size - nul]);
        if (winsim::IsStringType(value->type) && unterminated && *dataSize >= size + nul)
            memset(data + size, 0, nul);
    }
    // Also reached when only the size was asked for, with data null.
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS EnumKey(const char* call, HKEY key, DWORD index, Char* name, LPDWORD nameSize, LPDWORD reserved,
                FILETIME* lastWriteTime)
{
    // Needs KEY_ENUMERATE_SUB_KEYS on the handle.
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* node = KeyOf(key, &code, KEY_ENUMERATE_SUB_KEYS);
    if (!node)
        return code;
    if (reserved || !name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = Current().TakeFault(call, node->Path()))
        return static_cast<LSTATUS>(fault);
    // The index follows the map's iteration order; link entries count and are listed like any key.
    if (index >= node->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    auto it = node->subkeys.begin();
    std::advance(it, index);
    auto subkeyName = OutName(it->second->name, Char());
    // nameSize is in characters and must leave room for the NUL: a name of 5 needs at least 6, and
    // on failure nameSize is left unchanged.
    if (subkeyName.size() >= *nameSize)
        return ERROR_MORE_DATA;
    memcpy(name, subkeyName.c_str(), (subkeyName.size() + 1) * sizeof(Char));
    *nameSize = static_cast<DWORD>(subkeyName.size());
    // No write times are kept, so a zero time is reported.
    if (lastWriteTime)
        *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS EnumValue(const char* call, HKEY key, DWORD index, Char* name, LPDWORD nameSize, LPDWORD reserved,
                  LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    LSTATUS code = ERROR_SUCCESS;
    // Needs KEY_QUERY_VALUE on the handle; values come in the order they were first set.
    RegKeyNode* node = KeyOf(key, &code, KEY_QUERY_VALUE);
    if (!node)
        return code;
    // reserved must be null, name and nameSize are required, and a data buffer needs a size.
    if (reserved || !name || !nameSize || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = Current().TakeFault(call, node->Path()))
        return static_cast<LSTATUS>(fault);
    if (index >= node->values.size())
        return ERROR_NO_MORE_ITEMS;
    const winsim::RegValue& value = node->values[index];
    auto valueName = OutName(value.name, Char());
    std::vector<BYTE> bytes = OutData(value, Char());
    DWORD size = static_cast<DWORD>(bytes.size());
    // Type and data size come back even when the name or the data does not fit;
    // the name, its length and the data are written only when both fit.
    if (type)
        *type = value.type;
    // The name must be shorter than nameSize; the data is checked only when a buffer was given.
    if (valueName.size() >= *nameSize || (data && *dataSize < size)) {
        if (dataSize)
            *dataSize = size;
        return ERROR_MORE_DATA;
    }
    memcpy(name, valueName.c_str(), (valueName.size() + 1) * sizeof(Char));
    *nameSize = static_cast<DWORD>(valueName.size());
    if (data && size)
        memcpy(data, bytes.data(), size);
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS SetValue(const char* call, HKEY key, const Char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                 DWORD size)
{
    // Needs KEY_SET_VALUE on the handle.
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* node = KeyOf(key, &code, KEY_SET_VALUE);
    if (!node)
        return code;
    // reserved must be zero, and a null buffer is allowed only with a size of zero.
    if (reserved || (!data && size))
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = Current().TakeFault(call, FaultArgument(valueName)))
        return static_cast<LSTATUS>(fault);
    // A string whose count leaves out its NUL, where that NUL follows in memory,
    // is stored with it: the ANSI call converts the string up to and including it.
    if (sizeof(Char) == 1 && data && size && winsim::IsStringType(type) && data[size - 1] && !data[size])
        size++;
    // The value is created or replaced in the handle's key; a null name sets the default value.
    node->SetValue(Name(valueName).text, type, InData(type, data, size, Char()));
    return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS DeleteValue(const char* call, HKEY key, const Char* valueName)
{
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* node = KeyOf(key, &code, KEY_SET_VALUE);
    if (!node)
        return code;
    if (DWORD fault = Current().TakeFault(call, FaultArgument(valueName)))
        return static_cast<LSTATUS>(fault);
    // A name that is not found gives ERROR_FILE_NOT_FOUND.
    return node->DeleteValue(Name(valueName).text) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

template <typename Char>
LSTATUS DeleteKeyTree(const char* call, HKEY key, const Char* subKey)
{
    // No rights are needed on the handle; DeleteTree checks each key's own DACL.
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* start = KeyOf(key, &code);
    if (!start)
        return code;
    if (DWORD fault = Current().TakeFault(call, FaultArgument(subKey)))
        return static_cast<LSTATUS>(fault);
    // It takes no view: a WOW64 program deletes in its own, the 32-bit one.
    RegKeyNode* node = nullptr;
    // A null or empty subKey names the key behind the handle, which is deleted with everything
    // below it.
    code = Walk(key, start, Name(subKey).Get(), Current().RegistryView(0), false, &node);
    if (code != ERROR_SUCCESS)
        return code;
    // The root is never deleted.
    if (!node->parent)
        return ERROR_ACCESS_DENIED;
    return DeleteTree(node);
}

template <typename Char>
LSTATUS DeleteKeyEx(const char* call, HKEY key, const Char* subKey, REGSAM view, DWORD reserved)
{
    // No rights are needed on the handle; the key's own DACL must grant DELETE.
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* start = KeyOf(key, &code);
    if (!start)
        return code;
    // subKey must not be null; an empty one names the handle's own key.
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
    // Deleted by path through Registry::Delete, which marks the key so that open handles see
    // ERROR_KEY_DELETED.
    Current().registry.Delete(node->Path());
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result)
{
    // The options argument is not used.
    return OpenKey("RegOpenKeyExA", key, subKey, access, result);
}

LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result)
{
    return OpenKey("RegOpenKeyExW", key, subKey, access, result);
}

namespace {

template <typename Char>
LSTATUS CreateKey(const char* call, HKEY key, const Char* subKey, DWORD reserved, REGSAM access, PHKEY result,
                  LPDWORD disposition)
{
    // Checks run in the order of an open, with reserved checked at the start.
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
    code = Walk(key, node, Name(subKey).Get(), m.RegistryView(access), true, &node, &created);
    // An existing key is opened: its DACL must grant what is asked for.
    if (code == ERROR_SUCCESS && !created)
        code = winsim::KeyAccessCheck(node, access);
    if (code != ERROR_SUCCESS)
        return code;
    // disposition is written only on success, after the handle exists.
    DWORD outcome = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    Handle handle{Handle::RegistryKey, SharedOf(node), {}, 0};
    handle.access = winsim::HandleRights(node, access);
    *result = reinterpret_cast<HKEY>(m.AddHandle(handle));
    if (disposition)
        *disposition = outcome;
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                               PHKEY result, LPDWORD disposition)
{
    // The class, options and security attributes are not used.
    return CreateKey("RegCreateKeyExA", key, subKey, reserved, access, result, disposition);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR, DWORD, REGSAM access,
                               LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition)
{
    return CreateKey("RegCreateKeyExW", key, subKey, reserved, access, result, disposition);
}

LSTATUS WINAPI RegCloseKey(HKEY key)
{
    winsim::Machine& m = Current();
    // Closing a root always succeeds and touches no handle.
    if (m.registry.RootFor(key))
        return ERROR_SUCCESS;
    Handle* handle = m.GetHandle(reinterpret_cast<uintptr_t>(key));
    // A handle of any other kind is refused and stays open.
    if (!handle || handle->kind != Handle::RegistryKey)
        return ERROR_INVALID_HANDLE;
    m.CloseHandleValue(reinterpret_cast<uintptr_t>(key));
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize)
{
    return QueryValue("RegQueryValueExA", key, valueName, reserved, type, data, dataSize);
}

LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize)
{
    return QueryValue("RegQueryValueExW", key, valueName, reserved, type, data, dataSize);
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

LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD dataSize)
{
    return EnumValue("RegEnumValueA", key, index, name, nameSize, reserved, type, data, dataSize);
}

LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD dataSize)
{
    return EnumValue("RegEnumValueW", key, index, name, nameSize, reserved, type, data, dataSize);
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    return SetValue("RegSetValueExA", key, valueName, reserved, type, data, size);
}

LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    return SetValue("RegSetValueExW", key, valueName, reserved, type, data, size);
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    return DeleteValue("RegDeleteValueA", key, valueName);
}

LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    return DeleteValue("RegDeleteValueW", key, valueName);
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

// The key's own name, whichever view or link it was opened through: two handles
// name the same key exactly when their names are equal.
NTSTATUS NTAPI NtQueryObject(HANDLE handle, OBJECT_INFORMATION_CLASS informationClass, PVOID information, ULONG length,
                             PULONG returnLength)
{
    const NTSTATUS kInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
    const NTSTATUS kLengthMismatch = static_cast<NTSTATUS>(0xC0000004);
    const NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002);
    winsim::Machine& m = Current();
    // Only handles to registry keys are answered, and only with their name.
    Handle* h = m.GetHandle(reinterpret_cast<uintptr_t>(handle));
    if (!h)
        return kInvalidHandle;
    if (informationClass != ObjectNameInformation || h->kind != Handle::RegistryKey)
        return kNotImplemented;
    // Path() always starts with HKEY_LOCAL_MACHINE, so "HKEY_LOCAL_MACHINE\\SOFTWARE" becomes
    // "\\REGISTRY\\MACHINE\\SOFTWARE"; a key opened through a link or the 32-bit view gives its
    // own path.
    std::string path = "\\REGISTRY\\MACHINE" + h->key->Path().substr(std::string("HKEY_LOCAL_MACHINE").size());
    std::vector<WCHAR> name;
    for (char c : path) {
        // Each stored byte is mapped on its own through the ANSI code page, so a multi-byte UTF-8
        // character gives several units.
        WCHAR unit = '?';
        winsim::ByteToUnit(CP_ACP, static_cast<unsigned char>(c), &unit);
        name.push_back(unit);
    }
    // The header plus the text and its NUL in UTF-16: a 10-character name needs the header size
    // plus 22 bytes.
    ULONG needed = static_cast<ULONG>(sizeof(OBJECT_NAME_INFORMATION) + (name.size() + 1) * sizeof(WCHAR));
    if (returnLength)
        *returnLength = needed;
    // The needed size is reported even when the buffer is missing or too small.
    if (!information || length < needed)
        return kLengthMismatch;
    auto* result = static_cast<OBJECT_NAME_INFORMATION*>(information);
    // The text goes right after the header in the caller's buffer, and Name.Buffer points at it
    // there.
    WCHAR* text = reinterpret_cast<WCHAR*>(result + 1);
    std::copy(name.begin(), name.end(), text);
    text[name.size()] = 0;
    // Length leaves out the NUL; MaximumLength counts it.
    result->Name.Length = static_cast<uint16_t>(name.size() * sizeof(WCHAR));
    result->Name.MaximumLength = static_cast<uint16_t>((name.size() + 1) * sizeof(WCHAR));
    result->Name.Buffer = text;
    // Zero is the success status.
    return 0;
}
