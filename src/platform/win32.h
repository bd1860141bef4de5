// The one include for the system's declarations. On Windows they are the
// platform's own headers; on Linux they come from the simulated machine.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlwapi.h>
#include <setupapi.h>
#include <cfgmgr32.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>
#include <winternl.h>
#include <stdio.h>
#include <string.h>
// The names of Windows 2000's PSAPI.DLL, not the K32 aliases of later kernels.
#define PSAPI_VERSION 1
#include <psapi.h>
#include <tlhelp32.h>
#include <vdmdbg.h>
// Documented with the driver kit only (ZwDeleteKey): deletes the key the handle names,
// a link as itself when the handle was opened with REG_OPTION_OPEN_LINK. Taken from
// ntdll at run time; declared here so that its pointer type is the declaration's.
extern "C" NTSTATUS NTAPI NtDeleteKey(HANDLE KeyHandle);
#else
#include "winsim/win32_api.h"
#include "winsim/crt.h"
#endif
