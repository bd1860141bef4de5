#include "record/reg_file_writer.h"

#include <cstdio>

#include "platform/handles.h"
#include "platform/registry_value.h"
#include "record/restore_text.h"

namespace {

// A .reg file is UTF-16: its text is built in UTF-16, so that every name read from the
// registry is written as Windows stores it, character for character.
NameText W(const std::string& ansi)
{
    return WidenName(ansi.c_str());
}

void AppendHex(NameText* out, const NameText& prefix, const std::vector<BYTE>& data)
{
    NameText line = prefix;
    char byte[4];
    for (size_t i = 0; i < data.size(); i++) {
        snprintf(byte, sizeof byte, "%02x", data[i]);
        line += W(byte);
        if (i + 1 < data.size()) {
            line += static_cast<WCHAR>(',');
            if (line.size() > 76) {
                *out += line + W("\\\r\n");
                line = W("  ");
            }
        }
    }
    *out += line + W("\r\n");
}

// A REG_SZ that reads as one line, with its NUL and no other: its text.
bool PlainText(const std::vector<BYTE>& data, NameText* text)
{
    size_t units = data.size() / 2;
    if (data.size() % 2 != 0 || units == 0 || data[data.size() - 1] != 0 || data[data.size() - 2] != 0)
        return false;
    text->clear();
    for (size_t i = 0; i + 1 < units; i++) {
        WCHAR c = static_cast<WCHAR>(data[2 * i] | (data[2 * i + 1] << 8));
        if (c == 0 || c == '\r' || c == '\n')
            return false;
        *text += c;
    }
    return true;
}

}  // namespace

NameText FullRootName(const NameText& keyPath)
{
    if (keyPath.compare(0, 4, W("HKLM")) == 0)
        return W("HKEY_LOCAL_MACHINE") + keyPath.substr(4);
    if (keyPath.compare(0, 4, W("HKCR")) == 0)
        return W("HKEY_CLASSES_ROOT") + keyPath.substr(4);
    return keyPath;
}

NameText Quoted(const NameText& text)
{
    NameText out = W("\"");
    for (WCHAR c : text) {
        if (c == '\\' || c == '"')
            out += static_cast<WCHAR>('\\');
        out += c;
    }
    return out + W("\"");
}

// The value's data read with the wide call: strings as the registry keeps them, in
// UTF-16, whatever their length or ending. The registry's code.
LONG ReadWideValue(HKEY key, const WCHAR* name, DWORD* type, std::vector<BYTE>* data)
{
    for (;;) {
        DWORD size = static_cast<DWORD>(data->size());
        LONG code = RegQueryValueExW(key, name, NULL, type, data->empty() ? NULL : data->data(), &size);
        if (code == ERROR_SUCCESS && !data->empty()) {
            data->resize(size);
            return code;
        }
        if (code != ERROR_SUCCESS && code != ERROR_MORE_DATA)
            return code;
        data->resize(size > 0 ? size : 1);
        if (size == 0) {
            data->clear();
            return ERROR_SUCCESS;
        }
    }
}

// One value as regedit writes it; string data comes in UTF-16, as the version 5
// format keeps it in hex, byte for byte.
void AppendValue(NameText* out, const NameText& name, DWORD type, const std::vector<BYTE>& data)
{
    NameText prefix = name.empty() ? W("@=") : Quoted(name) + W("=");
    NameText text;
    if (type == REG_SZ && PlainText(data, &text)) {
        *out += prefix + Quoted(text) + W("\r\n");
    } else if (type == REG_DWORD && data.size() == 4) {
        char number[16];
        DWORD value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24);
        snprintf(number, sizeof number, "dword:%08lx", static_cast<unsigned long>(value));
        *out += prefix + W(number) + W("\r\n");
    } else if (type == REG_BINARY) {
        AppendHex(out, prefix + W("hex:"), data);
    } else {
        char kind[16];
        snprintf(kind, sizeof kind, "hex(%lx):", static_cast<unsigned long>(type));
        AppendHex(out, prefix + W(kind), data);
    }
}

// A name a .reg line can carry: regedit reads a file line by line, so a CR or
// LF in a name would end its line and start one of the name's own making.
bool IsRegSafeName(const NameText& name)
{
    return name.find(static_cast<WCHAR>('\r')) == NameText::npos && name.find(static_cast<WCHAR>('\n')) == NameText::npos;
}

// The key and everything below it, every name as Windows stores it. ERROR_INVALID_NAME,
// with *unsafe naming it, for a name a .reg line cannot carry; ERROR_READ_FAULT when a
// part could not be read.
DWORD ExportTree(HKEY parent, const NameText& name, const NameText& fullPath, NameText* out, NameText* unsafe)
{
    if (!IsRegSafeName(name)) {
        *unsafe = fullPath;
        return ERROR_INVALID_NAME;
    }
    // Opened as itself: a link is not followed, its own record puts it back.
    RegKey key;
    if (key.OpenItself(parent, name.c_str(), 0, KEY_READ) != ERROR_SUCCESS)
        return ERROR_READ_FAULT;
    NameText target;
    if (ReadLinkTarget(key.Get(), &target))
        return ERROR_SUCCESS;
    *out += W("[") + FullRootName(fullPath) + W("]\r\n");
    std::vector<BYTE> data;
    for (DWORD index = 0;; index++) {
        DWORD type = 0;
        NameText valueName;
        // A value name has at most 16383 characters.
        LONG code = ReadValueAt(key.Get(), index, 16384, &valueName, &type, &data);
        if (code == ERROR_NO_MORE_ITEMS)
            break;
        if (code != ERROR_SUCCESS)
            return ERROR_READ_FAULT;
        if (!IsRegSafeName(valueName)) {
            *unsafe = fullPath + W("\\") + valueName;
            return ERROR_INVALID_NAME;
        }
        AppendValue(out, valueName, type, data);
    }
    *out += W("\r\n");
    for (DWORD index = 0;; index++) {
        WCHAR subkey[256];
        DWORD subkeySize = 256;
        LONG code = RegEnumKeyExW(key.Get(), index, subkey, &subkeySize, NULL, NULL, NULL, NULL);
        if (code == ERROR_NO_MORE_ITEMS)
            break;
        if (code != ERROR_SUCCESS)
            return ERROR_READ_FAULT;
        DWORD exported = ExportTree(key.Get(), subkey, fullPath + W("\\") + subkey, out, unsafe);
        if (exported != ERROR_SUCCESS)
            return exported;
    }
    return ERROR_SUCCESS;
}

const char* const kRegHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// regedit reads version 5 files as UTF-16LE with their byte-order mark.
std::string RegFileBytes(const NameText& text)
{
    return "\xFF\xFE" + Utf16FileBytes(text);
}
