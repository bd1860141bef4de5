#pragma once

#include "platform/win32.h"

// Switches one privilege of a token (opened with TOKEN_ADJUST_PRIVILEGES and
// TOKEN_QUERY) on or off, keeping its other attribute bits; 1 when it is now
// in the requested state.
int SetPrivilege(HANDLE token, const char* privilegeName, BOOL enable);
