#include "record/undo_bundle.h"

#include <cstring>
#include <vector>

#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/key_names.h"
#include "platform/names.h"
#include "platform/registry_value.h"
#include "platform/text_sizes.h"
#include "platform/win32.h"
#include "platform/wmi_text.h"
#include "output/log.h"
#include "output/text.h"
#include "record/change_names.h"

namespace {

// ---------------------------------------------------------------- .reg text

// A .reg file is UTF-16: its text is built in UTF-16, so that every name read from the
// registry is written as Windows stores it, character for character.
NameText W(const std::string& ansi)
{
    return WidenName(ansi.c_str());
}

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

// ANSI bytes as UTF-16LE bytes, every byte converted, NULs included.
std::string Utf16Bytes(const char* bytes, size_t size)
{
    std::string out;
    if (size == 0)
        return out;
    int count = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), NULL, 0);
    if (count <= 0)
        return out;
    std::vector<WCHAR> wide(static_cast<size_t>(count));
    MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), wide.data(), count);
    for (WCHAR c : wide) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
    }
    return out;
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

// The value at index into the growing buffers, its name in UTF-16; the registry's code.
LONG ReadValueAt(HKEY key, DWORD index, NameText* name, std::vector<BYTE>& data, DWORD* type)
{
    std::vector<WCHAR> buffer(16384);
    for (;;) {
        DWORD nameSize = static_cast<DWORD>(buffer.size());
        DWORD size = static_cast<DWORD>(data.size());
        LONG code = RegEnumValueW(key, index, buffer.data(), &nameSize, NULL, type, data.data(), &size);
        if (code == ERROR_SUCCESS) {
            name->assign(buffer.data(), nameSize);
            data.resize(size);
            return code;
        }
        if (code != ERROR_MORE_DATA)
            return code;
        data.resize(size > data.size() ? size : data.size() * 2);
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
    RegKey key;
    if (key.Open(parent, name.c_str()) != ERROR_SUCCESS)
        return ERROR_READ_FAULT;
    *out += W("[") + FullRootName(fullPath) + W("]\r\n");
    std::vector<BYTE> data(4096);
    for (DWORD index = 0;; index++) {
        DWORD type = 0;
        NameText valueName;
        LONG code = ReadValueAt(key.Get(), index, &valueName, data, &type);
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

const char* kRegHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// regedit reads version 5 files as UTF-16LE with their byte-order mark.
std::string RegFileBytes(const NameText& text)
{
    std::string out = "\xFF\xFE";
    for (WCHAR c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
    }
    return out;
}

std::string Batch(const std::string& path)
{
    // cmd expands %NAME% even inside quotes.
    std::string out;
    for (char c : path) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return "\"" + out + "\"";
}

// The path with its last part spelled as the directory lists it, so that a
// restored file or directory comes back under its own letter case.
std::string ListedPath(const std::string& path)
{
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(path.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return path;
    FindClose(find);
    size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos)
        return path;
    // Only a difference in letter case: a short name stays as the program named it.
    std::string given = path.substr(slash + 1);
    std::string listed = entry.cFileName;
    std::string a = given, b = listed;
    if (a.size() != b.size() || a.empty())
        return path;
    CharUpperBuffA(&a[0], static_cast<DWORD>(a.size()));
    CharUpperBuffA(&b[0], static_cast<DWORD>(b.size()));
    return a == b ? path.substr(0, slash + 1) + listed : path;
}

// Puts back an owner or a DACL saved as SDDL. Handing a key back to another owner
// needs the restore privilege, which administrators hold but which is off until enabled.
const char* const kRestoreAclScript =
    "# Puts back the owner or the DACL of a registry key from an SDDL file of this bundle.\r\n"
    "param([string]$Key, [string]$SddlFile, [string]$Part)\r\n"
    "$ErrorActionPreference = 'Stop'\r\n"
    "Add-Type -TypeDefinition @'\r\n"
    "using System;\r\n"
    "using System.Runtime.InteropServices;\r\n"
    "public static class PellsweepPrivilege {\r\n"
    "    [StructLayout(LayoutKind.Sequential, Pack = 4)]\r\n"
    "    struct TokenPrivileges { public int Count; public long Luid; public int Attributes; }\r\n"
    "    [DllImport(\"advapi32.dll\", SetLastError = true)]\r\n"
    "    static extern bool OpenProcessToken(IntPtr process, int access, out IntPtr token);\r\n"
    "    [DllImport(\"advapi32.dll\", SetLastError = true, CharSet = CharSet.Unicode)]\r\n"
    "    static extern bool LookupPrivilegeValue(string system, string name, out long luid);\r\n"
    "    [DllImport(\"advapi32.dll\", SetLastError = true)]\r\n"
    "    static extern bool AdjustTokenPrivileges(IntPtr token, bool disableAll, ref TokenPrivileges state,\r\n"
    "                                             int length, IntPtr previous, IntPtr returned);\r\n"
    "    [DllImport(\"kernel32.dll\")]\r\n"
    "    static extern IntPtr GetCurrentProcess();\r\n"
    "    [DllImport(\"kernel32.dll\")]\r\n"
    "    static extern bool CloseHandle(IntPtr handle);\r\n"
    "    public static void Enable(string name) {\r\n"
    "        IntPtr token;\r\n"
    "        if (!OpenProcessToken(GetCurrentProcess(), 0x28, out token)) return;\r\n"
    "        TokenPrivileges state = new TokenPrivileges();\r\n"
    "        state.Count = 1;\r\n"
    "        state.Attributes = 2;\r\n"
    "        if (LookupPrivilegeValue(null, name, out state.Luid))\r\n"
    "            AdjustTokenPrivileges(token, false, ref state, 0, IntPtr.Zero, IntPtr.Zero);\r\n"
    "        CloseHandle(token);\r\n"
    "    }\r\n"
    "}\r\n"
    "'@\r\n"
    "[PellsweepPrivilege]::Enable('SeRestorePrivilege')\r\n"
    "[PellsweepPrivilege]::Enable('SeTakeOwnershipPrivilege')\r\n"
    "$sddl = ([string](Get-Content -LiteralPath $SddlFile)).Trim()\r\n"
    "$acl = Get-Acl -LiteralPath $Key\r\n"
    "$acl.SetSecurityDescriptorSddlForm($sddl, $Part)\r\n"
    "Set-Acl -LiteralPath $Key -AclObject $acl\r\n";

// A step is read by cmd in the console's code page, the OEM one, which restore.cmd
// sets: a path is written in it. One it cannot spell is written in the ANSI code
// page, between two changes of the console's code page.
std::string StepText(const std::string& ansi)
{
    std::string out;
    if (ansi.empty())
        return out;
    int count = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), NULL, 0);
    std::vector<WCHAR> wide(static_cast<size_t>(count > 0 ? count : 0));
    BOOL usedDefault = FALSE;
    if (count > 0 && MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), count) == count) {
        int size = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), count, NULL, 0, NULL, &usedDefault);
        out.resize(static_cast<size_t>(size > 0 ? size : 0));
        if (size > 0 && !usedDefault &&
            WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), count, &out[0], size, NULL, &usedDefault) == size &&
            !usedDefault)
            return out;
    }
    char pages[64];
    snprintf(pages, sizeof pages, "chcp %u >nul\r\n", GetACP());
    out = pages + ansi;
    snprintf(pages, sizeof pages, "chcp %u >nul\r\n", GetOEMCP());
    return out + pages;
}

// The attributes a file or directory had, as attrib sets them again.
std::string AttribFlags(DWORD attributes, bool all)
{
    std::string flags;
    if (all || (attributes & FILE_ATTRIBUTE_READONLY))
        flags += attributes & FILE_ATTRIBUTE_READONLY ? " +R" : " -R";
    if (all || (attributes & FILE_ATTRIBUTE_HIDDEN))
        flags += attributes & FILE_ATTRIBUTE_HIDDEN ? " +H" : " -H";
    if (all || (attributes & FILE_ATTRIBUTE_SYSTEM))
        flags += attributes & FILE_ATTRIBUTE_SYSTEM ? " +S" : " -S";
    if (all || ((attributes & FILE_ATTRIBUTE_ARCHIVE) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)))
        flags += attributes & FILE_ATTRIBUTE_ARCHIVE ? " +A" : " -A";
    return flags;
}

std::string UpperName(std::string name)
{
    if (!name.empty())
        CharUpperBuffA(&name[0], static_cast<DWORD>(name.size()));
    return name;
}

// The full, long, upper-case form of a path that exists; empty when it cannot be had.
std::string LongUpperPath(const char* path)
{
    char full[kPathSize];
    if (!MakeFullLongPath(path, full, true))
        return std::string();
    UpperCasePath(full);
    return full;
}

// The profiles directory as the profile list names it, full, long and upper-case.
std::string ProfilesDirectory()
{
    RegKey key;
    std::string value;
    if (key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList") != ERROR_SUCCESS ||
        ReadValueString(key.Get(), "ProfilesDirectory", value) != ERROR_SUCCESS)
        return std::string();
    char expanded[kPathSize];
    DWORD size = ExpandEnvironmentStringsA(value.c_str(), expanded, sizeof expanded);
    if (size == 0 || size > sizeof expanded)
        return std::string();
    return LongUpperPath(expanded);
}

std::string SystemPath(decltype(&GetWindowsDirectoryA) read)
{
    char path[kPathSize];
    UINT length = read(path, kPathSize);
    return length == 0 || length >= kPathSize ? std::string() : LongUpperPath(path);
}

// A field of a journal.txt record, read by restore.cmd with for /f. Windows decodes
// it in the console's code page and Wine in the ANSI one, so only printable ASCII goes
// there, which reads alike in both.
bool FitsJournal(const std::string& field)
{
    for (char c : field) {
        if (c < 0x20 || c > 0x7E || c == '|' || c == '"')
            return false;
    }
    return true;
}

// restore.cmd, written once: it makes the directories of journal.txt again and moves
// its files back, then runs the steps there are, newest first, in the OEM code page
// the steps are written in, and gives the console its own back. A file goes back
// into its directory, and a step sets the attributes of what is back.
std::string RestoreScript()
{
    char codePage[16];
    snprintf(codePage, sizeof codePage, "%u", GetOEMCP());
    return std::string("@echo off\r\n"
                       "rem Puts back what Pellsweep changed: the steps, newest change first.\r\n"
                       "setlocal\r\n"
                       "set PELLSWEEP_CODEPAGE=\r\n"
                       "for /f \"tokens=2 delims=:.\" %%c in ('chcp') do set PELLSWEEP_CODEPAGE=%%c\r\n"
                       "chcp ") +
           codePage +
           " >nul\r\n"
           "cd /d \"%~dp0\"\r\n"
           "for /f \"usebackq tokens=1-3 delims=|\" %%a in (\"journal.txt\") do "
           "if \"%%a\"==\"d\" if \"%%c\"==\".\" mkdir \"%%b\" 2>nul\r\n"
           "for /f \"usebackq tokens=1-4 delims=|\" %%a in (\"journal.txt\") do "
           "if \"%%a\"==\"f\" if \"%%d\"==\".\" if exist \"%%b\" move /y \"%%b\" \"%%c\" >nul\r\n"
           "for /f \"delims=\" %%d in ('dir /b /o-n /ad \"steps\" 2^>nul') do "
           "for /f \"delims=\" %%s in ('dir /b /o-n \"steps\\%%d\\*.cmd\" 2^>nul') do call \"steps\\%%d\\%%s\"\r\n"
           "if defined PELLSWEEP_CODEPAGE chcp %PELLSWEEP_CODEPAGE% >nul 2>&1\r\n";
}

}  // namespace

UndoBundle::Refusal UndoBundle::Check(const char* directory)
{
    DWORD attributes = GetFileAttributesA(directory);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kNotADirectory;
    char full[kPathSize];
    if (!MakeFullLongPath(directory, full, false))
        return kNotADirectory;
    UpperCasePath(full);
    std::string path = full;
    if (path.size() <= 3 || path == SystemPath(GetWindowsDirectoryA) || path == SystemPath(GetSystemDirectoryA) ||
        path == ProfilesDirectory())
        return kSystemDirectory;
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kUsable;
    WIN32_FIND_DATAA entry;
    FindHandle find(FindFirstFileA((path + "\\*").c_str(), &entry));
    if (!find.Valid())
        return kUsable;
    do {
        if (strcmp(entry.cFileName, ".") != 0 && strcmp(entry.cFileName, "..") != 0)
            return kNotEmpty;
    } while (FindNextFileA(find.Get(), &entry));
    return kUsable;
}

bool UndoBundle::Open(const char* directory)
{
    std::string path = directory;
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    if (!CreateDirectoryA(path.c_str(), NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    // Resolved once it exists: an 8.3 spelling has a long form only then.
    longDirectory_ = LongUpperPath(path.c_str());
    if (longDirectory_.empty())
        return false;
    directory_ = path;
    written_.insert(longDirectory_);
    std::string parent = longDirectory_.substr(0, longDirectory_.find_last_of('\\'));
    folders_.insert(parent.size() == 2 ? parent + "\\" : parent);
    if (!CreateDirectoryA((path + "\\steps").c_str(), NULL) || !CreateDirectoryA((path + "\\files").c_str(), NULL) ||
        !WriteFile("restore.cmd", RestoreScript()) || !WriteFile("manifest.txt", "")) {
        directory_.clear();
        return false;
    }
    Remember("journal.txt");
    journal_ = fopen((directory_ + "\\journal.txt").c_str(), "ab");
    if (!journal_) {
        directory_.clear();
        return false;
    }
    Remember("steps");
    Remember("files");
    return true;
}

void UndoBundle::Remember(const std::string& name)
{
    std::string path = longDirectory_ + "\\" + UpperName(name);
    written_.insert(path);
    folders_.insert(path.substr(0, path.find_last_of('\\')));
}

// The change's file in folder, a hundred to a subfolder: where names are matched
// without regard to case by reading the directory (Wine), every new name costs in
// proportion to the entries already there.
std::string UndoBundle::NextName(const char* folder, const char* extension)
{
    char shard[48];
    snprintf(shard, sizeof shard, "%s\\%05u", folder, counter_ / 100);
    if (!Wrote(longDirectory_ + "\\" + UpperName(shard))) {
        CreateDirectoryA((directory_ + "\\" + shard).c_str(), NULL);
        Remember(shard);
    }
    char name[64];
    snprintf(name, sizeof name, "%s\\%08u.%s", shard, counter_, extension);
    return name;
}

bool UndoBundle::WriteFile(const std::string& name, const std::string& bytes)
{
    Remember(name);
    FILE* file = fopen((directory_ + "\\" + name).c_str(), "wb");
    if (!file)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

// The change's restore step, on disk before the change is made.
bool UndoBundle::WriteStep(const std::string& commands)
{
    step_ = NextName("steps", "cmd");
    if (WriteFile(step_, StepText(commands)))
        return true;
    step_.clear();
    return false;
}

// The change's restore record: a line of journal.txt, appended to the file kept
// open and handed to the system at once (a run killed after it loses nothing), or,
// for a name beyond ASCII, a step file of its own.
// A record's fields are joined by bars and end in "|.", so that one cut short (by a
// power loss) lacks its last field and is passed over.
bool UndoBundle::Record(const std::string& kind, const std::string& first, const std::string& second,
                        const std::string& commands)
{
    if (!FitsJournal(first) || !FitsJournal(second))
        return WriteStep(commands);
    std::string line = kind + "|" + first + (second.empty() ? "" : "|" + second) + "|.\r\n";
    return journal_ && fwrite(line.data(), 1, line.size(), journal_) == line.size() && fflush(journal_) == 0;
}

UndoBundle::~UndoBundle()
{
    if (journal_)
        fclose(journal_);
}

// manifest.txt grows by a line; what is in it already stays as it is.
void UndoBundle::Note(const std::string& line)
{
    FILE* file = fopen((directory_ + "\\manifest.txt").c_str(), "ab");
    if (!file)
        return;
    std::string text = line + "\r\n";
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// A line about what the change does, written once the change is made: a change the
// system refuses leaves nothing to tell.
void UndoBundle::NoteAfter(const std::string& line)
{
    noteAfter_ = line;
}

const char* UndoBundle::Holding(change::Kind kind)
{
    switch (kind) {
    case change::kDeleteKey:
    case change::kDeleteValue:
    case change::kRewriteValue: return "registry backups (.reg)";
    case change::kDeleteFile: return "files";
    case change::kRemoveDirectory: return "directories to make again";
    case change::kSetAttributes: return "attributes to set again";
    case change::kReplaceDacl:
    case change::kReplaceOwner: return "owners and DACLs (.sddl)";
    case change::kDeleteWmiClass:
    case change::kDeleteWmiInstance: return "WMI objects (.mof)";
    case change::kScheduleDeletion: return nullptr;
    default: return "lines of manifest.txt (cannot be undone)";
    }
}

DWORD UndoBundle::Save(const change::Change& change, std::string* file)
{
    step_.clear();
    noteAfter_.clear();
    file->clear();
    counter_++;
    switch (change.kind) {
    case change::kDeleteKey: return SaveKey(change, file);
    case change::kDeleteValue:
    case change::kRewriteValue: return SaveValue(change, file);
    case change::kDeleteFile: return SaveFile(change, file);
    case change::kSetAttributes: return SaveAttributes(change);
    case change::kRemoveDirectory: return SaveDirectory(change);
    case change::kScheduleDeletion: return ERROR_SUCCESS;
    case change::kStopService:
        NoteAfter("stopped, not started again by restore.cmd (sc start " + change.target + "): service " + change.target);
        return ERROR_SUCCESS;
    case change::kStartService:
        return ERROR_SUCCESS;  // the program puts back what its stop step took, nothing to save
    case change::kTerminateProcess:
        NoteAfter("cannot be undone: terminated process " + change.target);
        return ERROR_SUCCESS;
    case change::kRunProgram:
        NoteAfter("cannot be undone: ran " + change.target);
        return ERROR_SUCCESS;
    case change::kRemoveDevice:
        NoteAfter("cannot be undone: removed device " + change.target);
        return ERROR_SUCCESS;
    case change::kReplaceDacl:
    case change::kReplaceOwner: return SaveSecurity(change, file);
    case change::kDeleteWmiClass:
    case change::kDeleteWmiInstance: return SaveWmiObject(change, file);
    default:
        NoteAfter(std::string("not saved: ") + KindName(change.kind) + " " + change.target);
        return ERROR_SUCCESS;
    }
}

namespace {

// The name a change acts on, as Windows stores it.
NameText ExactName(const change::Change& change)
{
    return change.wideName ? NameText(change.wideName) : WidenName(change.name);
}

NameText ExactTarget(const change::Change& change)
{
    return change.exactTarget.empty() ? WidenName(change.target.c_str()) : change.exactTarget;
}

}  // namespace

// A key tree as a .reg file that regedit imports.
DWORD UndoBundle::SaveKey(const change::Change& change, std::string* file)
{
    NameText text = W(kRegHeader);
    NameText name = ExactName(change);
    RegKey probe;
    if (probe.Open(change.key, name.c_str()) != ERROR_SUCCESS)
        return ERROR_SUCCESS;  // nothing there to lose
    probe.Close();
    NameText unsafe;
    DWORD exported = ExportTree(change.key, name, ExactTarget(change), &text, &unsafe);
    if (exported == ERROR_INVALID_NAME)
        return RefuseUnsafeName(change, ShownName(unsafe));
    if (exported != ERROR_SUCCESS)
        return exported;
    *file = NextName("files", "reg");
    if (!WriteFile(*file, RegFileBytes(text)) || !WriteStep("regedit /s " + Batch(*file) + "\r\n"))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

// A name the bundle cannot write cannot be put back: what holds it is not removed.
DWORD UndoBundle::RefuseUnsafeName(const change::Change& change, const std::string& name)
{
    char message[kMessageSize];
    FormatText(message, sizeof message, "Not removing %s: the name %s cannot be backed up", change.target.c_str(),
               name.c_str());
    LogMessage(message);
    ConsolePrintf("\n%s", message);
    Note("not removed (its name cannot be backed up): " + std::string(KindName(change.kind)) + " " +
         change.target + (name == change.target ? "" : " (the name " + name + ")"));
    return ERROR_INVALID_NAME;
}

// A value about to be deleted or rewritten; a new one is taken away again.
DWORD UndoBundle::SaveValue(const change::Change& change, std::string* file)
{
    NameText keyPath = KeyPathW(change.key);
    NameText name = ExactName(change);
    NameText text = W(kRegHeader) + W("[") + FullRootName(keyPath) + W("]\r\n");
    DWORD type = 0;
    std::vector<BYTE> data(64);
    LONG code = ReadWideValue(change.key, name.c_str(), &type, &data);
    if (code == ERROR_FILE_NOT_FOUND && change.kind == change::kDeleteValue)
        return ERROR_SUCCESS;
    if (!IsRegSafeName(name))
        return RefuseUnsafeName(change, change.target);
    if (code == ERROR_FILE_NOT_FOUND)
        text += (name.empty() ? W("@") : Quoted(name)) + W("=-\r\n");
    else if (code != ERROR_SUCCESS)
        return ERROR_READ_FAULT;
    else
        AppendValue(&text, name, type, data);
    if (keyPath.empty())
        return ERROR_INVALID_HANDLE;
    *file = NextName("files", "reg");
    if (!WriteFile(*file, RegFileBytes(text + W("\r\n"))) || !WriteStep("regedit /s " + Batch(*file) + "\r\n"))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

// A file is moved into the bundle, which deletes it from its place as the deletion
// would have; across volumes it is copied and the deletion goes on.
DWORD UndoBundle::SaveFile(const change::Change& change, std::string* file)
{
    DWORD attributes = GetFileAttributesA(change.name);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return ERROR_SUCCESS;  // the deletion fails by itself: nothing to lose
    // Looking the name up again costs more than the move: a listed name is spelt as listed already.
    std::string listed = change.listed ? std::string(change.name) : ListedPath(change.name);
    *file = NextName("files", "dat");
    std::string saved = directory_ + "\\" + *file;
    // The record comes first: a run that dies after the move still puts the file back.
    // A record whose move fails stays, and finds no file in the bundle to move back.
    if (!Record("f", *file, listed,
                "if exist " + Batch(*file) + " move /y " + Batch(*file) + " " + Batch(listed) + " >nul\r\n"))
        return ERROR_WRITE_FAULT;
    Remember(*file);
    if (MoveFileExA(change.name, saved.c_str(), 0))
        return change::kMadeByObserver;
    DWORD error = GetLastError();
    DeleteStep();
    if (error == ERROR_SHARING_VIOLATION) {
        // Its deletion fails the same way and it is left for the restart.
        Note("not saved (held open by another program, deleted at restart): " + change.target);
        file->clear();
        return ERROR_SUCCESS;
    }
    if (error != ERROR_NOT_SAME_DEVICE)
        return error;
    // A name of its own: the record of the move may name the first one.
    counter_++;
    *file = NextName("files", "dat");
    return CopyFileToBundle(change, listed, attributes, *file);
}
// Across volumes a move would be a copy anyway: the file is read into the bundle
// and the deletion itself goes on.
DWORD UndoBundle::CopyFileToBundle(const change::Change& change, const std::string& listed, DWORD attributes,
                                   const std::string& file)
{
    HANDLE handle = CreateFileA(change.name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    BOOL ok;
    while ((ok = ReadFile(handle, buffer, sizeof buffer, &read, NULL)) && read > 0)
        content.append(buffer, read);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(handle);
    if (!ok)
        return error;
    // A copy comes back with the archive attribute alone: the file's own are set after it.
    if (!WriteFile(file, content) ||
        !WriteStep("copy /y " + Batch(file) + " " + Batch(listed) + " >nul\r\nattrib" + AttribFlags(attributes, true) +
                   " " + Batch(listed) + "\r\n"))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

DWORD UndoBundle::SaveAttributes(const change::Change& change)
{
    DWORD attributes = GetFileAttributesA(change.name);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ERROR_SUCCESS;
    std::string flags = AttribFlags(attributes, false);
    if (!flags.empty() && !WriteStep("attrib" + flags + " " + Batch(change.target) + "\r\n"))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

// A junction or mount point goes alone, what it leads to stays; mkdir would put a plain directory in its place.
DWORD UndoBundle::SaveDirectory(const change::Change& change)
{
    DWORD attributes = GetFileAttributesA(change.name);
    if (attributes == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
        return ERROR_SUCCESS;  // nothing there: the removal fails by itself, and no record may make it
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        NoteAfter("not restored (recreate the link to where it led, e.g. mklink /J): removed link " + change.target);
        return ERROR_SUCCESS;
    }
    // Still there when the run died before removing it, or the removal failed: mkdir then does nothing.
    std::string listed = ListedPath(change.name);
    if (!Record("d", listed, "", "mkdir " + Batch(listed) + " 2>nul\r\n"))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

void UndoBundle::DeleteStep()
{
    if (step_.empty())
        return;
    DeleteFileA((directory_ + "\\" + step_).c_str());
    step_.clear();
}

// The owner or DACL about to be replaced, as SDDL in NNNN.sddl, put back by restore-acl.ps1.
DWORD UndoBundle::SaveSecurity(const change::Change& change, std::string* file)
{
    SECURITY_INFORMATION part =
        change.kind == change::kReplaceOwner ? OWNER_SECURITY_INFORMATION : DACL_SECURITY_INFORMATION;
    std::string object = change.name ? change.name : "";
    std::string registryPath;
    if (object.rfind("MACHINE\\", 0) == 0)
        registryPath = "Registry::HKEY_LOCAL_MACHINE" + object.substr(7);
    else if (object.rfind("CLASSES_ROOT\\", 0) == 0)
        registryPath = "Registry::HKEY_CLASSES_ROOT" + object.substr(12);
    else
        return ERROR_INVALID_PARAMETER;  // only registry keys have their security replaced
    PSECURITY_DESCRIPTOR descriptor = NULL;
    DWORD code = GetNamedSecurityInfoA(object.c_str(), SE_REGISTRY_KEY, part, NULL, NULL, NULL, NULL, &descriptor);
    if (code == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;  // nothing there to lose; the change fails the same way
    if (code != ERROR_SUCCESS)
        return code;
    LPSTR text = NULL;
    BOOL converted = ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, part, &text, NULL);
    code = converted ? ERROR_SUCCESS : GetLastError();
    LocalFree(descriptor);
    if (!converted)
        return code != ERROR_SUCCESS ? code : ERROR_INVALID_DATA;
    std::string sddl = text;
    LocalFree(text);
    *file = NextName("files", "sddl");
    if (!WriteFile(*file, sddl + "\r\n"))
        return ERROR_WRITE_FAULT;
    if (registryPath.find('"') != std::string::npos) {
        NoteAfter("not restored by restore.cmd (the key name holds a quote; its SDDL is in " + *file + "): " +
             KindName(change.kind) + " " + change.target);
        return ERROR_SUCCESS;
    }
    if (!Wrote(longDirectory_ + "\\RESTORE-ACL.PS1") && !WriteFile("restore-acl.ps1", kRestoreAclScript))
        return ERROR_WRITE_FAULT;
    if (!WriteStep("powershell -NoProfile -ExecutionPolicy Bypass -File \"restore-acl.ps1\" " + Batch(registryPath) +
                   " " + Batch(*file) + (part == OWNER_SECURITY_INFORMATION ? " Owner" : " Access") + "\r\n"))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

namespace {

// Appends the MOF text of an object; the HRESULT of a failure.
HRESULT AppendObjectText(IWbemClassObject* object, std::string* utf16)
{
    BSTR text = nullptr;
    HRESULT result = object->GetObjectText(0, &text);
    if (FAILED(result))
        return result;
    for (const WCHAR* c = text; c && *c; c++) {
        if (*c == '\n' && (c == text || c[-1] != '\r'))
            *utf16 += std::string("\r\0", 2);
        *utf16 += static_cast<char>(*c & 0xFF);
        *utf16 += static_cast<char>((*c >> 8) & 0xFF);
    }
    SysFreeString(text);
    return S_OK;
}

// The MOF text of every object an enumeration gives.
HRESULT AppendEnumerated(IEnumWbemClassObject* enumerator, std::string* utf16)
{
    for (;;) {
        ComRef<IWbemClassObject> object;
        ULONG returned = 0;
        HRESULT result = enumerator->Next(WBEM_INFINITE, 1, object.Out(), &returned);
        if (FAILED(result))
            return result;
        if (returned == 0)
            return S_OK;
        result = AppendObjectText(object.Get(), utf16);
        if (FAILED(result))
            return result;
    }
}

}  // namespace

// A WMI class (with the subclasses and instances its deletion takes along) or an
// instance, as MOF that mofcomp compiles back into its namespace.
DWORD UndoBundle::SaveWmiObject(const change::Change& change, std::string* file)
{
    std::string name = change.name ? change.name : "";
    if (!change.services || name.empty() || change.target.size() <= name.size())
        return ERROR_INVALID_PARAMETER;
    std::string space = change.target.substr(0, change.target.size() - name.size() - 1);
    WideText path(name.c_str());
    ComRef<IWbemClassObject> object;
    HRESULT result = change.services->GetObject(path.Get(), 0, nullptr, object.Out(), nullptr);
    if (result == static_cast<HRESULT>(WBEM_E_NOT_FOUND))
        return ERROR_SUCCESS;  // already gone: nothing to lose, and the deletion fails the same way
    if (FAILED(result))
        return static_cast<DWORD>(result);
    std::string pragma = "#pragma namespace(\"\\\\\\\\.\\\\";
    for (char c : space)
        pragma += c == '\\' ? std::string("\\\\") : std::string(1, c);
    pragma += "\")\r\n";
    std::string utf16 = "\xFF\xFE" + Utf16Bytes(pragma.data(), pragma.size());
    result = AppendObjectText(object.Get(), &utf16);
    if (SUCCEEDED(result) && change.kind == change::kDeleteWmiClass) {
        // Its subclasses, parents first as the deep enumeration lists them, then the instances of them all.
        ComRef<IEnumWbemClassObject> classes;
        result = change.services->CreateClassEnum(path.Get(), WBEM_FLAG_DEEP | WBEM_FLAG_FORWARD_ONLY, nullptr,
                                                  classes.Out());
        if (SUCCEEDED(result))
            result = AppendEnumerated(classes.Get(), &utf16);
        ComRef<IEnumWbemClassObject> instances;
        if (SUCCEEDED(result))
            result = change.services->CreateInstanceEnum(path.Get(), WBEM_FLAG_DEEP | WBEM_FLAG_FORWARD_ONLY,
                                                         nullptr, instances.Out());
        if (SUCCEEDED(result))
            result = AppendEnumerated(instances.Get(), &utf16);
    }
    if (FAILED(result))
        return static_cast<DWORD>(result);
    *file = NextName("files", "mof");
    if (!WriteFile(*file, utf16) ||
        !WriteStep("\"%SystemRoot%\\system32\\wbem\\mofcomp.exe\" " + Batch(*file) + " >nul\r\n"))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

void UndoBundle::Settle(const change::Change&, bool succeeded)
{
    if (!succeeded)
        DeleteStep();
    else if (!noteAfter_.empty())
        Note(noteAfter_);
    step_.clear();
    noteAfter_.clear();
}
