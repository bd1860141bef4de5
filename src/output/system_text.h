// The system's own text for an error code, for every message that quotes one.
#pragma once

#include "platform/win32.h"

// The system's text for a Win32 error code or HRESULT, as the system words it (it
// normally ends with a line break), into a kMessageSize buffer; empty when the
// system has none. Inserts such as %1 in the text are kept as they stand.
void GetErrorText(DWORD code, char* text);
