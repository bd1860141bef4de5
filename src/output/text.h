// Bounded formatting of messages and paths.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text_sizes.h"

// printf-style formatting into a fixed buffer; false when the text did not fit, and the
// buffer then holds the text cut short, which must not be acted on.
[[nodiscard]] bool FormatText(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(__printf__, 3, 4)));

// A message line for the log or the console: one that does not fit is cut short and ends
// with "..." so that a reader sees it was cut.
void FormatLine(char* buffer, size_t size, const char* format, ...) __attribute__((format(__printf__, 3, 4)));

// A message line that names a path read from the machine, which may be far longer
// than a message buffer: formatted whole, never cut short.
std::string FormatPathLine(const char* format, ...) __attribute__((format(__printf__, 1, 2)));

// Forms a path into a kPathSize buffer. A path that would not fit is never cut
// short and used: it is refused with a debug line naming it, and false returned.
bool FormatPath(char* path, const char* format, ...) __attribute__((format(__printf__, 2, 3)));

// A progress or outcome line, written to the log and shown on its own console line.
void ReportLine(const char* text);

// What an action prints on the console; nothing while a preview runs, whose plan takes its place.
int ConsolePrintf(const char* format, ...) __attribute__((format(__printf__, 1, 2)));
