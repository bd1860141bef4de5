// The undo bundle: before a change, what it destroys is saved into a directory,
// with its restore record: a line of journal.txt for files, directories and
// registry backups, a step file (steps\NNNNN\NNNNNNNN.cmd) for owners, DACLs and
// WMI objects. restore.cmd runs the copy of the program the bundle carries, which
// puts back what the journal records, newest first, then runs the steps;
// manifest.txt lists what cannot be put back. Every record is handed to the system
// before its change and nothing is written over: a run that dies leaves a bundle
// that restores every change made before it died.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/change.h"
#include "platform/file_bytes.h"
#include "platform/names.h"
#include "record/restore_text.h"

class UndoBundle {
public:
    enum Refusal { kUsable, kNotEmpty, kNotADirectory, kSystemDirectory };
    // Whether directory (a full path) may take a new bundle: it must not exist or be an
    // empty directory, and be no drive root, Windows, system or profiles directory. Reads only.
    static Refusal Check(const NameText& directory);
    // Whether path names the bundle's directory or a file the bundle writes there; both
    // in the normal form of platform/full_path.h.
    static bool IsBundleFile(const NameText& normalDirectory, const NameText& normalPath);
    UndoBundle() = default;
    UndoBundle(const UndoBundle&) = delete;
    UndoBundle& operator=(const UndoBundle&) = delete;
    // Creates the directory (a full path) with restore.cmd and the program's copy; false when it cannot.
    bool Open(const NameText& directory);
    bool IsOpen() const { return !directory_.empty(); }
    // Saves what the change destroys and writes its restore record; the Win32 code of a
    // failed backup, which stops the change, or change::kMadeByObserver for a file
    // moved into the bundle. file names the backup, relative to the bundle.
    DWORD Save(const change::Change& change, std::string* file);
    // After the change: the step of a change that was not made is taken back.
    void Settle(const change::Change& change, bool succeeded);
    // A file or directory this bundle wrote (a path in the normal form of platform/full_path.h).
    bool Wrote(const NameText& normalPath) const { return written_.count(normalPath) != 0; }
    // The bundle's directory in normal form; empty while none is open.
    const NameText& LongDirectory() const { return longDirectory_; }
    // What a bundle holds for a change of this kind, for the plan of a preview.
    static const char* Holding(change::Kind kind);

private:
    DWORD SaveFor(const change::Change& change, std::string* file);
    DWORD RefuseUnsafeName(const change::Change& change, const std::string& name);
    DWORD SaveKey(const change::Change& change, std::string* file);
    DWORD SaveLink(const change::Change& change);
    DWORD SaveValue(const change::Change& change, std::string* file);
    DWORD SaveFile(const change::Change& change, std::string* file);
    DWORD SaveScheduled(const change::Change& change, std::string* file);
    DWORD CopyFileToBundle(const NameText& path, const NameText& listed, DWORD attributes, std::string* file,
                           bool* unreadable);
    DWORD SaveAttributes(const change::Change& change);
    DWORD SaveDirectory(const change::Change& change);
    DWORD SaveSecurity(const change::Change& change, std::string* file);
    DWORD SaveWmiObject(const change::Change& change, std::string* file);
    NameText InBundle(const std::string& name) const;
    std::string NextName(const char* folder, const char* extension);
    DWORD WriteFile(const std::string& name, const std::string& bytes);
    bool WriteStep(const std::string& commands);
    DWORD Record(JournalKind kind, const std::vector<NameText>& fields);
    void DeleteStep();
    void Remember(const std::string& name);
    void Note(const std::string& line);
    void NoteAfter(const std::string& line);

    NameText directory_;      // as the W calls take it, "\\?\" and full
    NameText longDirectory_;  // in normal form, for Wrote
    unsigned counter_ = 0;
    std::string step_;  // the step file of the change under way, empty when it has none
    AppendFile journal_;     // journal.txt, open for the whole run
    DWORD journalError_ = ERROR_SUCCESS;  // a write that failed: the journal takes no more records
    AppendFile manifest_;    // manifest.txt, open for the whole run
    std::string noteAfter_;  // the manifest line of the change under way, written if it is made
    std::set<NameText> written_;
    std::set<NameText> copied_;  // files (call paths) whose copy this run put into the bundle
};
