/*
 * Reads and writes REG_MULTI_SZ values through the W registry calls, holding each entry as UTF-16
 * NameText, and folds text to lower case by the ANSI code page. ReadRegMultiString splits the raw
 * bytes into lower-cased entries, WriteRegMultiString packs a list back, and
 * RemoveMultiStringEntryReporting joins them to drop one entry, so any list written back from a
 * read comes out lower-cased.
 */
#include "registry/multi_string.h"

#include <cstring>
#include <vector>

#include "platform/change.h"
#include "platform/handles.h"
#include "platform/registry_value.h"
#include "output/text.h"

void LowerCaseText(std::string& text)
{
    // By the code page, so that a double-byte character is lower-cased as one.
    if (!text.empty())
        CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
}

// ASCII letters are folded directly; any other unit goes to the code page and back so it lowers as
// CharLowerBuffA lowers std::string text, and a unit with no exact code-page form (usedDefault
// set) stays as it was.
void LowerCaseText(NameText& text)
{
    for (WCHAR& c : text) {
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<WCHAR>(c - 'A' + 'a');
            continue;
        }
        char bytes[8];
        BOOL usedDefault = FALSE;
        int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &c, 1, bytes, sizeof bytes, NULL, &usedDefault);
        if (size <= 0 || usedDefault)
            continue;
        CharLowerBuffA(bytes, static_cast<DWORD>(size));
        WCHAR lower = 0;
        // Only a round trip yielding exactly one UTF-16 unit replaces the original.
        if (MultiByteToWideChar(CP_ACP, 0, bytes, size, &lower, 1) == 1)
            c = lower;
    }
}

// The value's data as the W call reads it (strings in UTF-16), with a NUL unit after it.
static LONG ReadWideData(HKEY root, const char* keyPath, const char* valueName, std::vector<BYTE>& data,
                         DWORD& size, REGSAM view)
{
    RegKey key;
    LONG code = key.Open(root, keyPath, view);
    if (code != ERROR_SUCCESS)
        return code;
    NameText name = WidenName(valueName);
    size = 0;
    code = RegQueryValueExW(key.Get(), name.c_str(), NULL, NULL, NULL, &size);
    if (code != ERROR_SUCCESS)
        return code;
    // Two zero bytes beyond the reported byte size, so a value stored without its closing NUL
    // still ends in one: 10 bytes of data get a 12-byte buffer.
    data.assign(static_cast<size_t>(size) + 2, 0);
    return RegQueryValueExW(key.Get(), name.c_str(), NULL, NULL, data.data(), &size);
}

LONG ReadRegString(HKEY root, const char* keyPath, const char* valueName, std::string& text, REGSAM view)
{
    RegKey key;
    LONG code = key.Open(root, keyPath, view);
    std::string value;
    if (code == ERROR_SUCCESS)
        code = ReadValueString(key.Get(), valueName, value);
    if (code != ERROR_SUCCESS)
        return code;
    LowerCaseText(value);
    text = value;
    return ERROR_SUCCESS;
}

LONG ReadRegMultiString(HKEY root, const char* keyPath, const char* valueName, StringList& list, REGSAM view)
{
    std::vector<BYTE> data;
    DWORD size = 0;
    LONG code = ReadWideData(root, keyPath, valueName, data, size, view);
    if (code != ERROR_SUCCESS)
        return code;
    // Data is UTF-16 little-endian, two bytes per unit; an odd trailing byte is dropped, so size 7
    // gives 3 units.
    size_t units = size / 2;
    NameText entry;
    for (size_t i = 0; i < units; i++) {
        WCHAR c = static_cast<WCHAR>(data[2 * i] | (data[2 * i + 1] << 8));
        if (c != 0) {
            entry += c;
            continue;
        }
        // An empty entry ends the list as the closing NUL does: data a NUL b NUL NUL yields a and
        // b, and nothing after an empty entry mid-value is read.
        if (entry.empty())
            break;
        LowerCaseText(entry);
        list.push_back(entry);
        entry.clear();
    }
    // The last entry without its NUL ends at the end of the data.
    if (!entry.empty()) {
        LowerCaseText(entry);
        list.push_back(entry);
    }
    return ERROR_SUCCESS;
}

LONG WriteRegMultiString(HKEY root, const char* keyPath, const char* valueName, const StringList& list,
                         REGSAM view)
{
    RegKey key;
    LONG code = key.Open(root, keyPath, view);
    if (code != ERROR_SUCCESS)
        return code;
    // The strings with their NULs and the one closing NUL, in UTF-16.
    std::vector<BYTE> data;
    for (const NameText& entry : list) {
        for (WCHAR c : entry) {
            data.push_back(static_cast<BYTE>(c & 0xFF));
            data.push_back(static_cast<BYTE>((c >> 8) & 0xFF));
        }
        data.push_back(0);
        data.push_back(0);
    }
    // An empty list writes only this closing pair, two zero bytes.
    data.push_back(0);
    data.push_back(0);
    NameText name = WidenName(valueName);
    return change::RegSetValueExW(key.Get(), name.c_str(), 0, REG_MULTI_SZ, data.data(),
                                  static_cast<DWORD>(data.size()));
}

bool RemoveMultiStringEntryReporting(const char* keyPath, const char* valueName, const char* entry,
                                     const char* consoleText)
{
    StringList list;
    if (ReadRegMultiString(HKEY_LOCAL_MACHINE, keyPath, valueName, list) != ERROR_SUCCESS)
        return false;
    NameText wanted = WidenName(entry);
    LowerCaseText(wanted);
    StringList kept;
    bool removed = false;
    for (const NameText& item : list) {
        // Whole-entry comparison after both sides are lower-cased; every copy is dropped and the
        // console text printed once per copy.
        if (item == wanted) {
            ConsolePrintf("%s", consoleText);
            removed = true;
        } else {
            kept.push_back(item);
        }
    }
    // Nothing removed: the value is not written and keeps its letter case.
    if (removed && WriteRegMultiString(HKEY_LOCAL_MACHINE, keyPath, valueName, kept) != ERROR_SUCCESS)
        return false;
    return true;
}

bool RemoveMultiStringEntry(const char* keyPath, const char* valueName, const char* entry)
{
    char consoleText[kMessageSize];
    // Built before the read, so it is formatted even when nothing is removed.
    FormatLine(consoleText, sizeof consoleText, "\nRemoved the %s entry from the %s registry value", entry, valueName);
    return RemoveMultiStringEntryReporting(keyPath, valueName, entry, consoleText);
}
