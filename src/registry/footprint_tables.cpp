/*
 * Lists what the registry cleanup deletes: key trees under HKEY_LOCAL_MACHINE and
 * HKEY_CLASSES_ROOT, SNMP extension-agent data to match, SharedDlls name fragments, and
 * device-enumeration keys the system protects. Each array has a count derived by sizeof, and
 * RemoveRegistryFootprint walks them in order, the two key lists and the SharedDlls list once per
 * registry view. The GUID macros are pasted into adjacent path literals at compile time, so
 * "CLSID\\" SNAPIN_CLSID becomes one string and a GUID changed here changes every row that uses
 * it.
 */
#include "registry/footprint_tables.h"

// The suite's COM registrations that appear in more than one place.
#define SNAPIN_CLSID "{B4325139-29E2-4A84-B745-A119B98BA574}"
#define CONSOLE_CLSID "{04C841C7-5F91-44A3-874C-BD3BB1B10DBE}"   // also the console's AppID
// Pasted under SOFTWARE\\Classes\\CLSID in kMachineKeys and under CLSID in kClassKeys, so both
// trees name the same GUID.
#define AGENT_CLSID "{F6AD5AB5-C1A5-413F-AECC-07CA9A916746}"
// Appears twice in kMachineKeys and once in kClassKeys; the second machine row finds its key
// already gone.
#define MAPPER_CLSID "{14449632-B3F5-4B08-A962-25289300C78F}"
// Like AGENT_CLSID, one row in each of the two key lists.
#define SERVICE_CLSID "{E8908AB2-0966-4C88-AD7F-2EE71CBF6F30}"

// Repetitions are deliberate: a repeated row finds its key gone.
constexpr const char* kMachineKeys[] = {
    "SOFTWARE\\Qarvex\\XQS",
    "SOFTWARE\\Brenmoor\\Pelliton",
    "SOFTWARE\\Brenmoor\\Deskreach Controller",
    "SOFTWARE\\Brenmoor\\Deskreach Target",
    "SYSTEM\\CurrentControlSet\\Services\\Offpower",
    "SOFTWARE\\Qarvex\\Headroom Planner",
    "SOFTWARE\\Qarvex\\Service Board Helper",
    "SOFTWARE\\Qarvex\\Cabinet Planner",
    "SOFTWARE\\Qarvex\\Arrayx Management",
    "SOFTWARE\\Qarvex\\Uptime Refresher",
    "SOFTWARE\\Qarvex\\Uptime Ledger",
    "SOFTWARE\\Qarvex\\Power Meter and Memory Guard Alerts",
    "SOFTWARE\\Qarvex\\Power Meter and Memory Guard Alerts SP",
    "SOFTWARE\\Qarvex\\Node Group Control",
    "SOFTWARE\\Qarvex\\Pelliton Hotpak",
    "SOFTWARE\\Qarvex\\pwrmeter",
    "SOFTWARE\\Qarvex\\Qarvex Desk Monitor",
    "SOFTWARE\\Qarvex\\NGCX",
    "SOFTWARE\\Qarvex\\Service Board Helper SP",
    "SOFTWARE\\Qarvex\\sbhcim",
    "SOFTWARE\\Qarvex\\Cabinet Planner SP",
    "SOFTWARE\\Qarvex\\arrxcim",
    "SOFTWARE\\Qarvex\\Arrayx Management SP",
    "SOFTWARE\\Qarvex\\sbhcim SP",
    "SYSTEM\\CurrentControlSet\\Services\\XQSHTTPD",
    "SYSTEM\\CurrentControlSet\\Services\\KZDSYSIN",
    "SYSTEM\\CurrentControlSet\\Services\\KZDSERVER",
    "SYSTEM\\CurrentControlSet\\Services\\KZDRCAGT",
    "SYSTEM\\CurrentControlSet\\Services\\KZDIPC",
    "SYSTEM\\CurrentControlSet\\Services\\KZDGrab",
    "SYSTEM\\CurrentControlSet\\Services\\LM78",
    "SYSTEM\\CurrentControlSet\\Services\\KbdHook",
    "SYSTEM\\CurrentControlSet\\Services\\KbdHook5",
    "SYSTEM\\CurrentControlSet\\Services\\MouHook",
    "SYSTEM\\CurrentControlSet\\Services\\MouHook5",
    "SYSTEM\\CurrentControlSet\\Services\\VacantMou",
    "SYSTEM\\CurrentControlSet\\Services\\VacantKey",
    "SYSTEM\\CurrentControlSet\\Services\\vacantbus",
    "SYSTEM\\CurrentControlSet\\Services\\OFFLOGON",
    "SYSTEM\\CurrentControlSet\\Services\\OFFPOWER",
    "SYSTEM\\CurrentControlSet\\Services\\fmsl32",
    "SYSTEM\\CurrentControlSet\\Services\\VGrab",
    "SYSTEM\\CurrentControlSet\\Services\\DRX7",
    "SYSTEM\\CurrentControlSet\\Services\\mourc2",
    "SYSTEM\\CurrentControlSet\\Services\\kbdrc2",
    "SYSTEM\\CurrentControlSet\\Services\\WEBSRVX",
    "SYSTEM\\CurrentControlSet\\Services\\Fieldmap",
    "SYSTEM\\CurrentControlSet\\Services\\RAWMEM",
    "SYSTEM\\CurrentControlSet\\Services\\KbdHook",
    "SYSTEM\\CurrentControlSet\\Services\\KbdHook5",
    "SYSTEM\\CurrentControlSet\\Services\\USBKbHk5",
    "SYSTEM\\CurrentControlSet\\Services\\MouHook",
    "SYSTEM\\CurrentControlSet\\Services\\MouHook5",
    "SYSTEM\\CurrentControlSet\\Services\\USBMoHk5",
    "SYSTEM\\CurrentControlSet\\Services\\PSUWATCH",
    "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\XQ Services",
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Pelliton Agent",
    "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\fmsl32Audit",
    "SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\fmsl32Service",
    // "Current Version" with a space: where older installers put their entries.
    "SOFTWARE\\Microsoft\\Windows\\Current Version\\Uninstall\\Pelliton",
    "SOFTWARE\\Microsoft\\Windows\\Current Version\\Uninstall\\XQSSPV1",
    "SOFTWARE\\Microsoft\\Windows\\Current Version\\Uninstall\\XQSV1",
    "SOFTWARE\\Microsoft\\MMC\\Snapins\\" SNAPIN_CLSID,
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Headroom Planner",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Node Group Control",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pelliton",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\arrxcim",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Arrayx Management",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Arrayx Management SP",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Deskreach Controller",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Deskreach Target",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uptime Refresher",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uptime Ledger",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\XQSSPV1",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\XQSV1",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Arrayx Management",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DSKRCTL.EXE",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DSKRTGT.EXE",
    "SOFTWARE\\Classes\\CLSID\\" AGENT_CLSID,
    "SOFTWARE\\Classes\\CLSID\\" MAPPER_CLSID,
    "SOFTWARE\\Classes\\CLSID\\" MAPPER_CLSID,
    "SOFTWARE\\Classes\\CLSID\\" SERVICE_CLSID,
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Fieldmap.exe",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Fmsl32.exe",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Fieldbridge(tm) To DMI Mapper",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Fieldlink(tm) Secure Service Provider",
    "SOFTWARE\\Lumen Fieldworks\\Fieldmap",
    "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName\\KZDMachineID",
};
// Derived by sizeof, so adding or removing a row needs no other edit; the repeated rows are
// counted too.
const size_t kMachineKeyCount = sizeof kMachineKeys / sizeof kMachineKeys[0];

// Rows without a backslash are deleted directly under HKEY_CLASSES_ROOT; the
// vertical bars are part of those key names.
constexpr const char* kClassKeys[] = {
    "AppID\\{7F6C4CC3-C952-4991-B9E5-34A1A5963CB0}",
    "AppID\\{F0AA630D-5F6D-49FE-8AD9-30501779E6A8}",
    "AppID\\{36CCF48F-1F49-493E-9170-73CC05168FB1}",
    "CLSID\\{884003E0-9352-4CD4-A699-176692E02F95}",
    "CLSID\\{884003E0-9352-4CD4-A699-176692E02F95}",
    "CLSID\\{884003E0-9352-4CD4-A699-176692E02F95}",
    "CLSID\\" SNAPIN_CLSID,
    "CLSID\\{C83CA0E3-EC88-45BD-9213-F9C9BE917A1B}",
    "CLSID\\{21D60340-AA24-42BD-BC2C-D25561E07C5F}",
    "CLSID\\{3337F270-7FC3-4420-80A5-C28200F2F2E2}",
    "CLSID\\{1399EE5A-9978-4029-9A27-0C8D61C3AC47}",
    "CLSID\\{E43F9AE4-51E0-4A9D-9EA8-DDFFA3F3BE9A}",
    "CLSID\\{B5723B81-82B1-4A9F-9915-928441B5DDCD}",
    "CLSID\\{0E4CC991-FA92-4183-B188-B3628AC688EB}",
    "CLSID\\{3CE11734-0AE8-4778-9849-462F729D3080}",
    "CLSID\\{3CE11734-0AE8-4778-9849-462F729D3080}",
    "CLSID\\{4214EADB-4F9E-40FA-A14F-0824BCCF6B0C}",
    "CLSID\\{A04F6230-8C8B-4B9C-A9F3-35E8987C32D0}",
    "CLSID\\{280A7072-E940-4D28-A22D-095F82D22B77}",
    "CLSID\\{9CE1861B-9AF6-4420-9D32-56ADEBB41F34}",
    "CLSID\\" CONSOLE_CLSID,
    "CLSID\\{EABE5BC8-6178-4182-A06D-16BDCEDE4AD9}",
    "CLSID\\{CFC462CE-2FD3-4AC3-A081-8BF4290FF39C}",
    "CLSID\\{010904DF-DED2-4FBF-874F-D21711F2381C}",
    "CLSID\\{17149CD2-EE80-466A-81AC-217C12351B97}",
    "CLSID\\{871E87CD-6F43-43DA-9797-68A265C1DA4F}",
    "CLSID\\" AGENT_CLSID,
    "CLSID\\{4B8AF807-0632-45AE-8E66-93D8DC12385B}",
    "CLSID\\" MAPPER_CLSID,
    "CLSID\\" SERVICE_CLSID,
    "QVXHW|XQSLMEvents|V1.0",
    "QVXHW|XQSLMSensor|V1.0",
    "QVXHW|XQSMnPEvents|V1.0",
    "QVXHWDiskEventProvider.Cmpnt1.0",
    "QVXHWDiskInstanceProvider.Cmpnt1.0",
    "QVXHWInstanceProvider.Cmpnt1.0",
    "QVXHWMethodProvider.Cmpnt1.0",
    "QVXHWProxyProvider.Cmpnt1",
    "QVXHWProxyProvider.Cmpnt1.1",
    "QVXHWSMARTEventProvider.Cmpnt1.0",
    "QVXHWSMARTInstProvider.Cmpnt1.0",
    "Sensor Event Provider1.0",
    "Sensor Instance Provider1.0",
    "Fault Event Provider1.0",
    "TypeLib\\{BC5A21B8-3763-4AA0-A318-8A4D43D87631}",
    "XQSConsole.Main",
    "XQSConsole.Main.1",
    "AppID\\" CONSOLE_CLSID,
};
// Counted the same way: 48 rows, among them three copies of one CLSID row, handed to
// DeleteRegKeyList once per view.
const size_t kClassKeyCount = sizeof kClassKeys / sizeof kClassKeys[0];

// Passed to EnumRegKeyValues without a view, unlike the SharedDlls key, so only the default view's
// values are examined.
const char* const kSnmpExtensionAgentsKey = "System\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents\\";
// Each row is one full enumeration pass of the ExtensionAgents values with
// DeleteValueIfDataEquals, so these 2 rows mean 2 passes.
constexpr const char* kSnmpAgentData[] = {
    "Software\\Brenmoor\\Pelliton\\CurrentVersion",
    "SOFTWARE\\Qarvex\\XQS\\SNMP\\CurrentVersion",
};
const size_t kSnmpAgentDataCount = sizeof kSnmpAgentData / sizeof kSnmpAgentData[0];

// Matched case-sensitively anywhere in the path, so both spellings of the
// runtime libraries are listed.
const char* const kSharedDllsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls\\";
constexpr const char* kSharedDllNames[] = {
    "Kzdproc.dll",  "mfc40.dll",    "msvcp60.dll",  "msvcrt.dll",   "shfolder.dll", "FmCat.dll",   "Fmdetl.dll",
    "Fmapi32.dll",  "Fmgrp16.dll",  "Fmgrp32.dll",  "Fmevent.dll",  "fmremov.dll",  "Fmcore.dll",  "Fmcdce.dll",
    "fmwrap.dll",   "Fm2api.dll",   "Fmutil.dll",   "Fmsl32.exe",   "FmsvcMon.dll", "FmsvcAud.dll", "Fmsvcdce.dll",
    "fmssp.dll",    "MSVCP60.DLL",  "MSVCRT.DLL",   "snmpapi.dll",
};
// 25 rows; RemoveRegistryFootprint makes one pass per row in each view, so 50 passes when both
// views apply.
const size_t kSharedDllNameCount = sizeof kSharedDllNames / sizeof kSharedDllNames[0];

// Each parent row comes after the rows for its subkeys: the two instance keys, then VacantKey and
// VacantMou, then Vacant itself, all deleted by DeleteRegKeyAsOwner in this order.
constexpr ProtectedKey kProtectedKeys[] = {
    {"SYSTEM\\CurrentControlSet\\Enum\\Vacant\\VacantKey\\", "1&2f7b31d4&0&01"},
    {"SYSTEM\\CurrentControlSet\\Enum\\Vacant\\VacantMou\\", "1&2f7b31d4&0&02"},
    {"SYSTEM\\CurrentControlSet\\Enum\\Vacant\\", "VacantKey"},
    {"SYSTEM\\CurrentControlSet\\Enum\\Vacant\\", "VacantMou"},
    {"SYSTEM\\CurrentControlSet\\Enum\\", "Vacant"},
};
// 5 rows, each deleted without a view argument.
const size_t kProtectedKeyCount = sizeof kProtectedKeys / sizeof kProtectedKeys[0];
