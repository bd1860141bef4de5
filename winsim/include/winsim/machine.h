// The simulated Windows machine behind the Win32 calls of winsim. Tests arrange
// it, run the program's code, then inspect what the calls left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "winsim/codepage.h"
#include "winsim/win32_api.h"
#include "winsim/com.h"
#include "winsim/devices.h"
#include "winsim/processes.h"
#include "winsim/security.h"
#include "winsim/services.h"

namespace winsim {

// Windows compares names case-insensitively by upper-casing them. Upper works on
// ANSI (Windows-1252) bytes; registry and file names are Unicode and compare
// through UpperName (codepage.h).
std::string Upper(const std::string& text);
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return Upper(a) < Upper(b); }
};

// ---------------------------------------------------------------- registry

// Key and value names are Unicode, kept as UTF-8 like the file system's, as is the
// data of the string types (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ): the W calls hand
// them out in UTF-16, the A calls through the ANSI code page with its best fit.
struct RegValue {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

bool IsStringType(DWORD type);
// UTF-16LE bytes as string data is kept, and back.
std::vector<BYTE> StoredFromUtf16(const BYTE* data, size_t size);
std::vector<BYTE> Utf16FromStored(const std::vector<BYTE>& stored);

struct RegKeyNode {
    std::string name;
    RegKeyNode* parent = nullptr;
    bool deleted = false;
    std::vector<RegValue> values;  // in creation order, as the registry keeps them
    std::map<std::string, std::shared_ptr<RegKeyNode>, NameLess> subkeys;  // enumerated in name order
    KeySecurity security;  // owner and DACL; by default inherited from the parent
    // A link key, as Wine keeps the keys both registry views share: a path through it
    // leads to the target. Enumerated by its own name, never exported.
    bool isLink = false;
    std::weak_ptr<RegKeyNode> link;
    // A symbolic link as Windows makes one (REG_OPTION_CREATE_LINK): its REG_LINK value
    // SymbolicLinkValue names the target ("\REGISTRY\MACHINE\..."), looked up anew at
    // every open. It has no subkeys of its own: a name below it is looked up in the target.
    bool symbolicLink = false;

    RegValue* FindValue(const std::string& valueName);
    // Replaces a value in place (keeping its position) or appends a new one.
    void SetValue(const std::string& valueName, DWORD type, const std::vector<BYTE>& data);
    bool DeleteValue(const std::string& valueName);
    RegKeyNode* FindSubkey(const std::string& subkeyName) const;
    std::string Path() const;  // "HKEY_LOCAL_MACHINE\..."
};

// Paths name the root in full or short ("HKEY_LOCAL_MACHINE\SOFTWARE\x" or
// "HKLM\SOFTWARE\x"); HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes.
//
// Tests see the machine as stored: Find, Exists, GetValue and the Set calls follow the
// symbolic links on the way but take the last name as the key it is, a link itself;
// Resolve follows that one too, as an open without REG_OPTION_OPEN_LINK does.
class Registry {
public:
    Registry();

    RegKeyNode* Root() { return root_.get(); }
    RegKeyNode* Find(const std::string& path) const;
    RegKeyNode* Resolve(const std::string& path) const;
    RegKeyNode* Create(const std::string& path);
    // A link key at path leading to the key at target (created when missing).
    void AddLink(const std::string& path, const std::string& target);
    // A symbolic link at path (its parents created when missing) whose SymbolicLinkValue
    // holds targetNtPath ("\REGISTRY\MACHINE\SOFTWARE\x"), which need not exist. Null
    // when a key is there already.
    RegKeyNode* AddSymbolicLink(const std::string& path, const std::string& targetNtPath);
    bool Exists(const std::string& path) const { return Find(path) != nullptr; }
    bool Delete(const std::string& path);
    // Deletes the key itself and marks it and everything below it deleted for its handles.
    bool Delete(RegKeyNode* node);

    // The key a symbolic link leads to, following links to links; any other key is its own
    // end. Null with *code set when the target is missing or malformed (ERROR_FILE_NOT_FOUND)
    // or when one lookup would follow more than kMaxLinks links (ERROR_INVALID_PARAMETER);
    // *followed counts the links one lookup has followed so far. With create, a missing
    // last name of a target whose parent exists is made (*created set), as an open that
    // creates does through a link.
    RegKeyNode* Follow(RegKeyNode* node, LSTATUS* code, int* followed, bool create = false,
                       bool* created = nullptr) const;
    static const int kMaxLinks = 32;
    static const char* const kLinkValue;  // "SymbolicLinkValue"

    void SetValue(const std::string& path, const std::string& name, DWORD type, const std::vector<BYTE>& data);
    void SetString(const std::string& path, const std::string& name, const std::string& value, DWORD type = REG_SZ);
    void SetDword(const std::string& path, const std::string& name, DWORD value);
    void SetMultiString(const std::string& path, const std::string& name, const std::vector<std::string>& entries);
    const RegValue* GetValue(const std::string& path, const std::string& name) const;
    bool HasValue(const std::string& path, const std::string& name) const { return GetValue(path, name) != nullptr; }
    std::string GetString(const std::string& path, const std::string& name) const;
    std::vector<std::string> GetMultiString(const std::string& path, const std::string& name) const;

    // The text format that regedit exports and imports ("Windows Registry Editor Version 5.00").
    void Import(const std::string& regText);
    std::string Export(const std::string& path = "HKEY_LOCAL_MACHINE") const;

    // Key under a root handle (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT); null for others.
    RegKeyNode* RootFor(HKEY key) const;

private:
    std::shared_ptr<RegKeyNode> root_;  // HKEY_LOCAL_MACHINE
};

// ---------------------------------------------------------------- files

// Names and paths of the file system are Unicode (UTF-8); the "A" calls convert.
struct FileNode {
    std::string name;
    std::string shortName;  // 8.3 alias, when the file has one ("PROGRA~1")
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    bool directory = false;
    bool locked = false;  // held open without sharing by another process
    int openByProgram = 0;
    std::string content;
    std::string target;  // a reparse point (junction, directory link): the full path it leads to
    std::map<std::string, std::unique_ptr<FileNode>, NameLess> children;
};

struct SplitPath {
    bool valid = false;
    char drive = 0;                  // upper-case letter
    char driveAsWritten = 0;         // the letter in the caller's case
    std::vector<std::string> parts;  // components below the drive root
    bool trailingSeparator = false;  // the path ended in "\" or "/"
};

class FileSystem {
public:
    FileSystem();

    // Full DOS paths ("C:\dir\file"); repeated backslashes count as one and "/" as "\",
    // trailing dots and spaces of the last component are dropped.
    static SplitPath Split(const std::string& path);
    // A path made full as the system makes relative names full: "x" against the current
    // directory, "\x" against its drive's root, and "D:" or "D:x" against drive D's own
    // directory (DriveDirectory).
    std::string Absolute(const std::string& path) const;
    // The process's current directory, a full path ("C:\run"), as SetCurrentDirectory keeps it.
    std::string currentDirectory = "C:\\";
    // Drive D's own directory: the current directory when it lies on D; otherwise what the
    // process's hidden variable "=D:" holds (command shells keep one per drive), else D's
    // root, the letter as written.
    std::string DriveDirectory(char drive) const;
    // The process environment the "=D:" variables are read from (the machine's own).
    void UseEnvironment(const std::map<std::string, std::string, CaseLess>* environment) { environment_ = environment; }
    // The node a path names. Reparse points met on the way lead to their targets; the
    // last component is the link itself.
    FileNode* Find(const std::string& path) const;
    FileNode* FindParent(const std::string& path, std::string* leaf) const;
    // The same for a path already taken apart, whose components are names as they stand
    // (a "\\?\" path's may end in a dot or a space).
    FileNode* Find(const SplitPath& split) const;
    FileNode* FindParent(const SplitPath& split, std::string* leaf) const;
    // The directory a reparse point leads to (the node itself when it is none); null when dangling.
    FileNode* Follow(FileNode* node) const;

    FileNode* AddDirectory(const std::string& path, DWORD attributes = FILE_ATTRIBUTE_DIRECTORY);
    FileNode* AddFile(const std::string& path, const std::string& content = "",
                      DWORD attributes = FILE_ATTRIBUTE_ARCHIVE);
    // A directory reparse point (junction or directory symbolic link) leading to target.
    FileNode* AddLink(const std::string& path, const std::string& target,
                      DWORD attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    void Lock(const std::string& path, bool locked = true);
    bool Exists(const std::string& path) const { return Find(path) != nullptr; }
    bool IsDirectory(const std::string& path) const;
    DWORD Attributes(const std::string& path) const;
    std::string Content(const std::string& path) const;
    bool Remove(FileNode* parent, const std::string& leaf);

    // A volume that fills up: the content bytes of all files on a drive may not exceed its
    // capacity. No drive has a limit unless a test sets one; directories and empty files
    // cost nothing, and neither does a move within one drive.
    void SetCapacity(char drive, uint64_t bytes);
    uint64_t UsedBytes(char drive) const;
    // What the drive still takes; UINT64_MAX when it has no limit.
    uint64_t FreeBytes(char drive) const;

    // One line per entry below the drives, "dir <attrs> <path>", "file <attrs> <path>" or
    // "link <attrs> <path> => <target>", in name order; the inverse of the scenario files.
    std::string Listing(const std::string& under = "") const;

private:
    std::map<char, std::unique_ptr<FileNode>> drives_;
    std::map<char, uint64_t> capacity_;
    const std::map<std::string, std::string, CaseLess>* environment_ = nullptr;
};

// ---------------------------------------------------------------- the rest

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    UINT type = 0;
    HWND owner = nullptr;
};

struct Fault {
    std::string call;      // "DeleteFileA", "RegOpenKeyExA", ...
    std::string argument;  // matched case-insensitively against the call's path or name; empty = any
    DWORD code = 0;
    int remaining = -1;  // -1 = every call
};

// One entry of a listing as a find handle keeps it, the name as stored: FindNextFileA
// hands it out through the code page, FindNextFileW as it is.
struct FoundEntry {
    std::string name;
    std::string shortName;
    DWORD attributes = 0;
    DWORD size = 0;
};

struct Handle {
    enum Kind { FindSearch, RegistryKey, Module, Token, ServiceManager, Service, Process, Snapshot, DeviceInfoSet,
                Thread, Event, File, Mutex };
    explicit Handle(Kind k, std::shared_ptr<RegKeyNode> openKey = nullptr, std::vector<FoundEntry> found = {},
                    size_t nextEntry = 0)
        : kind(k), key(std::move(openKey)), entries(std::move(found)), next(nextEntry)
    {
    }

    Kind kind;
    std::shared_ptr<RegKeyNode> key;
    std::vector<FoundEntry> entries;
    size_t next = 0;
    SplitPath file;  // an open file: where it lies
    std::string name;  // module, service or process name; an open file's path as given, for faults
    DWORD id = 0;      // process id
    DWORD access = 0;
    bool signaled = false;  // an event
    bool started = false;   // a process or thread the program created with CreateProcessA
};

// Thrown by a wait that would take the virtual clock past Machine::clockBoundMs.
struct ClockBoundExceeded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by the call that would take Machine::faultableCalls past Machine::callBound.
struct CallBoundExceeded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Machine {
public:
    Machine();
    // The file system reads the process environment: a machine stays where it was made.
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Registry registry;
    FileSystem files;
    SecurityState security;
    ServiceState services;
    ProcessState processes;
    DeviceState devices;
    ComState com;
    std::string windowsDirectory = "C:\\WINDOWS";
    // The program's own executable, as GetModuleFileName names it. The image is not on the
    // simulated disk unless a ProgramOnDisk puts it there.
    std::string modulePath = "C:\\Pellsweep\\Pellsweep.exe";
    // What GetVersionExA reports; 9x or NT 4 for the tests of older systems.
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    DWORD majorVersion = 5;
    DWORD minorVersion = 0;
    DWORD buildNumber = 2195;
    // LoadLibraryA fails for these DLL names ("SETUPAPI.DLL"); GetProcAddress
    // fails for these entry points ("SETUPAPI.DLL!SetupDiEnumDeviceInfo").
    std::set<std::string, CaseLess> missingModules;
    std::set<std::string, CaseLess> missingEntryPoints;
    std::vector<std::string> loadedLibraries;  // every path given to LoadLibraryA, in call order
    // Named kernel objects (mutexes) that another process holds open: CreateMutexA of
    // such a name opens it and says it existed.
    std::set<std::string> objectsHeldElsewhere;
    std::set<void*> localMemory;               // blocks the system allocated for the program, until LocalFree
    // A block as the system hands it out (FormatMessageA, SetEntriesInAclA...); freed with LocalFree.
    void* LocalAllocate(size_t size);
    std::string systemDirectory;  // empty: "system32" in the Windows directory
    std::string SystemDirectory() const
    {
        return systemDirectory.empty() ? windowsDirectory + "\\system32" : systemDirectory;
    }
    // 64-bit Windows: HKLM\SOFTWARE and SOFTWARE\Classes have a 32-bit view below their
    // Wow6432Node keys, and SysWOW64 holds the 32-bit system files. Off, the machine is
    // 32-bit Windows, where the view flags are ignored. program32Bit: the program runs
    // under WOW64 and sees the 32-bit view unless it asks for the 64-bit one.
    bool windows64 = false;
    bool program32Bit = false;
    // Switches to 64-bit Windows with the keys and folders it has from the start.
    void MakeWindows64(bool programIs32Bit = false);
    std::string SystemWow64Directory() const { return windowsDirectory + "\\SysWOW64"; }
    // The view a registry call works in: KEY_WOW64_32KEY, or 0 for the plain tree.
    REGSAM RegistryView(REGSAM access) const;
    // The process environment; SystemDrive, SystemRoot and windir follow the Windows directory unless set here.
    std::map<std::string, std::string, CaseLess> environment;
    std::string console;  // everything the program printed, as it printed it
    std::map<DWORD, std::string> messageTexts;  // FormatMessageA texts a test adds for further codes
    std::vector<MessageBoxRecord> messageBoxes;
    std::vector<Fault> faults;
    DWORD lastError = 0;
    SYSTEMTIME localTime{2003, 11, 2, 4, 14, 7, 9, 0};
    uint64_t elapsedMs = 0;  // virtual time since localTime; Sleep advances it
    // The virtual time a run may wait in all. A wait beyond it throws ClockBoundExceeded,
    // so that a polling rule that never gives up fails its test instead of hanging it.
    uint64_t clockBoundMs = 60 * 60 * 1000;
    // Advances the virtual clock by a wait of this length (Sleep, a timed wait).
    void AdvanceClock(uint64_t milliseconds);
    DWORD tickBase = 0;      // GetTickCount at elapsedMs 0 (may be set near the wrap)

    // Make the next matching call(s) fail with code.
    void FailCall(const std::string& call, DWORD code, const std::string& argument = "", int times = -1);
    // The code of a fault for this call and argument, consumed; 0 when none applies.
    DWORD TakeFault(const std::string& call, const std::string& argument);
    // Every call that can fail asks TakeFault, and each such call is counted here, from 1.
    // When set, countedFault is asked first with the call's number and may fail it by
    // returning a code: a sweep fails the N-th call of a run, whatever call it is.
    uint64_t faultableCalls = 0;
    // The calls a run may make in all: a walk that never ends fails its test in seconds
    // (CallBoundExceeded) instead of hanging it.
    uint64_t callBound = 300000;
    std::function<DWORD(uint64_t number, const std::string& call, const std::string& argument)> countedFault;

    // Registry value where MoveFileExA records deletions for the next restart.
    std::vector<std::string> PendingFileRenames() const;
    // What the next start of Windows would do with those entries.
    void Restart();

    uintptr_t AddHandle(Handle handle);
    Handle* GetHandle(uintptr_t value);
    bool CloseHandleValue(uintptr_t value);
    size_t OpenHandleCount() const { return handles_.size(); }
    size_t OpenHandleCount(Handle::Kind kind) const;
    size_t OpenHandleCount(Handle::Kind kind, DWORD id) const;  // handles of that kind to one process
    bool HasHandleNamed(Handle::Kind kind, const std::string& name) const;

private:
    std::map<uintptr_t, Handle> handles_;
    uintptr_t nextHandle_ = 0x100;
};

// The program's image at the machine's modulePath for as long as this lives, for a run
// that copies or reads its own executable. Whole-machine listings are compared with
// golden files, so the image goes again at the end, with any folder made for it; a file
// already at that path is left as it is.
class ProgramOnDisk {
public:
    explicit ProgramOnDisk(Machine& machine);
    ~ProgramOnDisk();
    ProgramOnDisk(const ProgramOnDisk&) = delete;
    ProgramOnDisk& operator=(const ProgramOnDisk&) = delete;

    static const char* const kImage;  // the content it puts there

private:
    Machine& machine_;
    std::string path_;              // empty: it put nothing there
    std::vector<std::string> made_;  // folders it made for the image, outermost first
};

// The machine that winsim's Win32 calls act on.
Machine& Current();
// Replace it with a new, default machine: drive C:, C:\WINDOWS with system32 and drivers.
void Reset();

extern const char* const kSessionManagerKey;

}  // namespace winsim
