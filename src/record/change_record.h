// The three ways of watching the changes of a run: a preview (-n) that prints
// the plan instead of changing anything, an undo bundle (-b dir) that saves
// what each change destroys, and a run report (-j file) of every change tried.
#pragma once

// -n: from here on nothing is changed; the plan replaces the console output.
void StartPreview();
// -b dir: save what each change destroys into dir, with restore.cmd and manifest.txt.
// False when dir cannot take a bundle (it is said why): the run stops there.
bool StartUndoBundle(const char* directory);
// -j file: one JSON line per change, per step and at the end.
void StartRunReport(const char* path);
// A step of an action begins (its function's name).
void BeginStep(const char* name);
// The run report file, or a file or directory the undo bundle wrote (a full, long,
// upper-case path): the file steps never delete these, like the -l log file.
bool IsRunRecordPath(const char* upperFullPath);
// A folder (a full, long, upper-case path) that holds the run report or a file the undo bundle wrote.
bool IsRunRecordFolder(const char* upperFullPath);
// A directory (a full, long, upper-case path) that is the undo bundle or lies in it.
bool IsInUndoBundle(const char* upperFullPath);
// A directory (as above) that holds the run report or the undo bundle, at any depth.
bool HoldsRunRecord(const char* upperFullPath);
// Whether this run has a report or a bundle to keep.
bool HasRunRecordPaths();
// -e: count the outcomes of the changes for the exit status, with or without a report.
void StartCounting();
// A removal that the system finishes only when Windows restarts (a device whose
// removal needs it); a deletion scheduled for the restart counts without this.
void NoteRestartNeeded();

// What the changes of a run came to.
struct RunOutcome {
    int failed = 0;               // changes the machine refused (an item already absent is none)
    bool restartNeeded = false;   // something waits for the next start of Windows
    bool reportUnwritten = false;  // the run report asked for could not be opened
};
// At the end of the run: the plan's counts, the report's summary; the outcome.
RunOutcome FinishChangeRecord();
