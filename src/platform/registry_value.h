// Reading a value's data. Registry data need not end in a NUL, nor stop at the
// first one: text read from a value ends at its first NUL, or at the end of the
// data when it has none.
#pragma once

#include <string>
#include <vector>

#include "platform/names.h"
#include "platform/win32.h"

// The value's data into data, with one zero byte after it so that text read from
// it always ends inside the buffer; size is the data's own length. The registry's code.
LONG ReadValueData(HKEY key, const char* name, std::vector<BYTE>& data, DWORD& size);
// The value's text, of whatever type the value is; the registry's code.
LONG ReadValueString(HKEY key, const char* name, std::string& text);
// The value's text, of whatever type the value is, into a buffer of size bytes; false
// (and empty text) when the key is null, the value cannot be read, or it does not fit
// with its NUL.
bool ReadValueText(HKEY key, const char* name, char* buffer, DWORD size);

// The value's text as Windows stores it (RegQueryValueExW), of whatever type, up to its
// first NUL; false (and empty text) when the key is null or the value cannot be read.
bool ReadValueWide(HKEY key, const char* name, NameText* text);

// The value at index of an open key: its name as Windows stores it, its type (type may
// be null) and its data, exactly as long as it is. The first call sizes the data, the
// second reads it; data that grew in between is sized again. ERROR_MORE_DATA when the
// name does not fit nameSize characters with its NUL, ERROR_NO_MORE_ITEMS past the
// last value; otherwise the registry's code.
LONG ReadValueAt(HKEY key, DWORD index, DWORD nameSize, NameText* name, DWORD* type, std::vector<BYTE>* data);

// Whether a key opened as itself (REG_OPTION_OPEN_LINK) is a link: its SymbolicLinkValue,
// of type REG_LINK, names where it leads (an NT path, "\REGISTRY\MACHINE\..."), which
// *target receives.
bool ReadLinkTarget(HKEY key, NameText* target);
// The registry's code for the NTSTATUS a key's deletion by handle (NtDeleteKey) ends with.
LONG KeyDeletionCode(NTSTATUS status);
