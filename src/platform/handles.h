// One owner per handle kind, so that every handle is released on every way out.
#pragma once

#include "platform/change.h"
#include "platform/key_names.h"
#include "platform/win32.h"

class RegKey {
public:
    RegKey() = default;
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Opens in the given registry view (KEY_WOW64_64KEY, KEY_WOW64_32KEY, or 0 for the
    // program's own), with full access as every step opens unless access says otherwise;
    // the registry's code.
    LONG Open(HKEY root, const char* path, REGSAM view = 0, REGSAM access = KEY_ALL_ACCESS)
    {
        Close();
        LONG code = RegOpenKeyExA(root, path, 0, access | view, &key_);
        if (code == ERROR_ACCESS_DENIED && access == KEY_ALL_ACCESS && change::PreviewGrantsAccess(root, path))
            code = RegOpenKeyExA(root, path, 0, KEY_READ | view, &key_);
        if (code != ERROR_SUCCESS)
            key_ = nullptr;
        else
            RememberKeyPath(key_, root, path);
        return code;
    }
    // Opens a subkey by a name read from the machine, as Windows stores it.
    LONG Open(HKEY root, const WCHAR* name, REGSAM view = 0, REGSAM access = KEY_ALL_ACCESS)
    {
        Close();
        LONG code = RegOpenKeyExW(root, name, 0, access | view, &key_);
        if (code == ERROR_ACCESS_DENIED && access == KEY_ALL_ACCESS &&
            change::PreviewGrantsAccess(root, ShownName(name).c_str()))
            code = RegOpenKeyExW(root, name, 0, KEY_READ | view, &key_);
        if (code != ERROR_SUCCESS)
            key_ = nullptr;
        else
            RememberKeyPath(key_, root, name);
        return code;
    }
    // Opens the key named as itself: a link is opened as the link (REG_OPTION_OPEN_LINK),
    // never as the key it leads to. The path above it is resolved as Windows resolves it.
    LONG OpenItself(HKEY root, const WCHAR* name, REGSAM view = 0, REGSAM access = KEY_ALL_ACCESS)
    {
        Close();
        LONG code = RegOpenKeyExW(root, name, REG_OPTION_OPEN_LINK, access | view, &key_);
        if (code == ERROR_ACCESS_DENIED && access != KEY_READ && change::PreviewGrantsAccess(root, ShownName(name).c_str()))
            code = RegOpenKeyExW(root, name, REG_OPTION_OPEN_LINK, KEY_READ | view, &key_);
        if (code != ERROR_SUCCESS)
            key_ = nullptr;
        else
            RememberKeyPath(key_, root, name);
        return code;
    }
    // Opens the key, made first (with any missing parents) when it is not there; disposition
    // tells which. The registry's code.
    // options: REG_OPTION_CREATE_LINK makes the key a link, whose SymbolicLinkValue is set next.
    LONG Create(HKEY root, const WCHAR* name, REGSAM access, DWORD* disposition, DWORD options = 0)
    {
        Close();
        LONG code = RegCreateKeyExW(root, name, 0, NULL, options, access, NULL, &key_, disposition);
        if (code != ERROR_SUCCESS)
            key_ = nullptr;
        else
            RememberKeyPath(key_, root, name);
        return code;
    }
    HKEY Get() const { return key_; }
    void Close()
    {
        if (key_) {
            ForgetKeyPath(key_);
            RegCloseKey(key_);
        }
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle()
    {
        if (Valid())
            FindClose(handle_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;

    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// The other handle kinds: one owner template, one closer per kind.
template <typename T, typename Closer>
class Owned {
public:
    Owned() = default;
    explicit Owned(T value) : value_(value) {}
    ~Owned() { Close(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    T Get() const { return value_; }
    bool Valid() const { return Closer::Valid(value_); }
    // For a call that hands the handle back through a pointer.
    T* Out()
    {
        Close();
        return &value_;
    }
    // Hands the value over unreleased, for one the program keeps on purpose.
    T Release()
    {
        T value = value_;
        value_ = T();
        return value;
    }
    // Releases it now; false when the closer reports a failure.
    bool Close()
    {
        bool closed = true;
        if (Valid())
            closed = Closer::Close(value_);
        value_ = T();
        return closed;
    }

private:
    T value_ = T();
};

struct KernelHandleCloser {
    static bool Valid(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return CloseHandle(h) != FALSE; }
};
struct ServiceHandleCloser {
    static bool Valid(SC_HANDLE h) { return h != nullptr; }
    static bool Close(SC_HANDLE h) { return CloseServiceHandle(h) != FALSE; }
};
struct LibraryCloser {
    static bool Valid(HMODULE h) { return h != nullptr; }
    static bool Close(HMODULE h) { return FreeLibrary(h) != FALSE; }
};
struct SidCloser {
    static bool Valid(PSID sid) { return sid != nullptr; }
    static bool Close(PSID sid) { return FreeSid(sid) == nullptr; }
};
// Memory the system allocated for the caller to free with LocalFree (an ACL, a
// security descriptor, a message text).
template <typename T>
struct LocalCloser {
    static bool Valid(T memory) { return memory != nullptr; }
    static bool Close(T memory) { return LocalFree(reinterpret_cast<HLOCAL>(memory)) == nullptr; }
};
struct ComStringCloser {
    static bool Valid(BSTR text) { return text != nullptr; }
    static bool Close(BSTR text)
    {
        SysFreeString(text);
        return true;
    }
};

using KernelHandle = Owned<HANDLE, KernelHandleCloser>;     // processes, tokens, snapshots
using ServiceHandle = Owned<SC_HANDLE, ServiceHandleCloser>;  // the manager and its services
using Library = Owned<HMODULE, LibraryCloser>;
using SidHandle = Owned<PSID, SidCloser>;
template <typename T>
using LocalMemory = Owned<T, LocalCloser<T>>;
using LocalAcl = LocalMemory<PACL>;
using ComString = Owned<BSTR, ComStringCloser>;  // a BSTR handed to the program
