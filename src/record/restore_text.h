// The text the undo bundle's restore runs: restore.cmd, the steps it calls, the
// records of journal.txt, and the lines it hands to mofcomp.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32.h"

// ANSI bytes as UTF-16LE bytes, every byte converted, NULs included.
std::string Utf16Bytes(const char* bytes, size_t size);
// A path between quotes for cmd, its percent signs doubled.
std::string Batch(const std::string& path);
// A step's commands in the code page cmd reads them in.
std::string StepText(const std::string& ansi);
// The attributes a file or directory had, as attrib sets them again: every one when
// all, else only those it had.
std::string AttribFlags(DWORD attributes, bool all);
// Whether a field can go into a journal.txt record.
bool FitsJournal(const std::string& field);
// restore.cmd.
std::string RestoreScript();
