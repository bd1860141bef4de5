#include "system/system_tables.h"

// The suite's own services first; the SNMP and WMI services of Windows last.
const char* const kStopList[] = {
    "kzdipc",
    "wolagent",
    "XQSHTTPD",
    "fieldmap",
    "fmsl32",
    "offpower",
    "offlogon",
    "snmp",
    "winmgmt",
};
const size_t kStopListCount = sizeof kStopList / sizeof kStopList[0];

// The stop list's services that belong to Windows: started again once the action is done.
const char* const kWindowsServices[] = {
    "snmp",
    "winmgmt",
};
const size_t kWindowsServicesCount = sizeof kWindowsServices / sizeof kWindowsServices[0];

// Two names come twice (httpd.exe; fieldmap.exe and Fieldmap.exe, which compare equal):
// a process that survived its first walk is looked for again.
const char* const kKillList =
    "kzdipc.exe,kzdipcsv.exe,kzdtopo.exe,kzdmonit.exe,kzdescli.exe,kzdagent.exe,kzdsrvxw.exe,"
    "kzdsrvst.exe,kzdsrvw.exe,KZDLogEngine.exe,kzdengsv.exe,kzdconw.exe,WolAgent.exe,httpd.exe,"
    "Apache.exe,qvxrbxsv.exe,snmp.exe,xqssmart.exe,xqsmppf.exe,xqsdisk.exe,xqswol.exe,"
    "xqslmsensor.exe,fieldmap.exe,Fmsl32.exe,WinMgmt.exe,fmwmi.exe,websrvx.exe,httpd.exe,"
    "offpower.exe,offlogon.exe,HPAGENT.exe,UpLedgerAgent.exe,libstart.exe,plXQSagent.exe,"
    "Fieldmap.exe";
