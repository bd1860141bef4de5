// The three ways of watching the changes of a run: a preview (-n) that prints
// the plan instead of changing anything, an undo bundle (-b dir) that saves
// what each change destroys, and a run report (-j file) of every change tried.
#pragma once

// -n: from here on nothing is changed; the plan replaces the console output.
void StartPreview();
// -b dir: save what each change destroys into dir, with restore.cmd and manifest.txt.
// False when dir cannot take a bundle (it is said why): the run stops there.
bool StartUndoBundle(const char* directory);
// Whether path names the undo bundle directory's own files (journal, restore.cmd, ...),
// which a log or run report must not write over.
bool NamesUndoBundleFile(const char* directory, const char* path);
// -j file: one JSON line per change, per step and at the end.
void StartRunReport(const char* path);
// A step of an action begins (its function's name).
void BeginStep(const char* name);
// -e: count the outcomes of the changes for the exit status, with or without a report.
void StartCounting();

// What the changes of a run came to.
struct RunOutcome {
    int failed = 0;               // changes the machine refused (an item already absent is none)
    bool restartNeeded = false;   // something waits for the next start of Windows
    bool reportUnwritten = false;  // the run report asked for could not be opened
};
// At the end of the run: the plan's counts, the report's summary; the outcome.
RunOutcome FinishChangeRecord();
