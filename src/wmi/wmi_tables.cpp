/*
 * Defines the constant strings and tables that wmi_tables.h declares: the three WMI namespaces the
 * cleanup works in, the words and property and qualifier names its matching rules test, the system
 * classes whose instances it sweeps, and where the WMI service keeps its autorecover list along
 * with the suite's MOF file names.
 */
#include "wmi/wmi_tables.h"

const char* const kSuiteNamespace = "root\\QVXHW";
const char* const kMapperNamespace = "root\\fmnodes\\fmmapped";
const char* const kCimv2Namespace = "root\\cimv2";

const char* const kSuiteWord = "QVXHW";
const char* const kProviderWord = "hwprov";
const char* const kClassNameProperty = "__CLASS";
const char* const kProviderQualifier = "provider";
const char* const kMapperClass = "FmComponentView";

const char* const kBindingClass = "__FilterToConsumerBinding";
const char* const kBindingProperty = "Consumer";
// Swept in this order, each first for the suite word, then for the provider word.
const char* const kRegistrationClasses[] = {
    "__InstanceProviderRegistration",
    "__EventConsumerProviderRegistration",
    "__EventProviderRegistration",
    "__MethodProviderRegistration",
    "__ObjectProviderRegistration",
    "__PropertyProviderRegistration",
};
// The count is taken from the array itself, so a class added to the list above is swept with no
// other change.
const size_t kRegistrationClassCount = sizeof kRegistrationClasses / sizeof kRegistrationClasses[0];
const char* const kRegistrationProperty = "Provider";
const char* const kProviderClass = "__Win32Provider";
const char* const kEventFilterClass = "__EventFilter";
const char* const kNameProperty = "Name";

// Relative to HKEY_LOCAL_MACHINE; the autorecover tests arrange the list as a multi-string value
// under HKLM plus this path.
const char* const kCimomKeyPath = "SOFTWARE\\Microsoft\\WBEM\\CIMOM";
const char* const kAutorecoverValue = "Autorecover MOFs";
const char* const kSuiteMofFiles[] = {"hwbios.mof", "xqsevent.mof"};
const size_t kSuiteMofFileCount = sizeof kSuiteMofFiles / sizeof kSuiteMofFiles[0];
