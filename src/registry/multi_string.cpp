#include "registry/multi_string.h"

#include <cstring>
#include <vector>

#include "platform/change.h"
#include "platform/handles.h"
#include "platform/registry_value.h"
#include "output/text.h"

// The length of the text at bytes, ending at its NUL or after limit bytes.
static size_t BoundedLength(const char* bytes, size_t limit)
{
    const void* nul = memchr(bytes, '\0', limit);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : limit;
}

void LowerCaseText(std::string& text)
{
    // By the code page, so that a double-byte character is lower-cased as one.
    if (!text.empty())
        CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
}

// The value's data into data, with one zero byte after it.
static LONG ReadValueData(HKEY root, const char* keyPath, const char* valueName, std::vector<BYTE>& data,
                          DWORD& size, REGSAM view)
{
    RegKey key;
    LONG code = key.Open(root, keyPath, view);
    if (code != ERROR_SUCCESS)
        return code;
    return ReadValueData(key.Get(), valueName, data, size);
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
    LONG code = ReadValueData(root, keyPath, valueName, data, size, view);
    if (code != ERROR_SUCCESS)
        return code;
    const char* bytes = reinterpret_cast<const char*>(data.data());
    size_t position = 0;
    while (position < size && bytes[position] != '\0') {
        size_t length = BoundedLength(bytes + position, size - position);
        std::string entry(bytes + position, length);
        LowerCaseText(entry);
        list.push_back(entry);
        position += length + 1;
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
    size_t total = 0;
    for (const std::string& entry : list)
        total += entry.size() + 1;
    std::vector<BYTE> data(total + 2, 0);
    size_t position = 0;
    for (const std::string& entry : list) {
        memcpy(data.data() + position, entry.c_str(), entry.size() + 1);
        position += entry.size() + 1;
    }
    // The strings with their NULs and the one closing NUL.
    return change::RegSetValueExA(key.Get(), valueName, 0, REG_MULTI_SZ, data.data(), static_cast<DWORD>(total + 1));
}

bool RemoveMultiStringEntryReporting(const char* keyPath, const char* valueName, const char* entry,
                                     const char* consoleText)
{
    StringList list;
    if (ReadRegMultiString(HKEY_LOCAL_MACHINE, keyPath, valueName, list) != ERROR_SUCCESS)
        return false;
    std::string wanted = entry;
    LowerCaseText(wanted);
    StringList kept;
    bool removed = false;
    for (const std::string& item : list) {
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
    FormatText(consoleText, sizeof consoleText, "\nRemoved the %s entry from the %s registry value", entry, valueName);
    return RemoveMultiStringEntryReporting(keyPath, valueName, entry, consoleText);
}
