// List values (REG_MULTI_SZ) and plain string values, read lower-cased, so that
// every comparison made on what was read is in effect case-insensitive. The
// readers and the writer work in a registry view (0: the program's own). List
// entries are names of other programs' services, filters and files: they are read
// and written in UTF-16, as Windows stores them, so that every character stays.
#pragma once

#include <list>
#include <string>

#include "platform/names.h"
#include "platform/win32.h"

// The entries of a list value, in order. Entries can be removed while it is walked.
typedef std::list<NameText> StringList;

// Lower-cases text in place by the rules of the system's ANSI code page.
void LowerCaseText(std::string& text);
// The same for UTF-16 text: a character the code page has lower-cased as that
// rule says, any other (outside the code page, which has no rule for it) as it is.
void LowerCaseText(NameText& text);

// The value's text, lower-cased, into text; the registry's code (0 = success).
// Text ends at the data's first NUL, or at the end of the data when it has none.
LONG ReadRegString(HKEY root, const char* keyPath, const char* valueName, std::string& text, REGSAM view = 0);
// Appends each string of the value, lower-cased, to list; the registry's code.
// The walk ends at the first empty string or at the end of the data.
LONG ReadRegMultiString(HKEY root, const char* keyPath, const char* valueName, StringList& list,
                        REGSAM view = 0);
// Writes list as a REG_MULTI_SZ value in UTF-16: each string with its NUL, then
// one more NUL (an empty list is a single NUL); the code of the write.
LONG WriteRegMultiString(HKEY root, const char* keyPath, const char* valueName, const StringList& list,
                         REGSAM view = 0);

// Removes every entry equal to entry, ignoring case, from a list value under
// HKEY_LOCAL_MACHINE and writes the rest back, printing "\nRemoved the %s entry
// from the %s registry value" for each. True when the value was read and, if
// something was removed, written back.
bool RemoveMultiStringEntry(const char* keyPath, const char* valueName, const char* entry);
// The same, printing the finished consoleText (with its leading line break) for each entry removed.
bool RemoveMultiStringEntryReporting(const char* keyPath, const char* valueName, const char* entry,
                                     const char* consoleText);
