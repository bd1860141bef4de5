// What the simulated machine holds of COM and the WMI repository.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "winsim/win32_api.h"

namespace winsim {

// Windows compares names case-insensitively by upper-casing them (machine.h).
std::string Upper(const std::string& text);
struct WmiNameLess {
    bool operator()(const std::string& a, const std::string& b) const { return Upper(a) < Upper(b); }
};

// A property or qualifier value as WMI hands it out. A reference property is
// read as the text of the referenced object's path.
struct WmiValue {
    enum Kind { Null, Text, Reference, Integer, Boolean };
    Kind kind = Null;
    std::string text;
    int32_t number = 0;

    static WmiValue Of(const std::string& value) { return WmiValue{Text, value, 0}; }
    static WmiValue RefTo(const std::string& path) { return WmiValue{Reference, path, 0}; }
    static WmiValue Int(int32_t value) { return WmiValue{Integer, "", value}; }
};

struct WmiQualifier {
    WmiValue value;
    bool toSubclass = true;  // the default flavour: subclasses see it too
};

struct WmiClass {
    std::string name;
    std::string superclass;                                        // empty for a root class
    std::map<std::string, WmiQualifier, WmiNameLess> qualifiers;  // class qualifiers
    std::map<std::string, WmiValue, WmiNameLess> properties;      // declared here, with defaults
};

struct WmiInstance {
    std::string className;
    std::string relativePath;  // e.g. __EventFilter.Name="QVXHW Filter"
    std::map<std::string, WmiValue, WmiNameLess> properties;
};

struct WmiNamespaceState {
    std::vector<WmiClass> classes;       // enumerations list them in this order
    std::vector<WmiInstance> instances;  // and these in this order
    WmiClass* FindClass(const std::string& name);
    const WmiClass* FindClass(const std::string& name) const;
    // The class itself and its superclasses, nearest first.
    std::vector<const WmiClass*> Chain(const std::string& name) const;
    bool DerivesFrom(const std::string& name, const std::string& ancestor) const;
    // Removes the classes of these upper-cased names, the others keeping their order.
    void EraseClasses(const std::set<std::string>& upperNames);

private:
    // Upper-cased class name -> position of its first class in `classes`, so
    // that a lookup by name costs the same however many classes there are. It
    // is rebuilt whenever the list has grown, shrunk or moved since it was built
    // (AddClass, a test editing the list) but by EraseClasses, which keeps it
    // in step; a hit is checked against the class it points at.
    void IndexClasses() const;
    mutable std::unordered_map<std::string, size_t> classIndex_;
    mutable size_t indexedCount_ = 0;
    mutable const WmiClass* indexedData_ = nullptr;
    mutable bool duplicateNames_ = false;
};

struct ComState {
    // A new machine has root, root\cimv2 and root\subscription with the
    // system classes that the cleanup enumerates.
    ComState();

    std::string serverName = "PELLSRV";
    std::map<std::string, WmiNamespaceState, WmiNameLess> namespaces;

    // Arrange helpers for tests and scenarios.
    WmiNamespaceState& AddNamespace(const std::string& path);
    // Adds a class at the end of the namespace's enumeration order.
    WmiClass& AddClass(const std::string& ns, const std::string& name, const std::string& superclass = "");
    // The class is the part of the relative path before its first '.' or '='.
    WmiInstance& AddInstance(const std::string& ns, const std::string& relativePath);
    bool HasNamespace(const std::string& ns) const { return namespaces.count(ns) != 0; }
    bool HasClass(const std::string& ns, const std::string& name) const;
    bool HasInstance(const std::string& ns, const std::string& relativePath) const;
    // "class <ns> <name> : <superclass>" and "instance <ns> <path>" lines, in
    // namespace and enumeration order; system classes (named "__...") are left out.
    std::string Listing() const;

    // The COM library of the program's thread.
    int initializeCount = 0;  // successful CoInitializeEx calls not yet undone
    DWORD apartment = 0;
    bool securityInitialized = false;
    int unbalancedUninitialize = 0;  // CoUninitialize calls without a matching initialisation
    int objectsAliveAtUninitialize = 0;
    int liveObjects = 0;  // COM objects handed to the program and not yet released
    int liveStrings = 0;  // BSTRs allocated and not yet freed

    struct SecuritySettings {
        bool descriptor = false;
        LONG authServiceCount = 0;
        DWORD authnLevel = 0;
        DWORD impLevel = 0;
        DWORD capabilities = 0;
        bool authList = false;
    };
    std::vector<SecuritySettings> securityCalls;
    struct Blanket {
        DWORD authnSvc = 0;
        DWORD authzSvc = 0;
        bool principal = false;
        DWORD authnLevel = 0;
        DWORD impLevel = 0;
        bool authInfo = false;
        DWORD capabilities = 0;
    };
    std::vector<Blanket> blankets;
    // The WMI calls that reached the repository, one line each, e.g.
    // "ConnectServer root\cimv2", "CreateClassEnum root\cimv2 (null) 0x20",
    // "DeleteClass root\QVXHW QVXHW_Device".
    std::vector<std::string> calls;
};

class Machine;
// Arranges the WMI repository from the text of a scenario's wmi.txt:
//   namespace <path>
//   class <namespace> <name> [<superclass>]
//   instance <namespace> <relative path>
//   fault <call> <hex code> [<argument>]
// and, indented below a class or instance:
//   qualifier <name> <text>     (classes)
//   property <name> [<text>]    a string value, or a null one without text
//   reference <name> <path>     a reference property
bool ApplyWmiList(Machine& machine, const std::string& text, std::string* error);

// What mofcomp does with the MOF text GetObjectText writes: "#pragma namespace",
// class declarations (qualifiers, properties with defaults) and "instance of" blocks.
// A class declared again replaces the one there. This machine's classes mark no keys,
// so a compiled instance's relative path names all its properties in name order, and
// a string that names an object of the namespace ("Class.Key=...") is taken for a reference.
bool CompileMof(ComState& com, const std::string& text, std::string* error);

// SysAllocString without its faults, for the strings the simulated objects hand out.
BSTR AllocateBstr(const OLECHAR* text);

}  // namespace winsim
