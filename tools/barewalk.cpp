// barewalk.exe <directory>
//
// Benchmark helper (bench/tree_removal.sh): the least a depth-first removal can
// do. It lists, deletes and removes, and nothing else: no attribute change, no
// output, no check of names. The time Pellsweep takes for the same tree is
// measured against it.
#include <windows.h>

#include <stdio.h>
#include <string.h>

static void RemoveTree(const char* directory)
{
    char pattern[MAX_PATH];
    snprintf(pattern, sizeof pattern, "%s\\*", directory);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (strcmp(entry.cFileName, ".") == 0 || strcmp(entry.cFileName, "..") == 0)
            continue;
        char path[MAX_PATH];
        snprintf(path, sizeof path, "%s\\%s", directory, entry.cFileName);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveTree(path);
            RemoveDirectoryA(path);
        } else {
            DeleteFileA(path);
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    RemoveTree(argv[1]);
    return RemoveDirectoryA(argv[1]) ? 0 : 1;
}
