#include "record/undo_bundle.h"

#include <cstring>
#include <vector>

#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/key_names.h"
#include "platform/names.h"
#include "platform/registry_spelling.h"
#include "platform/system_folders.h"
#include "platform/text_sizes.h"
#include "platform/win32.h"
#include "platform/wmi_text.h"
#include "output/log.h"
#include "output/text.h"
#include "record/change_names.h"
#include "record/reg_file_writer.h"
#include "record/restore_acl_script.h"

namespace {

NameText W(const char* ascii)
{
    return WidenName(ascii);
}

// The path with its last part spelled as the directory lists it, so that a
// restored file or directory comes back under its own letter case. path is a
// call path; a short name stays as the program named it.
NameText ListedPath(const NameText& path)
{
    size_t slash = path.find_last_of('\\');
    if (slash == NameText::npos)
        return path;
    WIN32_FIND_DATAW entry;
    if (!FindHandle(FindFirstFileW(path.c_str(), &entry)).Valid())
        return path;
    NameText given = path.substr(slash + 1);
    NameText listed = ListedName(entry);
    NameText a = given, b = listed;
    UpperCasePath(&a);
    UpperCasePath(&b);
    if (given.empty() || a != b)
        return path;
    return path.substr(0, slash + 1) + listed;
}

// The Windows, system or profiles directory itself.
bool IsSystemDirectory(const NameText& normalPath)
{
    NameText folder;
    return (ReadSystemDirectory(GetWindowsDirectoryW, &folder) && normalPath == folder) ||
           (ReadSystemDirectory(GetSystemDirectoryW, &folder) && normalPath == folder) ||
           (ReadProfilesDirectory(&folder) && normalPath == folder);
}

NameText UpperWide(const std::string& ascii)
{
    return UpperCased(W(ascii.c_str()));
}

// The program's own file, whatever its length.
NameText ModulePath()
{
    std::vector<WCHAR> buffer(MAX_PATH);
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD length = GetModuleFileNameW(NULL, buffer.data(), size);
        if (length == 0)
            return NameText();
        if (length < size)
            return NameText(buffer.data(), length);
        if (buffer.size() >= 32768)
            return NameText();
        buffer.resize(buffer.size() * 2);
    }
}

// The files of a bundle, below its directory.
const char* const kBundleFiles[] = {"journal.txt", "manifest.txt", "restore.cmd", "restore-acl.ps1"};
const char* const kBundleFolders[] = {"steps", "files"};

// What manifest.txt says first: what the bundle puts back, and how far.
const char* const kManifestStart =
    "restore.cmd puts back the files, directories, registry keys and values, key owners and DACLs and WMI\r\n"
    "objects that this run removed or changed, under their exact names, newest change first. It writes over\r\n"
    "nothing: a file or value that stands where one would go back (written after the run) stays, and the\r\n"
    "copy stays in this folder. Files in use are copied here, when they can be read, and deleted at the\r\n"
    "restart; restore.cmd takes them off the restart's list again. Below: what it cannot put back.\r\n";

}  // namespace

UndoBundle::Refusal UndoBundle::Check(const NameText& directory)
{
    NameText call = CallPath(directory);
    DWORD attributes = GetFileAttributesW(call.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kNotADirectory;
    NameText normal = NormalPath(directory);
    if (normal.empty())
        return kNotADirectory;
    if (normal.size() <= 3 || IsSystemDirectory(normal))
        return kSystemDirectory;
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kUsable;
    WIN32_FIND_DATAW entry;
    FindHandle find(FindFirstFileW(JoinPath(call, W("*")).c_str(), &entry));
    if (!find.Valid())
        return kUsable;
    do {
        NameText name = ListedName(entry);
        if (name != W(".") && name != W(".."))
            return kNotEmpty;
    } while (FindNextFileW(find.Get(), &entry));
    return kUsable;
}

bool UndoBundle::IsBundleFile(const NameText& normalDirectory, const NameText& normalPath)
{
    if (normalDirectory.empty() || normalPath.empty())
        return false;
    if (normalPath == normalDirectory)
        return true;
    NameText program = UpperWide(RestoreProgramName());
    if (normalPath == JoinPath(normalDirectory, program))
        return true;
    for (const char* name : kBundleFiles) {
        if (normalPath == JoinPath(normalDirectory, UpperWide(name)))
            return true;
    }
    for (const char* folder : kBundleFolders) {
        if (IsSameOrBelow(normalPath, JoinPath(normalDirectory, UpperWide(folder))))
            return true;
    }
    return false;
}

bool UndoBundle::Open(const NameText& directory)
{
    NameText call = CallPath(directory);
    if (!CreateDirectoryW(call.c_str(), NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    // Resolved once it exists: an 8.3 spelling has a long form only then.
    NameText normal = NormalPath(call);
    if (normal.empty())
        return false;
    directory_ = call;
    longDirectory_ = normal;
    written_.insert(longDirectory_);
    std::string program;
    NameText module = ModulePath();
    bool made = !module.empty() && ReadFileBytes(module, &program) == ERROR_SUCCESS;
    for (const char* folder : kBundleFolders) {
        Remember(folder);
        made = made && CreateDirectoryW(InBundle(folder).c_str(), NULL);
    }
    // restore.cmd comes last: a bundle that has it has everything it runs.
    made = made && WriteFile(RestoreProgramName(), program) == ERROR_SUCCESS;
    Remember("manifest.txt");
    made = made && manifest_.Create(InBundle("manifest.txt")) == ERROR_SUCCESS &&
           manifest_.Append(kManifestStart) == ERROR_SUCCESS;
    Remember("journal.txt");
    made = made && journal_.Create(InBundle("journal.txt")) == ERROR_SUCCESS &&
           journal_.Append(JournalStart()) == ERROR_SUCCESS;
    made = made && WriteFile("restore.cmd", RestoreScript()) == ERROR_SUCCESS;
    if (!made) {
        directory_.clear();
        journal_.Close();
        manifest_.Close();
    }
    return made;
}

NameText UndoBundle::InBundle(const std::string& name) const
{
    return JoinPath(directory_, W(name.c_str()));
}

void UndoBundle::Remember(const std::string& name)
{
    written_.insert(JoinPath(longDirectory_, UpperWide(name)));
}

// The change's file in folder, a hundred to a subfolder: where names are matched
// without regard to case by reading the directory (Wine), every new name costs in
// proportion to the entries already there.
std::string UndoBundle::NextName(const char* folder, const char* extension)
{
    char shard[48];
    snprintf(shard, sizeof shard, "%s\\%05u", folder, counter_ / 100);
    if (!Wrote(JoinPath(longDirectory_, UpperWide(shard)))) {
        CreateDirectoryW(InBundle(shard).c_str(), NULL);
        Remember(shard);
    }
    char name[64];
    snprintf(name, sizeof name, "%s\\%08u.%s", shard, counter_, extension);
    return name;
}

DWORD UndoBundle::WriteFile(const std::string& name, const std::string& bytes)
{
    Remember(name);
    return WriteNewFile(InBundle(name), bytes);
}

// The change's restore step, on disk before the change is made. Its text is ASCII
// (bundle files and the program's own key names), which reads alike in every code page.
bool UndoBundle::WriteStep(const std::string& commands)
{
    step_ = NextName("steps", "cmd");
    if (WriteFile(step_, commands) == ERROR_SUCCESS)
        return true;
    step_.clear();
    return false;
}

// The change's record, a line of journal.txt handed to the system at once: a run
// killed after it loses nothing. Once a write fails (a full volume), the journal may
// end in part of a line: it takes no more, and every later change is refused.
DWORD UndoBundle::Record(JournalKind kind, const std::vector<NameText>& fields)
{
    if (journalError_ != ERROR_SUCCESS)
        return journalError_;
    for (const NameText& field : fields) {
        if (!FitsJournal(field))
            return ERROR_INVALID_NAME;
    }
    journalError_ = journal_.Append(JournalRecord(kind, fields));
    return journalError_;
}

// manifest.txt grows by a line; what is in it already stays as it is.
void UndoBundle::Note(const std::string& line)
{
    manifest_.Append(line + "\r\n");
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
    case change::kDeleteLink: return "registry links to make again";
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
    DWORD code = SaveFor(change, file);
    // A refused change has no backup to name.
    if (code != ERROR_SUCCESS && code != change::kMadeByObserver)
        file->clear();
    return code;
}

DWORD UndoBundle::SaveFor(const change::Change& change, std::string* file)
{
    switch (change.kind) {
    case change::kDeleteKey: return SaveKey(change, file);
    case change::kDeleteLink: return SaveLink(change);
    case change::kDeleteValue:
    case change::kRewriteValue: return SaveValue(change, file);
    case change::kDeleteFile: return SaveFile(change, file);
    case change::kScheduleDeletion: return SaveScheduled(change, file);
    case change::kSetAttributes: return SaveAttributes(change);
    case change::kRemoveDirectory: return SaveDirectory(change);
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

// A file change's path as the W calls took it.
NameText ExactPath(const change::Change& change)
{
    return CallPath(ExactName(change));
}

}  // namespace

// A key tree as a .reg file that regedit imports, and the restore reads.
DWORD UndoBundle::SaveKey(const change::Change& change, std::string* file)
{
    NameText text = W(kRegHeader);
    NameText name = ExactName(change);
    RegKey probe;
    if (probe.Open(change.key, name.c_str()) != ERROR_SUCCESS)
        return ERROR_SUCCESS;  // nothing there to lose
    probe.Close();
    // Every part of the path as the machine spells it, never as the program's tables do.
    NameText stored;
    if (!StoredSubkeyName(change.key, name, &stored))
        stored = name;
    NameText keyPath = KeyPathW(change.key);
    NameText fullPath = keyPath.empty() ? ExactTarget(change) : StoredKeyPath(keyPath, 0) + W("\\") + stored;
    NameText unsafe;
    DWORD exported = ExportTree(change.key, name, fullPath, &text, &unsafe);
    if (exported == ERROR_INVALID_NAME)
        return RefuseUnsafeName(change, ShownName(unsafe));
    if (exported != ERROR_SUCCESS)
        return exported;
    *file = NextName("files", "reg");
    if (DWORD code = WriteFile(*file, RegFileBytes(text)))
        return code;
    return Record(kDeletedRegistry, {W(file->c_str())});
}

// A link: its own path and where it leads, which the restore makes again as a link.
DWORD UndoBundle::SaveLink(const change::Change& change)
{
    NameText path = KeyPathW(change.key);
    if (path.empty() || !change.linkTarget)
        return ERROR_INVALID_HANDLE;
    return Record(kRegistryLink, {StoredKeyPath(path, 0), NameText(change.linkTarget)});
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

namespace {

// What a rewrite leaves in the registry, as RegQueryValueExW reads it back: the A
// call's strings are stored in UTF-16.
std::vector<BYTE> StoredData(const change::Change& change)
{
    std::vector<BYTE> data(change.data, change.data + change.size);
    bool text = change.number == REG_SZ || change.number == REG_EXPAND_SZ || change.number == REG_MULTI_SZ;
    if (change.wideName || !text || change.size == 0)
        return data;
    int count = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(change.data),
                                    static_cast<int>(change.size), NULL, 0);
    std::vector<WCHAR> wide(static_cast<size_t>(count > 0 ? count : 0));
    if (count > 0)
        MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(change.data), static_cast<int>(change.size),
                            wide.data(), count);
    std::string bytes = Utf16FileBytes(NameText(wide.begin(), wide.end()));
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

}  // namespace

// A value about to be deleted or rewritten; a new one is taken away again. A rewrite
// also keeps what the run writes, so that the restore puts the old data back only
// over that, never over data written after the run.
DWORD UndoBundle::SaveValue(const change::Change& change, std::string* file)
{
    NameText keyPath = StoredKeyPath(KeyPathW(change.key), 0);
    NameText name = ExactName(change);
    NameText stored;
    if (StoredValueName(change.key, name, &stored))
        name = stored;
    NameText section = W(kRegHeader) + W("[") + FullRootName(keyPath) + W("]\r\n");
    DWORD type = 0;
    std::vector<BYTE> data(64);
    LONG code = ReadWideValue(change.key, name.c_str(), &type, &data);
    if (code == ERROR_FILE_NOT_FOUND && change.kind == change::kDeleteValue)
        return ERROR_SUCCESS;
    if (!IsRegSafeName(name))
        return RefuseUnsafeName(change, change.target);
    if (keyPath.empty())
        return ERROR_INVALID_HANDLE;
    NameText text = section;
    if (code == ERROR_FILE_NOT_FOUND)
        text += (name.empty() ? W("@") : Quoted(name)) + W("=-\r\n");
    else if (code != ERROR_SUCCESS)
        return ERROR_READ_FAULT;
    else
        AppendValue(&text, name, type, data);
    *file = NextName("files", "reg");
    if (DWORD written = WriteFile(*file, RegFileBytes(text + W("\r\n"))))
        return written;
    if (change.kind == change::kDeleteValue)
        return Record(kDeletedRegistry, {W(file->c_str())});
    NameText after = section;
    AppendValue(&after, name, change.number, StoredData(change));
    counter_++;
    std::string runFile = NextName("files", "reg");
    if (DWORD written = WriteFile(runFile, RegFileBytes(after + W("\r\n"))))
        return written;
    return Record(kWrittenValue, {W(file->c_str()), W(runFile.c_str())});
}

// A file is moved into the bundle, which deletes it from its place as the deletion
// would have; across volumes it is copied and the deletion goes on.
DWORD UndoBundle::SaveFile(const change::Change& change, std::string* file)
{
    NameText path = ExactPath(change);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return ERROR_SUCCESS;  // the deletion fails by itself: nothing to lose
    // Looking the name up again costs more than the move: a listed name is spelt as listed already.
    NameText listed = change.listed ? path : ListedPath(path);
    *file = NextName("files", "dat");
    // The record comes first: a run that dies after the move still puts the file back.
    // A record whose move fails stays, and finds no file in the bundle to move back.
    if (DWORD code = Record(kMovedFile, {W(file->c_str()), listed}))
        return code;
    Remember(*file);
    if (MoveFileExW(path.c_str(), InBundle(*file).c_str(), 0))
        return change::kMadeByObserver;
    DWORD error = GetLastError();
    file->clear();
    // In use: its deletion fails the same way, and its scheduling copies it first.
    if (error == ERROR_SHARING_VIOLATION)
        return ERROR_SUCCESS;
    if (error != ERROR_NOT_SAME_DEVICE)
        return error;
    bool unreadable = false;
    error = CopyFileToBundle(path, listed, attributes, file, &unreadable);
    return unreadable ? ERROR_SUCCESS : error;  // one that cannot be read cannot be deleted either
}

// The file's bytes into the bundle, then its record; the deletion itself goes on.
// unreadable: the file could not be read (the Win32 code says why); nothing was written.
DWORD UndoBundle::CopyFileToBundle(const NameText& path, const NameText& listed, DWORD attributes,
                                   std::string* file, bool* unreadable)
{
    std::string content;
    DWORD code = ReadFileBytes(path, &content);
    *unreadable = code != ERROR_SUCCESS;
    if (code != ERROR_SUCCESS)
        return code;
    // A name of its own: the record of a failed move may name the first one.
    counter_++;
    *file = NextName("files", "dat");
    code = WriteFile(*file, content);
    if (code == ERROR_SUCCESS)
        code = Record(kCopiedFile, {W(file->c_str()), listed, AttributesField(attributes)});
    if (code != ERROR_SUCCESS) {
        file->clear();
        return code;
    }
    copied_.insert(path);
    return ERROR_SUCCESS;
}

// A file in use goes at the restart: its copy comes first. Only one that cannot be
// read either goes without, as the manifest says.
DWORD UndoBundle::SaveScheduled(const change::Change& change, std::string* file)
{
    NameText path = ExactPath(change);
    if (!FitsJournal(path))
        return ERROR_INVALID_NAME;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (!copied_.count(path) && attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        bool unreadable = false;
        DWORD code = CopyFileToBundle(path, change.listed ? path : ListedPath(path), attributes, file, &unreadable);
        if (unreadable) {
            NoteAfter(code == ERROR_SHARING_VIOLATION
                          ? "not saved (held open by another program, deleted at restart): " + change.target
                          : "not saved (it cannot be read, deleted at restart): " + change.target);
        } else if (code != ERROR_SUCCESS) {
            return code;
        }
    }
    return Record(kScheduledFile, {path});
}

DWORD UndoBundle::SaveAttributes(const change::Change& change)
{
    NameText path = ExactPath(change);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & kRestorableAttributes))
        return ERROR_SUCCESS;
    return Record(kAttributes, {AttributesField(attributes & kRestorableAttributes), path});
}

// A junction or mount point goes alone, what it leads to stays; a plain directory
// made in its place would be another thing.
DWORD UndoBundle::SaveDirectory(const change::Change& change)
{
    NameText path = ExactPath(change);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
        return ERROR_SUCCESS;  // nothing there: the removal fails by itself, and no record may make it
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        NoteAfter("not restored (recreate the link to where it led, e.g. mklink /J): removed link " + change.target);
        return ERROR_SUCCESS;
    }
    // Still there when the run died before removing it, or the removal failed: the restore then finds it.
    return Record(kRemovedDirectory, {ListedPath(path)});
}

void UndoBundle::DeleteStep()
{
    if (step_.empty())
        return;
    DeleteFileW(InBundle(step_).c_str());
    step_.clear();
}

namespace {

// Text that a step line carries as it is: printable ASCII, no quote.
bool IsStepText(const std::string& text)
{
    for (char c : text) {
        if (c < 0x20 || c > 0x7E || c == '"')
            return false;
    }
    return true;
}

}  // namespace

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
    if (DWORD written = WriteFile(*file, sddl + "\r\n"))
        return written;
    if (!IsStepText(registryPath)) {
        NoteAfter("not restored by restore.cmd (the key name holds a quote or a character beyond ASCII; its SDDL is in " +
                  *file + "): " + KindName(change.kind) + " " + change.target);
        return ERROR_SUCCESS;
    }
    if (!Wrote(JoinPath(longDirectory_, UpperWide("restore-acl.ps1"))) &&
        WriteFile("restore-acl.ps1", kRestoreAclScript) != ERROR_SUCCESS)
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
    if (WriteFile(*file, utf16) != ERROR_SUCCESS ||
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
