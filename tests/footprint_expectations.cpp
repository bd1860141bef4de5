/*
 * Holds the set of registry keys from the footprint fixture that a cleanup run must leave in
 * place; the footprint test treats every other fixture key as one that must be gone. The set is
 * built on the first call and then handed out by const reference, so all callers share one copy
 * and cannot alter it.
 */
#include "footprint_expectations.h"

#include "winsim/machine.h"
#include "test_support.h"

const std::set<std::string>& FootprintSurvivingKeys()
{
    // A function-local static is initialized once, on the first call, and C++11 makes that
    // initialization thread-safe. Some entries, such as SNMP ExtensionAgents, SharedDlls, the two
    // Class keys, winmgmt, Run and Environment, survive only as keys; the test checks their values
    // separately.
    static const std::set<std::string> survivors = {
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
        Hklm("SOFTWARE\\Qarvex\\XQS Tools"),
        Hklm("SOFTWARE\\Qarvex\\XQ"),
        Hklm("SOFTWARE\\Brenmoor\\Deskreach"),
        Hklm("SYSTEM\\CurrentControlSet\\Services\\KbdHook55"),
        Hklm("SYSTEM\\CurrentControlSet\\Services\\MouHoo"),
        Hklm("SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\XQ Services Monitor"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pelliton Tools"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DSKRCTL.EXE.bak"),
        Hklm("SOFTWARE\\Classes\\XQSConsole"),
        Hklm("SOFTWARE\\Classes\\XQSConsole.Main.2"),
        Hklm("SOFTWARE\\Classes\\CLSID\\{6E1B3F52-0D4A-4C77-9E21-5B8A3C2D1E90}"),
        Hklm("SYSTEM\\CurrentControlSet\\Enum\\Vacant2"),
        Hklm("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName\\KZDMachineID2"),
        Hklm("SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls"),
        Hklm("SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96F-E325-11CE-BFC1-08002BE10318}"),
        Hklm("SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96B-E325-11CE-BFC1-08002BE10318}"),
        Hklm("SYSTEM\\CurrentControlSet\\Services\\winmgmt"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"),
        Hklm("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5F0E9D8C-7B6A-4C5D-8E4F-3A2B1C0D9E8F}"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{8D1E2C44-0000-4000-8000-000000000001} /i x"),
        Hklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{C3D4E5F6-A7B8-4C9D-8E0F-1A2B3C4D5E6F}"),
    };
    return survivors;
}
