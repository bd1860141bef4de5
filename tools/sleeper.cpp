// sleeper.exe <ready-file> <release-file> [<seconds>]
//
// Test helper: a process that only waits, copied under the names of the kill
// list (and of look-alikes) so that the Wine tests can see which ones the
// program terminates. Creates <ready-file> once it runs, then ends with exit
// code 0 once <release-file> exists, or after <seconds> (120 by default) so
// that nothing outlives a broken test. Copied as guard-holder.exe, it also holds
// Pellsweep's run guard (the named mutex Global\PellsweepRun) open while it
// waits: a run in progress, for the test of a second run.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: sleeper <ready-file> <release-file> [<seconds>]\n");
        return 2;
    }
    DWORD limit = (argc == 4 ? strtoul(argv[3], NULL, 10) : 120) * 1000;
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof self);
    const char* base = strrchr(self, '\\');
    HANDLE guard = NULL;
    if (_stricmp(base ? base + 1 : self, "guard-holder.exe") == 0)
        guard = CreateMutexA(NULL, FALSE, "Global\\PellsweepRun");
    HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "sleeper: cannot create %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    CloseHandle(ready);
    DWORD start = GetTickCount();
    while (GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < limit)
        Sleep(50);
    if (guard)
        CloseHandle(guard);
    return 0;
}
