// The undo bundle: before a change, what it destroys is saved into a directory,
// with restore.cmd to put it back (in reverse order) and manifest.txt for what cannot be.
#pragma once

#include <string>
#include <vector>

#include "platform/change.h"

class UndoBundle {
public:
    // False when the directory cannot be made.
    bool Open(const char* directory);
    bool IsOpen() const { return !directory_.empty(); }
    // Saves what the change destroys; the Win32 code of a failed backup, which
    // stops the change. file names the saved copy, relative to the bundle.
    DWORD Save(const change::Change& change, std::string* file);
    // After the change: a refused or failed change keeps its restore line out.
    void Settle(const change::Change& change, bool succeeded);

private:
    DWORD SaveWmiObject(const change::Change& change, std::string* file);
    DWORD SaveSecurity(const change::Change& change, std::string* file);
    std::string NextName(const char* extension);
    bool WriteFile(const std::string& name, const std::string& bytes);
    void Note(const std::string& line);
    void WriteScripts();

    std::string directory_;
    int counter_ = 0;
    std::string pendingLine_;  // the restore line of the change under way
    std::vector<std::string> restoreLines_;  // in the order of the changes
    std::vector<std::string> manifest_;
};
