// Names as Windows stores them: registry names, process image names and WMI
// names are UTF-16. A name read from the machine stays in UTF-16 from the read to
// the match, the deletion, the backup and the restore; the code page's spelling of
// it may name another key or value, or nothing, and is used for display only.
#pragma once

#include <string>

#include "platform/win32.h"

typedef std::basic_string<WCHAR> NameText;

// A fixed name of the program's tables (ASCII) or a path it built, through the code page.
NameText WidenName(const char* ansi);
// The name a W listing gave an entry, ending at its NUL or at the end of the field.
NameText ListedName(const WIN32_FIND_DATAW& entry);
// The name as the console and the log show it: the code page's own characters, and
// '?' for each it has none for (never a look-alike of its best fit).
std::string ShownName(const WCHAR* name);
std::string ShownName(const NameText& name);
// The name's spelling in the code page when it names the same thing there exactly:
// every character the code page's own, none through a look-alike.
bool ExactAnsi(const NameText& name, std::string* ansi);
// The name in UTF-8, character for character, for the run report.
std::string Utf8Name(const NameText& name);
// Whether name is, character for character, the table's ASCII name: letter case
// ignored for ASCII letters alone when anyCase, never through a look-alike.
bool NameIs(const WCHAR* name, const char* tableName, bool anyCase);
// Where the table's ASCII text first lies in text, compared exactly; npos when nowhere.
size_t FindText(const NameText& text, const char* tableText);
