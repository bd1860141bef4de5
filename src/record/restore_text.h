// The text of the undo bundle's restore: restore.cmd, the steps it calls, the
// records of journal.txt, and the lines it hands to mofcomp.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/names.h"
#include "platform/win32.h"

// ANSI bytes as UTF-16LE bytes, every byte converted, NULs included.
std::string Utf16Bytes(const char* bytes, size_t size);
// UTF-16 text as the bytes of a file, after its byte-order mark, and back: the
// bytes from start, a last odd byte left out.
std::string Utf16FileBytes(const NameText& text);
NameText Utf16FileText(const std::string& bytes, size_t start);
// A path between quotes for cmd, its percent signs doubled.
std::string Batch(const std::string& path);

// journal.txt is UTF-16LE with its byte-order mark, a record a line: the record's
// kind and fields joined by bars, ending in "|.", so that a line cut short (by a
// power loss) lacks its end and is passed over:
//   d|<directory>|.                         a directory about to be removed
//   f|<bundle file>|<path>|.                a file about to be moved into the bundle
//   c|<bundle file>|<path>|<attributes>|.   a file copied into the bundle before its deletion
//   a|<attributes>|<path>|.                 a file's or directory's attributes about to be set
//   s|<path>|.                              a file about to be scheduled for deletion at the restart
//   r|<bundle .reg>|.                       registry keys or values about to be deleted
//   w|<bundle .reg>|<bundle .reg>|.         a value about to be written: as it was, and as the run writes it
//   l|<key>|<target>|.                      a registry link about to be deleted ("HKLM\..."), and where it leads
// Paths are full and exact; bundle files are relative to the bundle. Attributes are 8 hex digits.
enum JournalKind : char {
    kRemovedDirectory = 'd',
    kMovedFile = 'f',
    kCopiedFile = 'c',
    kAttributes = 'a',
    kScheduledFile = 's',
    kDeletedRegistry = 'r',
    kWrittenValue = 'w',
    kRegistryLink = 'l',
};
// The journal's first bytes.
std::string JournalStart();
// One record's line, as the bytes of the file.
std::string JournalRecord(JournalKind kind, const std::vector<NameText>& fields);
// Whether a field can go into a record: no bar, no line break, no other control character.
bool FitsJournal(const NameText& field);
// The records of the journal's whole lines, kind first, in the order written; a line
// cut short, of an unknown kind or with the wrong count of fields is passed over.
std::vector<std::vector<NameText>> ReadJournal(const std::string& bytes);
// The attributes a record keeps and the restore sets again: those a deletion clears.
const DWORD kRestorableAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// Attributes as a record holds them, and back; false for a field that is none.
NameText AttributesField(DWORD attributes);
bool ReadAttributesField(const NameText& field, DWORD* attributes);

// The copy of the program that the bundle carries, which restore.cmd runs.
const char* RestoreProgramName();
// restore.cmd.
std::string RestoreScript();
