#include "platform/registry_value.h"

#include <cstring>

LONG ReadValueData(HKEY key, const char* name, std::vector<BYTE>& data, DWORD& size)
{
    size = 0;
    LONG code = RegQueryValueExA(key, name, NULL, NULL, NULL, &size);
    if (code != ERROR_SUCCESS)
        return code;
    data.assign(static_cast<size_t>(size) + 1, 0);
    code = RegQueryValueExA(key, name, NULL, NULL, data.data(), &size);
    if (code != ERROR_SUCCESS)
        data.assign(1, 0);
    return code;
}

LONG ReadValueString(HKEY key, const char* name, std::string& text)
{
    std::vector<BYTE> data;
    DWORD size = 0;
    LONG code = ReadValueData(key, name, data, size);
    if (code != ERROR_SUCCESS)
        return code;
    const char* bytes = reinterpret_cast<const char*>(data.data());
    const void* nul = memchr(bytes, '\0', size);
    text.assign(bytes, nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size);
    return ERROR_SUCCESS;
}
