// The C runtime calls through which the program reaches the console and its log
// file. On Windows they are the runtime's own; here they land on the simulated
// machine: console text is captured and files live in its file system. Writes wait in
// a stream buffer as the runtime's do: a drive that fills up shows in fwrite's count
// once the buffer is full, else in fflush or fclose returning EOF, and in ferror.
// Standard headers are read first so that their declarations stay untouched.
#pragma once

#include <cstdio>
#include <stdio.h>
#include <string.h>
#include <strings.h>

int WsPrintf(const char* format, ...) __attribute__((format(__printf__, 1, 2)));
FILE* WsFopen(const char* path, const char* mode);
int WsFclose(FILE* file);
int WsFflush(FILE* file);
size_t WsFwrite(const void* data, size_t size, size_t count, FILE* file);
int WsFerror(FILE* file);

#define printf WsPrintf
#define fopen WsFopen
#define fclose WsFclose
#define fflush WsFflush
#define fwrite WsFwrite
#define ferror WsFerror
// The runtime's case-insensitive comparison, under its Windows name.
#define _stricmp strcasecmp
