// The text format that regedit exports and imports ("Windows Registry Editor Version 5.00").
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "winsim/machine.h"

namespace winsim {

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
    // NUL; a backslash that ends the text is kept as an ordinary character.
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
    // With no closing quote the result is false, *pos is left where it was, and out holds the text
    // read so far.
    return false;
}

// Splits at commas, trims each piece and reads it as base 16; empty pieces, as in "01,,02" or
// after a trailing comma, are skipped, so "01, 02,ff" gives {0x01, 0x02, 0xff}.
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

// Only backslash and double quote are escaped, which is what ReadQuoted undoes: a\b"c becomes
// "a\\b\"c".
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

void AppendHex(std::string* out, const std::string& prefix, const std::vector<BYTE>& data)
{
    std::string line = prefix;
    // Room for two hex digits and the terminator.
    char byte[4];
    for (size_t i = 0; i < data.size(); i++) {
        snprintf(byte, sizeof byte, "%02x", data[i]);
        line += byte;
        // The length is tested only after a comma, so a line breaks after the comma that takes it
        // past 76 characters; the next line starts with two spaces, which JoinedLines trims away.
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

// A key under the name it is reached by: regedit opens each subkey by name, so a symbolic
// link is written as its target's values and subkeys under the link's own name, and a link
// leading nowhere is left out. A link back to a key being written stops there (regedit
// itself goes round until its names grow too long).
void ExportKey(const Registry& registry, const RegKeyNode* key, const std::string& path,
               std::vector<const RegKeyNode*>* open, std::string* out)
{
    // open is the chain of keys from the exported key down to this one; it is pushed here and
    // popped at the end, so the check below stops only a return to an ancestor, and a key reached
    // by two separate names is written under each of them.
    open->push_back(key);
    *out += "[" + path + "]\n";
    for (const RegValue& value : key->values) {
        // The unnamed default value is written as @.
        std::string name = value.name.empty() ? "@" : Quote(value.name);
        std::string text(value.data.begin(), value.data.end());
        bool terminated = !value.data.empty() && value.data.back() == 0;
        // Written as a quoted string only when the data holds exactly one NUL and it is the last
        // byte: "ab\0" gives "ab", while "a\0b\0" or data with no NUL falls through to hex(1).
        if (value.type == REG_SZ && terminated && text.find('\0') == text.size() - 1) {
            *out += name + "=" + Quote(text.substr(0, text.size() - 1)) + "\n";
        } else if (value.type == REG_DWORD && value.data.size() == 4) {
            char dword[16];
            // Little-endian: {0x78,0x56,0x34,0x12} gives dword:12345678; the top byte is widened
            // to DWORD before the 24-bit shift so it does not go through a signed int.
            DWORD v = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (DWORD(value.data[3]) << 24);
            snprintf(dword, sizeof dword, "dword:%08x", v);
            *out += name + "=" + dword + "\n";
        } else {
            std::vector<BYTE> data = value.data;
            // String data is kept in UTF-8 and goes out as UTF-16LE hex, the form Import reads
            // back through StoredFromUtf16.
            if (IsStringType(value.type))
                data = Utf16FromStored(value.data);
            char prefix[16];
            // REG_BINARY takes plain hex:, any other type hex(type) with the type in lowercase
            // hex, such as hex(2): for REG_EXPAND_SZ.
            if (value.type == REG_BINARY)
                snprintf(prefix, sizeof prefix, "hex:");
            else
                snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
            AppendHex(out, name + "=" + prefix, data);
        }
    }
    *out += "\n";
    for (const auto& child : key->subkeys) {
        // Subkey entries marked as links are passed over here; every other child goes through
        // Follow and is written unless Follow gives no node or the node is already on the open
        // chain.
        if (child.second->isLink)
            continue;
        // Only whether Follow returns a node is used; the status and count it fills in are not
        // read.
        int followed = 0;
        LSTATUS code = ERROR_SUCCESS;
        const RegKeyNode* node = registry.Follow(child.second.get(), &code, &followed);
        if (node && std::find(open->begin(), open->end(), node) == open->end())
            ExportKey(registry, node, path + "\\" + child.second->name, open, out);
    }
    open->pop_back();
}

// The lines of the text with continuation lines joined. regedit ends a line at
// CR LF, at LF and at a lone CR.
std::vector<std::string> JoinedLines(const std::string& regText)
{
    // Normalises line ends: "a\r\nb\rc" becomes "a\nb\nc".
    std::string text;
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
        // Only a hex value line ending in a backslash starts a continuation, so a quoted string
        // whose text ends in a backslash stays a line of its own.
        if (!trimmed.empty() && trimmed.back() == '\\' && trimmed.find('=') != std::string::npos &&
            trimmed.find("=hex") != std::string::npos) {
            pending += trimmed.substr(0, trimmed.size() - 1);
            continue;
        }
        if (!pending.empty()) {
            // Once a continuation is open, every further line ending in a backslash extends it and
            // the first line without one closes it.
            if (!trimmed.empty() && trimmed.back() == '\\') {
                pending += trimmed.substr(0, trimmed.size() - 1);
                continue;
            }
            // The pieces are trimmed before joining: "\"v\"=hex:01,02,\" then "  03" gives
            // "\"v\"=hex:01,02,03".
            lines.push_back(pending + trimmed);
            pending.clear();
            continue;
        }
        lines.push_back(trimmed);
    }
    // Text that ends in the middle of a continuation still gives the line gathered so far.
    if (!pending.empty())
        lines.push_back(pending);
    return lines;
}

}  // namespace

void Registry::Import(const std::string& regText)
{
    std::string currentKey;
    for (const std::string& l : JoinedLines(regText)) {
        // Blank lines, ; comments and either header line are skipped; rfind(..., 0) == 0 is a
        // prefix test.
        if (l.empty() || l[0] == ';' || l == "REGEDIT4" || l.rfind("Windows Registry Editor", 0) == 0)
            continue;
        if (l[0] == '[') {
            // The text between the '[' and the last ']'; with no ']' everything after the '[' is
            // taken.
            std::string path = l.substr(1, l.rfind(']') - 1);
            // "[-path]" deletes the key, and clearing currentKey makes the value lines after it be
            // skipped until the next key line.
            if (!path.empty() && path[0] == '-') {
                Delete(path.substr(1));
                currentKey.clear();
            } else {
                currentKey = path;
                // The key is created even when no value lines follow it.
                Create(path);
            }
            continue;
        }
        if (currentKey.empty())
            continue;
        std::string name;
        size_t pos = 0;
        // @ is the default value: the name stays empty and parsing goes on just after the @.
        if (l[0] == '@') {
            pos = 1;
        } else if (!ReadQuoted(l, &pos, &name)) {
            continue;
        }
        // The '=' must follow the name at once, so "\"a\" = 1" is skipped.
        if (pos >= l.size() || l[pos] != '=')
            continue;
        std::string data = l.substr(pos + 1);
        // "=-" deletes the value; a key that cannot be found is left alone.
        if (data == "-") {
            if (RegKeyNode* key = Find(currentKey))
                key->DeleteValue(name);
        } else if (data[0] == '"') {
            // Any text after the closing quote is ignored, and a string with no closing quote sets
            // nothing.
            std::string text;
            size_t p = 0;
            if (ReadQuoted(data, &p, &text))
                SetString(currentKey, name, text);
        } else if (data.rfind("dword:", 0) == 0) {
            // The digits after dword: are read as base 16.
            SetDword(currentKey, name, static_cast<DWORD>(std::stoul(data.substr(6), nullptr, 16)));
        } else if (data.rfind("hex:", 0) == 0) {
            // Plain hex: is stored as REG_BINARY exactly as the bytes read.
            SetValue(currentKey, name, REG_BINARY, ParseHex(data.substr(4)));
        } else if (data.rfind("hex(", 0) == 0) {
            // The type is the hex text between "hex(" and "):", so "hex(2):41,00,00,00" gives type
            // 2, whose UTF-16LE bytes are then stored as UTF-8; lines in any other form set
            // nothing.
            size_t close = data.find("):");
            DWORD type = static_cast<DWORD>(std::stoul(data.substr(4, close - 4), nullptr, 16));
            std::vector<BYTE> bytes = ParseHex(data.substr(close + 2));
            if (IsStringType(type))
                bytes = StoredFromUtf16(bytes.data(), bytes.size());
            SetValue(currentKey, name, type, bytes);
        }
    }
}

std::string Registry::Export(const std::string& path) const
{
    // The header and a blank line are always written, so a path that cannot be found gives only
    // those.
    std::string out = "Windows Registry Editor Version 5.00\n\n";
    std::vector<const RegKeyNode*> open;
    if (RegKeyNode* key = Find(path)) {
        // The key's own spelling, as regedit writes it, and its content through a link.
        std::string spelt = key->Path();
        // key is replaced by what Resolve returns; when that is null, nothing but the header is
        // written.
        if ((key = Resolve(path)))
            ExportKey(*this, key, spelt, &open, &out);
    }
    return out;
}

}  // namespace winsim
