// Conformance probe: the calls winsim stands in for (registry and its links, files,
// registry security and privileges, services, processes, the setup API, COM and WMI), each
// made with a poisoned last error and poisoned out-parameters, one line per case
// (the format is described in probe.h; the cases live one file per domain).
// Built with MinGW and run under Wine, and built natively against winsim; the two
// outputs are compared line by line (tests/conformance/compare_probe.py) and
// every difference must be listed in divergences.txt.
//
// The probe builds its own state under HKLM\SOFTWARE\PellsweepProbe and C:\probe
// and removes both at the end; it starts itself once more ("child") to have a
// process to open, wait for and end. The services it reads are those every fresh
// Wine prefix has; natively main() gives the simulated machine the same.
#include "probe.h"
#ifndef _WIN32
#include "winsim/machine.h"
#endif

#include <stdio.h>
#include <string.h>

using namespace probe;

int main(int argc, char** argv)
{
    // Started again by the process cases: wait there to be ended.
    if (argc > 1 && strcmp(argv[1], "child") == 0) {
        Sleep(30000);
        return 0;
    }
#ifndef _WIN32
    // Natively the probe stands for its Windows build under 64-bit Wine, with what
    // a fresh prefix has that the cases use.
    winsim::Machine& machine = winsim::Current();
    machine.MakeWindows64();
    machine.services.Add(kIdleService, SERVICE_STOPPED);
    winsim::SimService& plugPlay = machine.services.Add(kRunningService);
    plugPlay.type = SERVICE_WIN32_SHARE_PROCESS;
    // The idle process, listed under id 0 and never opened.
    machine.processes.nextId = 0;
    machine.processes.AddProcess("[System Process]", winsim::SimProcess::Never);
    machine.processes.nextId = 0x100;
    // A version after XP, as Wine reports: the calls that changed with Vista behave so.
    machine.majorVersion = 10;
    machine.minorVersion = 0;
    // Z: is the host's root in every prefix; the cases only make it the current drive.
    machine.files.AddDirectory("Z:\\");
#endif
    RegistrySetup();
    OpenCases();
    QueryCases();
    WideQueryCases();
    EnumKeyCases();
    EnumValueCases();
    DeleteValueCases();
    DeleteKeyCases();
    MultiStringCases();
    NameCases();
    DeletedKeyCases();
    ViewCases();
    SharedViewCases();
    LinkCases();
    HandleRightsCases();
    PrivilegeCases();
    NamedSecurityCases();
    ServiceCases();
    ProcessCases();
    SetupCases();
    ComCases();

    FileSetup();
    FindCases();
    DeleteFileCases();
    RemoveDirectoryCases();
    SetAttributesCases();
    LengthCases();
    PendingCases();
    WideFileCases();
    CurrentDirectoryCases();
    ModuleNameCases();
    CreateWriteCases();
    CopyCases();

    // Clean up, and show that nothing is left.
    RegistryCleanup();
    FileCleanup();
    fprintf(stderr, "probe: %d cases\n", g_cases);
    return 0;
}
