#include "platform/file_bytes.h"

#include "platform/full_path.h"

namespace {

DWORD WriteAll(HANDLE file, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // At most 0x10000 bytes go in one call: 150000 bytes are written as 65536, 65536 and
        // 18928.
        DWORD part = bytes.size() - done > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size() - done);
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, part, &written, NULL))
            return GetLastError();
        // A write that takes nothing would otherwise repeat forever.
        if (written == 0)
            return ERROR_WRITE_FAULT;
        done += written;
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ReadFileBytes(const NameText& path, std::string* bytes)
{
    bytes->clear();
    KernelHandle file(CreateFileW(CallPath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.Valid())
        return GetLastError();
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &read, NULL))
            return GetLastError();
        // Zero bytes read means the end of the file. On a failure, bytes keeps what was read
        // before it.
        if (read == 0)
            return ERROR_SUCCESS;
        bytes->append(buffer, read);
    }
}

DWORD WriteNewFile(const NameText& path, const std::string& bytes)
{
    NameText call = CallPath(path);
    KernelHandle file(CreateFileW(call.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!file.Valid())
        return GetLastError();
    DWORD code = WriteAll(file.Get(), bytes);
    // Close can fail after a full write. When it leaves no last error, ERROR_WRITE_FAULT is used
    // so the failure is not reported as success.
    if (!file.Close() && code == ERROR_SUCCESS)
        code = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    // The handle was opened without sharing, so it is closed before this delete can succeed.
    if (code != ERROR_SUCCESS)
        DeleteFileW(call.c_str());
    return code;
}

DWORD AppendFile::Create(const NameText& path)
{
    *file_.Out() = CreateFileW(CallPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    return file_.Valid() ? ERROR_SUCCESS : GetLastError();
}

DWORD AppendFile::Append(const std::string& bytes)
{
    if (!file_.Valid())
        return ERROR_INVALID_HANDLE;
    return WriteAll(file_.Get(), bytes);
}
