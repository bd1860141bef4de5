// standin.exe: takes Pellsweep's place in the tests of README's fleet examples.
//
// Each call appends its own file name and its arguments as one line to C:\standin\calls.txt. With -n it
// prints C:\standin\plan.txt (the plan a preview would print) and ends with 0;
// otherwise it writes one line into the files named after -l and -j, as a run
// would, and ends with the number in C:\standin\status.txt (0 when there is none).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char kCalls[] = "C:\\standin\\calls.txt";
static const char kPlan[] = "C:\\standin\\plan.txt";
static const char kStatus[] = "C:\\standin\\status.txt";

static void Touch(const char* path, const char* line)
{
    FILE* file = fopen(path, "a");
    if (file) {
        fprintf(file, "%s\n", line);
        fclose(file);
    }
}

int main(int argc, char** argv)
{
    // The name it was started under tells which build the script picked.
    char self[MAX_PATH] = "";
    GetModuleFileNameA(NULL, self, sizeof self);
    const char* name = strrchr(self, '\\') ? strrchr(self, '\\') + 1 : self;
    FILE* calls = fopen(kCalls, "a");
    if (calls) {
        fprintf(calls, "%s", name);
        for (int i = 1; i < argc; i++)
            fprintf(calls, " %s", argv[i]);
        fprintf(calls, "\n");
        fclose(calls);
    }
    bool preview = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-n") == 0)
            preview = true;
    }
    if (preview) {
        FILE* plan = fopen(kPlan, "r");
        char line[512];
        while (plan && fgets(line, sizeof line, plan))
            fputs(line, stdout);
        if (plan)
            fclose(plan);
        return 0;
    }
    for (int i = 1; i + 1 < argc; i++) {
        if (strcmp(argv[i], "-l") == 0)
            Touch(argv[i + 1], "2026/1/1 0:0:0  - Logging enabled");
        if (strcmp(argv[i], "-j") == 0)
            Touch(argv[i + 1], "{\"record\":\"summary\"}");
    }
    int status = 0;
    FILE* file = fopen(kStatus, "r");
    if (file) {
        if (fscanf(file, "%d", &status) != 1)
            status = 0;
        fclose(file);
    }
    return status;
}
