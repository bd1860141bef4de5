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
// Whether this run has a report or a bundle to keep.
bool HasRunRecordPaths();
// At the end of the run: the plan's counts, the report's summary.
void FinishChangeRecord();
