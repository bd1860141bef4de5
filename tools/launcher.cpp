// launcher.exe <exit-code-file> <program> [<argument>...]
//
// Test helper: starts <program> with the arguments, waits for it to end and
// writes its exit code, as the 32-bit number Windows reports, to
// <exit-code-file>; then ends with that same code. A process that Wine ends
// from outside shows nothing useful to the Linux side; its parent sees the code.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: launcher <exit-code-file> <program> [<argument>...]\n");
        return 2;
    }
    char commandLine[4096] = "";
    for (int i = 2; i < argc; i++) {
        if (strlen(commandLine) + strlen(argv[i]) + 4 >= sizeof commandLine) {
            fprintf(stderr, "launcher: command line too long\n");
            return 2;
        }
        if (i > 2)
            strcat(commandLine, " ");
        strcat(commandLine, "\"");
        strcat(commandLine, argv[i]);
        strcat(commandLine, "\"");
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(argv[2], commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "launcher: cannot start %s (error %lu)\n", argv[2], GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    FILE* out = fopen(argv[1], "w");
    if (!out) {
        fprintf(stderr, "launcher: cannot write %s\n", argv[1]);
        return 2;
    }
    fprintf(out, "%lu\n", code);
    fclose(out);
    return static_cast<int>(code);
}
