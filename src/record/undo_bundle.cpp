#include "record/undo_bundle.h"

#include <cstring>
#include <vector>

#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/key_names.h"
#include "platform/names.h"
#include "platform/system_folders.h"
#include "platform/text_sizes.h"
#include "platform/win32.h"
#include "platform/wmi_text.h"
#include "output/log.h"
#include "output/text.h"
#include "record/change_names.h"
#include "record/reg_file_writer.h"
#include "record/restore_acl_script.h"
#include "record/restore_text.h"

namespace {

// The path with its last part spelled as the directory lists it, so that a
// restored file or directory comes back under its own letter case. path is one the
// code page spells exactly (AnsiPathOf); the listing is read as Windows stores it.
std::string ListedPath(const std::string& path)
{
    size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos)
        return path;
    WIN32_FIND_DATAW entry;
    if (!FindHandle(FindFirstFileW(CallPath(WidenName(path.c_str())).c_str(), &entry)).Valid())
        return path;
    // Only a difference in letter case: a short name stays as the program named it.
    NameText given = WidenName(path.c_str() + slash + 1);
    NameText listed = ListedName(entry);
    NameText a = given, b = listed;
    UpperCasePath(&a);
    UpperCasePath(&b);
    std::string spelled;
    if (given.empty() || a != b || !ExactAnsi(listed, &spelled))
        return path;
    return path.substr(0, slash + 1) + spelled;
}

// The Windows, system or profiles directory itself.
bool IsSystemDirectory(const NameText& normalPath)
{
    NameText folder;
    return (ReadSystemDirectory(GetWindowsDirectoryW, &folder) && normalPath == folder) ||
           (ReadSystemDirectory(GetSystemDirectoryW, &folder) && normalPath == folder) ||
           (ReadProfilesDirectory(&folder) && normalPath == folder);
}

NameText UpperWide(const std::string& ansi)
{
    NameText wide = WidenName(ansi.c_str());
    UpperCasePath(&wide);
    return wide;
}

}  // namespace

UndoBundle::Refusal UndoBundle::Check(const char* directory)
{
    DWORD attributes = GetFileAttributesA(directory);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kNotADirectory;
    NameText normal = NormalPath(WidenName(directory));
    if (normal.empty())
        return kNotADirectory;
    if (normal.size() <= 3 || IsSystemDirectory(normal))
        return kSystemDirectory;
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kUsable;
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW(JoinPath(CallPath(WidenName(directory)), WidenName("*")).c_str(), &entry));
    if (!find.Valid())
        return kUsable;
    do {
        NameText name = ListedName(entry);
        if (name != WidenName(".") && name != WidenName(".."))
            return kNotEmpty;
    } while (FindNextFileW(find.Get(), &entry));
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
    NameText full;
    if (!MakeFullLongPath(WidenName(path.c_str()), &full, true))
        return false;
    longDirectory_ = full;
    UpperCasePath(&longDirectory_);
    directory_ = path;
    written_.insert(longDirectory_);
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
    written_.insert(longDirectory_ + UpperWide("\\" + name));
}

// The change's file in folder, a hundred to a subfolder: where names are matched
// without regard to case by reading the directory (Wine), every new name costs in
// proportion to the entries already there.
std::string UndoBundle::NextName(const char* folder, const char* extension)
{
    char shard[48];
    snprintf(shard, sizeof shard, "%s\\%05u", folder, counter_ / 100);
    if (!Wrote(longDirectory_ + UpperWide(std::string("\\") + shard))) {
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
    case change::kScheduleDeletion: {
        // A file in use goes at the restart without a copy, as the manifest says; one whose
        // name the bundle cannot carry back stays.
        std::string path;
        return AnsiPathOf(change, &path) ? ERROR_SUCCESS : RefuseUnsafePath(change);
    }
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
    NameText text = WidenName(kRegHeader);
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
    FormatLine(message, sizeof message, "Not removing %s: the name %s cannot be backed up", change.target.c_str(),
               name.c_str());
    ReportLine(message);
    Note("not removed (its name cannot be backed up): " + std::string(KindName(change.kind)) + " " +
         change.target + (name == change.target ? "" : " (the name " + name + ")"));
    return ERROR_INVALID_NAME;
}

// A value about to be deleted or rewritten; a new one is taken away again.
DWORD UndoBundle::SaveValue(const change::Change& change, std::string* file)
{
    NameText keyPath = KeyPathW(change.key);
    NameText name = ExactName(change);
    NameText text = WidenName(kRegHeader) + WidenName("[") + FullRootName(keyPath) + WidenName("]\r\n");
    DWORD type = 0;
    std::vector<BYTE> data(64);
    LONG code = ReadWideValue(change.key, name.c_str(), &type, &data);
    if (code == ERROR_FILE_NOT_FOUND && change.kind == change::kDeleteValue)
        return ERROR_SUCCESS;
    if (!IsRegSafeName(name))
        return RefuseUnsafeName(change, change.target);
    if (code == ERROR_FILE_NOT_FOUND)
        text += (name.empty() ? WidenName("@") : Quoted(name)) + WidenName("=-\r\n");
    else if (code != ERROR_SUCCESS)
        return ERROR_READ_FAULT;
    else
        AppendValue(&text, name, type, data);
    if (keyPath.empty())
        return ERROR_INVALID_HANDLE;
    *file = NextName("files", "reg");
    if (!WriteFile(*file, RegFileBytes(text + WidenName("\r\n"))) || !WriteStep("regedit /s " + Batch(*file) + "\r\n"))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

// The path's spelling in the code page, when the steps and the journal, which cmd
// reads in it, name the very same file or directory with it: every character the
// code page's own, short enough for cmd, and no component that the system would
// shorten (trailing dots or spaces).
bool UndoBundle::AnsiPathOf(const change::Change& change, std::string* path) const
{
    NameText exact = PlainPath(change.wideName ? NameText(change.wideName) : WidenName(change.name));
    if (exact.size() >= MAX_PATH || !ExactAnsi(exact, path))
        return false;
    for (size_t i = 0; i < path->size(); i++) {
        bool componentEnd = i + 1 == path->size() || (*path)[i + 1] == '\\';
        if (componentEnd && ((*path)[i] == '.' || (*path)[i] == ' '))
            return false;
    }
    return true;
}

// What the bundle cannot carry back stays where it is, said once for each path.
DWORD UndoBundle::RefuseUnsafePath(const change::Change& change)
{
    NameText exact = ExactName(change);
    if (!refusedPaths_.insert(exact).second)
        return ERROR_INVALID_NAME;
    return RefuseUnsafeName(change, change.target);
}

// A file is moved into the bundle, which deletes it from its place as the deletion
// would have; across volumes it is copied and the deletion goes on.
DWORD UndoBundle::SaveFile(const change::Change& change, std::string* file)
{
    std::string path;
    if (!AnsiPathOf(change, &path))
        return RefuseUnsafePath(change);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return ERROR_SUCCESS;  // the deletion fails by itself: nothing to lose
    // Looking the name up again costs more than the move: a listed name is spelt as listed already.
    std::string listed = change.listed ? path : ListedPath(path);
    *file = NextName("files", "dat");
    std::string saved = directory_ + "\\" + *file;
    // The record comes first: a run that dies after the move still puts the file back.
    // A record whose move fails stays, and finds no file in the bundle to move back.
    if (!Record("f", *file, listed,
                "if exist " + Batch(*file) + " move /y " + Batch(*file) + " " + Batch(listed) + " >nul\r\n"))
        return ERROR_WRITE_FAULT;
    Remember(*file);
    if (MoveFileExA(path.c_str(), saved.c_str(), 0))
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
    return CopyFileToBundle(path, listed, attributes, *file);
}

// Across volumes a move would be a copy anyway: the file is read into the bundle
// and the deletion itself goes on.
DWORD UndoBundle::CopyFileToBundle(const std::string& path, const std::string& listed, DWORD attributes,
                                   const std::string& file)
{
    KernelHandle handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL));
    if (!handle.Valid()) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    BOOL ok;
    while ((ok = ReadFile(handle.Get(), buffer, sizeof buffer, &read, NULL)) && read > 0)
        content.append(buffer, read);
    if (!ok)
        return GetLastError();
    handle.Close();
    // A copy comes back with the archive attribute alone: the file's own are set after it.
    if (!WriteFile(file, content) ||
        !WriteStep("copy /y " + Batch(file) + " " + Batch(listed) + " >nul\r\nattrib" + AttribFlags(attributes, true) +
                   " " + Batch(listed) + "\r\n"))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

DWORD UndoBundle::SaveAttributes(const change::Change& change)
{
    DWORD attributes = GetFileAttributesW(change.wideName);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ERROR_SUCCESS;
    std::string flags = AttribFlags(attributes, false);
    if (flags.empty())
        return ERROR_SUCCESS;
    std::string path;
    if (!AnsiPathOf(change, &path))
        return RefuseUnsafePath(change);
    if (!WriteStep("attrib" + flags + " " + Batch(path) + "\r\n"))
        return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

// A junction or mount point goes alone, what it leads to stays; mkdir would put a plain directory in its place.
DWORD UndoBundle::SaveDirectory(const change::Change& change)
{
    DWORD attributes = GetFileAttributesW(change.wideName);
    if (attributes == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
        return ERROR_SUCCESS;  // nothing there: the removal fails by itself, and no record may make it
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        NoteAfter("not restored (recreate the link to where it led, e.g. mklink /J): removed link " + change.target);
        return ERROR_SUCCESS;
    }
    std::string path;
    if (!AnsiPathOf(change, &path))
        return RefuseUnsafePath(change);
    // Still there when the run died before removing it, or the removal failed: mkdir then does nothing.
    std::string listed = ListedPath(path);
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
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    DWORD code =
        GetNamedSecurityInfoA(object.c_str(), SE_REGISTRY_KEY, part, NULL, NULL, NULL, NULL, descriptor.Out());
    if (code == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;  // nothing there to lose; the change fails the same way
    if (code != ERROR_SUCCESS)
        return code;
    LocalMemory<LPSTR> text;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.Get(), SDDL_REVISION_1, part, text.Out(),
                                                              NULL)) {
        code = GetLastError();
        return code != ERROR_SUCCESS ? code : ERROR_INVALID_DATA;
    }
    std::string sddl = text.Get();
    *file = NextName("files", "sddl");
    if (!WriteFile(*file, sddl + "\r\n"))
        return ERROR_WRITE_FAULT;
    if (registryPath.find('"') != std::string::npos) {
        NoteAfter("not restored by restore.cmd (the key name holds a quote; its SDDL is in " + *file + "): " +
             KindName(change.kind) + " " + change.target);
        return ERROR_SUCCESS;
    }
    if (!Wrote(longDirectory_ + UpperWide("\\restore-acl.ps1")) && !WriteFile("restore-acl.ps1", kRestoreAclScript))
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
    ComString text;
    HRESULT result = object->GetObjectText(0, text.Out());
    if (FAILED(result))
        return result;
    for (const WCHAR* c = text.Get(); c && *c; c++) {
        if (*c == '\n' && (c == text.Get() || c[-1] != '\r'))
            *utf16 += std::string("\r\0", 2);
        *utf16 += static_cast<char>(*c & 0xFF);
        *utf16 += static_cast<char>((*c >> 8) & 0xFF);
    }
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
