// The setup API's device information sets and the configuration manager, for the simulated machine.
// Written from the documented API, like win32_api.h, which includes it.
#pragma once

// An opaque handle; the simulated machine keeps each set under the handle's value as a
// pointer-width integer.
typedef void* HDEVINFO;
typedef UINT DI_FUNCTION;
// A device number; the simulated machine hands them out from 1 upwards.
typedef DWORD DEVINST;
typedef HANDLE HMACHINE;
typedef DWORD CONFIGRET;
typedef DWORD* PDWORD;
typedef BYTE* PBYTE;
typedef const char* PCSTR;
typedef char* PCHAR;

// Bits that combine: DIGCF_PRESENT asks for attached devices only, which a phantom is not.
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

// Registry properties of a device: its description, its hardware ids and the service that drives
// it.
#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_SERVICE 0x00000004

// A DIF_REMOVE call takes a scope: global removes the device from every hardware profile,
// config-specific from the one named by HwProfile.
#define DIF_REMOVE 0x00000005
#define DI_REMOVEDEVICE_GLOBAL 0x00000001
#define DI_REMOVEDEVICE_CONFIGSPECIFIC 0x00000002

// Device installation flags: the device's change is finished only by a restart.
#define DI_NEEDRESTART 0x00000080
// Left in a device's installation flags when its removal is completed only by a restart.
#define DI_NEEDREBOOT 0x00000100

#define SP_MAX_MACHINENAME_LENGTH (MAX_PATH + 3)
// The longest device instance id; buffers for CM_Get_Device_ID_ExA are sized from it, plus one for
// the terminator.
#define MAX_DEVICE_ID_LEN 200

#define ERROR_INVALID_DATA 13L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_INVALID_USER_BUFFER 1784L
// The setup API's own codes carry the customer bit and its facility.
#define ERROR_NO_SUCH_DEVINST 0xE000020BL
#define ERROR_DI_DO_DEFAULT 0xE000020EL
#define ERROR_IN_WOW64 0xE0000235L

// Configuration manager results, numbered apart from Win32 error codes: CR_BUFFER_SMALL is 0x1A.
#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_BUFFER_SMALL 0x0000001A

// The caller sets cbSize to the size of the structure. The pointer-wide Reserved member makes that
// 32 bytes on a 64-bit build and 28 on a 32-bit one.
typedef struct _SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_DEVINFO_LIST_DETAIL_DATA_A {
    DWORD cbSize;
    GUID ClassGuid;
    HANDLE RemoteMachineHandle;
    CHAR RemoteMachineName[SP_MAX_MACHINENAME_LENGTH];
} SP_DEVINFO_LIST_DETAIL_DATA_A, *PSP_DEVINFO_LIST_DETAIL_DATA_A;

typedef struct _SP_CLASSINSTALL_HEADER {
    DWORD cbSize;
    DI_FUNCTION InstallFunction;
} SP_CLASSINSTALL_HEADER, *PSP_CLASSINSTALL_HEADER;

// Filled in for DIF_REMOVE; the header's InstallFunction, the Scope and the HwProfile are what
// InstallParams records for the device.
typedef struct _SP_REMOVEDEVICE_PARAMS {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD Scope;
    DWORD HwProfile;
} SP_REMOVEDEVICE_PARAMS, *PSP_REMOVEDEVICE_PARAMS;

// UINT_PTR parameters, the width of a pointer.
typedef UINT(CALLBACK* PSP_FILE_CALLBACK_A)(LPVOID context, UINT notification, ULONG_PTR param1, ULONG_PTR param2);
typedef LPVOID HSPFILEQ;

// Flags is where DI_NEEDRESTART or DI_NEEDREBOOT appear after the class installer has run.
typedef struct _SP_DEVINSTALL_PARAMS_A {
    DWORD cbSize;
    DWORD Flags;
    DWORD FlagsEx;
    HWND hwndParent;
    PSP_FILE_CALLBACK_A InstallMsgHandler;
    LPVOID InstallMsgHandlerContext;
    HSPFILEQ FileQueue;
    ULONG_PTR ClassInstallReserved;
    DWORD Reserved;
    CHAR DriverPath[MAX_PATH];
} SP_DEVINSTALL_PARAMS_A, *PSP_DEVINSTALL_PARAMS_A;

// Builds a set of devices, filtered by class, enumerator and DIGCF_ flags; its members are fixed
// when the set is made.
HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
// Fills deviceInfoData for the member at memberIndex; an index past the last member fails, which
// ends an enumeration.
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData);
// With too small a buffer it fails and reports the size needed in requiredSize.
BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                              DWORD property, PDWORD propertyRegDataType, PBYTE propertyBuffer,
                                              DWORD propertyBufferSize, PDWORD requiredSize);
BOOL WINAPI SetupDiGetDeviceInfoListDetailA(HDEVINFO deviceInfoSet,
                                            PSP_DEVINFO_LIST_DETAIL_DATA_A deviceInfoSetDetailData);
BOOL WINAPI SetupDiSetClassInstallParamsA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                          PSP_CLASSINSTALL_HEADER classInstallParams,
                                          DWORD classInstallParamsSize);
// Runs the class installer for one device, using the parameters set by
// SetupDiSetClassInstallParamsA for it.
BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO deviceInfoSet,
                                      PSP_DEVINFO_DATA deviceInfoData);
BOOL WINAPI SetupDiGetDeviceInstallParamsA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                           PSP_DEVINSTALL_PARAMS_A deviceInstallParams);
// Frees the set; its handle must not be used afterwards.
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);
CONFIGRET WINAPI CM_Get_Device_ID_ExA(DEVINST devInst, PCHAR buffer, ULONG bufferLen, ULONG flags,
                                      HMACHINE machine);
