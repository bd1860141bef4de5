// The Reg* calls on values: query, list, set and delete.
#include <cstring>

#include "registry_calls.h"

using winsim::Current;
using winsim::Handle;
using winsim::RegKeyNode;
using winsim::reg::FaultArgument;
using winsim::reg::KeyOf;
using winsim::reg::Name;
using winsim::reg::OutName;
using winsim::reg::InData;
using winsim::reg::OutData;

namespace {

template <typename Char>
LSTATUS QueryValue(const char* call, HKEY key, const Char* valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize)
{
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* node = KeyOf(key, &code, KEY_QUERY_VALUE);
    if (!node)
        return code;
    if (reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = Current().TakeFault(call, FaultArgument(valueName)))
        return static_cast<LSTATUS>(fault);
    winsim::RegValue* value = node->FindValue(Name(valueName).text);
    if (!value) {
        // Asked for the size alone, Windows answers zero for a missing value.
        if (!data && dataSize)
            *dataSize = 0;
        return ERROR_FILE_NOT_FOUND;
    }
    std::vector<BYTE> bytes = OutData(*value, Char());
    if (type)
        *type = value->type;
    DWORD size = static_cast<DWORD>(bytes.size());
    if (data) {
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        if (size)
            memcpy(data, bytes.data(), size);
        // A string stored without its NUL gets one in the buffer when there is room,
        // though the size returned does not count it.
        size_t nul = sizeof(Char);
        bool unterminated = size >= nul && (bytes[size - 1] || bytes[size - nul]);
        if (winsim::IsStringType(value->type) && unterminated && *dataSize >= size + nul)
            memset(data + size, 0, nul);
    }
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS EnumValue(const char* call, HKEY key, DWORD index, Char* name, LPDWORD nameSize, LPDWORD reserved,
                  LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* node = KeyOf(key, &code, KEY_QUERY_VALUE);
    if (!node)
        return code;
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
    LSTATUS code = ERROR_SUCCESS;
    RegKeyNode* node = KeyOf(key, &code, KEY_SET_VALUE);
    if (!node)
        return code;
    if (reserved || (!data && size))
        return ERROR_INVALID_PARAMETER;
    if (DWORD fault = Current().TakeFault(call, FaultArgument(valueName)))
        return static_cast<LSTATUS>(fault);
    // A link key holds its target and nothing else (as Wine keeps links; a key that is
    // both a link and a store of values would be followed past them at every open).
    const std::string linkValue = winsim::UpperName(winsim::Registry::kLinkValue);
    if (node->symbolicLink && (type != REG_LINK || winsim::UpperName(Name(valueName).text) != linkValue))
        return ERROR_ACCESS_DENIED;
    // A string whose count leaves out its NUL, where that NUL follows in memory,
    // is stored with it: the ANSI call converts the string up to and including it.
    if (sizeof(Char) == 1 && data && size && winsim::IsStringType(type) && data[size - 1] && !data[size])
        size++;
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
    return node->DeleteValue(Name(valueName).text) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace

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
