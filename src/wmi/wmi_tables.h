// What the WMI cleanup removes, and where: the namespaces, the words its
// rules look for, and the classes whose instances it sweeps.
#pragma once

#include <cstddef>

extern const char* const kSuiteNamespace;   // the suite's own namespace
extern const char* const kMapperNamespace;  // the namespace of the suite's CIM-to-DMI mapper
extern const char* const kCimv2Namespace;

extern const char* const kSuiteWord;     // the suite's class and provider names begin with it
extern const char* const kProviderWord;  // one of the suite's providers
extern const char* const kClassNameProperty;
extern const char* const kProviderQualifier;
extern const char* const kMapperClass;  // the one class removed by name, in the mapper's namespace

extern const char* const kBindingClass;
extern const char* const kBindingProperty;
extern const char* const kRegistrationClasses[];
extern const size_t kRegistrationClassCount;
extern const char* const kRegistrationProperty;
extern const char* const kProviderClass;
extern const char* const kEventFilterClass;
extern const char* const kNameProperty;

// The WMI service's list of MOF files to compile again when it rebuilds its repository.
extern const char* const kCimomKeyPath;
extern const char* const kAutorecoverValue;
// The suite's MOF files, wherever they were compiled from.
extern const char* const kSuiteMofFiles[];
extern const size_t kSuiteMofFileCount;
