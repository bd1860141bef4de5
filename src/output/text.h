// Bounded formatting of messages and paths.
#pragma once

#include <cstddef>

#include "platform/text_sizes.h"

// printf-style formatting into a fixed buffer; false when the text did not fit.
bool FormatText(char* buffer, size_t size, const char* format, ...) __attribute__((format(__printf__, 3, 4)));

// Forms a path into a kPathSize buffer. A path that would not fit is never cut
// short and used: it is refused with a debug line naming it, and false returned.
bool FormatPath(char* path, const char* format, ...) __attribute__((format(__printf__, 2, 3)));

// What an action prints on the console; nothing while a preview runs, whose plan takes its place.
int ConsolePrintf(const char* format, ...) __attribute__((format(__printf__, 1, 2)));
