// The system's own text for an error code, for every message that quotes one.
#pragma once

#include <string>

#include "platform/win32.h"

// The system's text for a Win32 error code or HRESULT, as the system words it (it
// normally ends with a line break), into a kMessageSize buffer; empty when the
// system has none. Inserts such as %1 in the text are kept as they stand.
void GetErrorText(DWORD code, char* text);
// The same text without its line break and trailing spaces, for a text within a line;
// empty when the system has none.
std::string ErrorTextInLine(DWORD code);
