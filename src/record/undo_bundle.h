// The undo bundle: before a change, what it destroys is saved into a directory,
// with its restore record: a line of journal.txt for a file moved into the bundle
// or a directory removed, a step file (steps\NNNNN\NNNNNNNN.cmd) for the rest.
// restore.cmd makes the directories again, moves the files back, then runs the
// steps newest first; manifest.txt lists what cannot be put back. Every record
// is handed to the system before its change and nothing is written over: a run
// that dies leaves a bundle that restores every change made before it died.
#pragma once

#include <cstdio>
#include <set>
#include <string>

#include "platform/change.h"
#include "platform/names.h"

class UndoBundle {
public:
    enum Refusal { kUsable, kNotEmpty, kNotADirectory, kSystemDirectory };
    // Whether directory may take a new bundle: it must not exist or be an empty
    // directory, and be no drive root, Windows, system or profiles directory. Reads only.
    static Refusal Check(const char* directory);
    UndoBundle() = default;
    ~UndoBundle();
    UndoBundle(const UndoBundle&) = delete;
    UndoBundle& operator=(const UndoBundle&) = delete;
    // Creates the directory and writes restore.cmd; false when it cannot.
    bool Open(const char* directory);
    bool IsOpen() const { return !directory_.empty(); }
    // Saves what the change destroys and writes its restore step; the Win32 code of a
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
    DWORD RefuseUnsafeName(const change::Change& change, const std::string& name);
    bool AnsiPathOf(const change::Change& change, std::string* path) const;
    DWORD RefuseUnsafePath(const change::Change& change);
    DWORD SaveKey(const change::Change& change, std::string* file);
    DWORD SaveValue(const change::Change& change, std::string* file);
    DWORD SaveFile(const change::Change& change, std::string* file);
    DWORD CopyFileToBundle(const std::string& path, const std::string& listed, DWORD attributes,
                           const std::string& file);
    DWORD SaveAttributes(const change::Change& change);
    DWORD SaveDirectory(const change::Change& change);
    DWORD SaveSecurity(const change::Change& change, std::string* file);
    DWORD SaveWmiObject(const change::Change& change, std::string* file);
    std::string NextName(const char* folder, const char* extension);
    bool WriteFile(const std::string& name, const std::string& bytes);
    bool WriteStep(const std::string& commands);
    bool Record(const std::string& kind, const std::string& first, const std::string& second,
                const std::string& commands);
    void DeleteStep();
    void Remember(const std::string& name);
    void Note(const std::string& line);
    void NoteAfter(const std::string& line);

    std::string directory_;
    NameText longDirectory_;  // in normal form, for Wrote
    unsigned counter_ = 0;
    std::string step_;  // the step file of the change under way, empty when it has none
    FILE* journal_ = nullptr;  // journal.txt, open for the whole run
    std::string noteAfter_;  // the manifest line of the change under way, written if it is made
    std::set<NameText> written_;
    std::set<NameText> refusedPaths_;  // files and directories whose names cannot be carried back
};
