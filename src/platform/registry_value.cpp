/*
 * Reads registry values into buffers sized by a first query, and turns the NT status of a key
 * deletion into a Win32 error code. Narrow readers use the A calls and cut string data at its
 * first NUL. Wide readers widen the ASCII value name, use the W calls and rebuild UTF-16 from byte
 * pairs, low byte first. ReadValueAt reads one listed value by index, sizing its data again
 * whenever it grew between the two calls.
 */
#include "platform/registry_value.h"

#include <cstring>

LONG ReadValueData(HKEY key, const char* name, std::vector<BYTE>& data, DWORD& size)
{
    size = 0;
    LONG code = RegQueryValueExA(key, name, NULL, NULL, NULL, &size);
    if (code != ERROR_SUCCESS)
        return code;
    // The extra zero byte ends string data stored without a NUL; a failed second read leaves just
    // that byte.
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
    // The second query's size, not the buffer's, bounds the search: data without a NUL keeps all
    // size bytes.
    const void* nul = memchr(bytes, '\0', size);
    text.assign(bytes, nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size);
    return ERROR_SUCCESS;
}

bool ReadValueText(HKEY key, const char* name, char* buffer, DWORD size)
{
    buffer[0] = '\0';
    std::vector<BYTE> data;
    DWORD length = 0;
    if (!key || ReadValueData(key, name, data, length) != ERROR_SUCCESS)
        return false;
    // With size 8, data of 7 bytes gets a NUL added, and 8 bytes fit only when the last is already
    // NUL.
    if (length > size || (length == size && data[size - 1] != '\0'))
        return false;
    memcpy(buffer, data.data(), length);
    buffer[length < size ? length : size - 1] = '\0';
    return true;
}

bool ReadValueWide(HKEY key, const char* name, NameText* text)
{
    text->clear();
    if (!key)
        return false;
    NameText wideName = WidenName(name);
    DWORD size = 0;
    if (RegQueryValueExW(key, wideName.c_str(), NULL, NULL, NULL, &size) != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> data(static_cast<size_t>(size) + sizeof(WCHAR), 0);
    if (RegQueryValueExW(key, wideName.c_str(), NULL, NULL, data.data(), &size) != ERROR_SUCCESS)
        return false;
    // An odd last byte is half a character: it is dropped.
    for (DWORD i = 0; i + 1 < size; i += 2) {
        WCHAR unit = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            break;
        *text += unit;
    }
    return true;
}

LONG ReadValueAt(HKEY key, DWORD index, DWORD nameSize, NameText* name, DWORD* type, std::vector<BYTE>* data)
{
    // nameSize counts units including the NUL; a name too long for it returns the first call's
    // ERROR_MORE_DATA.
    std::vector<WCHAR> buffer(nameSize);
    for (;;) {
        DWORD length = nameSize;
        DWORD size = 0;
        // Without a data buffer the call only sizes the data: ERROR_MORE_DATA is the name's.
        LONG code = RegEnumValueW(key, index, buffer.data(), &length, NULL, NULL, NULL, &size);
        if (code != ERROR_SUCCESS)
            return code;
        // Never a null buffer: that would size the data again instead of reading it.
        data->assign(size > 0 ? size : 1, 0);
        length = nameSize;
        DWORD read = size;
        code = RegEnumValueW(key, index, buffer.data(), &length, NULL, type, data->data(), &read);
        if (code == ERROR_SUCCESS) {
            name->assign(buffer.data(), length);
            data->resize(read);
            return code;
        }
        // ERROR_MORE_DATA here means the data grew after it was sized, so the loop sizes it again.
        if (code != ERROR_MORE_DATA)
            return code;
    }
}

bool ReadLinkTarget(HKEY key, NameText* target)
{
    target->clear();
    NameText name = WidenName("SymbolicLinkValue");
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), NULL, &type, NULL, &size) != ERROR_SUCCESS || type != REG_LINK)
        return false;
    // Two extra bytes give room for a NUL the stored target lacks; only the size bytes read are
    // decoded.
    std::vector<BYTE> data(size + 2, 0);
    if (RegQueryValueExW(key, name.c_str(), NULL, &type, data.data(), &size) != ERROR_SUCCESS || type != REG_LINK)
        return false;
    // The target is kept without a NUL; one written with it ends there.
    for (DWORD i = 0; i + 1 < size; i += 2) {
        WCHAR c = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
        if (c == 0)
            break;
        *target += c;
    }
    return true;
}

LONG KeyDeletionCode(NTSTATUS status)
{
    // The cast to DWORD lets the cases be written as the unsigned status numbers; any status not
    // listed becomes ERROR_GEN_FAILURE.
    switch (static_cast<DWORD>(status)) {
    case 0: return ERROR_SUCCESS;
    case 0xC0000022: return ERROR_ACCESS_DENIED;   // STATUS_ACCESS_DENIED
    case 0xC0000121: return ERROR_ACCESS_DENIED;   // STATUS_CANNOT_DELETE: it has subkeys
    case 0xC000017C: return ERROR_KEY_DELETED;     // STATUS_KEY_DELETED
    case 0xC0000034: return ERROR_FILE_NOT_FOUND;  // STATUS_OBJECT_NAME_NOT_FOUND
    case 0xC0000008: return ERROR_INVALID_HANDLE;  // STATUS_INVALID_HANDLE
    default: return ERROR_GEN_FAILURE;
    }
}
