// Registry backups as .reg files in the version 5 format that regedit imports:
// UTF-16LE with its byte-order mark, every name read from the registry written as
// Windows stores it, character for character.
#pragma once

#include <string>
#include <vector>

#include "platform/names.h"
#include "platform/win32.h"

// The first line of every .reg file, and the empty line after it.
extern const char* const kRegHeader;

// "HKLM\..." and "HKCR\..." with the root spelled out, as regedit names it.
NameText FullRootName(const NameText& keyPath);
// A name or text between quotes, its backslashes and quotes escaped.
NameText Quoted(const NameText& text);
// The value's data read with the wide call: strings as the registry keeps them, in
// UTF-16, whatever their length or ending. The registry's code.
LONG ReadWideValue(HKEY key, const WCHAR* name, DWORD* type, std::vector<BYTE>* data);
// One value's line (or lines, for hex data) as regedit writes it.
void AppendValue(NameText* out, const NameText& name, DWORD type, const std::vector<BYTE>& data);
// A name a .reg line can carry: one without CR or LF.
bool IsRegSafeName(const NameText& name);
// The key and everything below it, every name as Windows stores it. ERROR_INVALID_NAME,
// with *unsafe naming it, for a name a .reg line cannot carry; ERROR_READ_FAULT when a
// part could not be read.
DWORD ExportTree(HKEY parent, const NameText& name, const NameText& fullPath, NameText* out, NameText* unsafe);
// The text as the bytes of the file.
std::string RegFileBytes(const NameText& text);
