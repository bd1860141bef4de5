// The namespaces a new machine starts with, and the system classes each namespace
// is given.
#include <string>

#include "winsim/machine.h"

namespace winsim {

namespace {

// One row of the class table below: a class name, its superclass name (empty for the root class)
// and up to four property names.
struct SystemClass {
    const char* name;
    const char* superclass;
    // Rows that list fewer than four names leave the remaining slots null, and AddNamespace skips
    // those null slots.
    const char* properties[4];
};

// The system classes every namespace has, as far as the cleanup meets them.
constexpr SystemClass kSystemClasses[] = {
    {"__SystemClass", "", {}},
    {"__NAMESPACE", "__SystemClass", {"Name"}},
    {"__Provider", "__SystemClass", {"Name"}},
    {"__Win32Provider", "__Provider", {"CLSID", "HostingModel"}},
    {"__ProviderRegistration", "__SystemClass", {"provider"}},
    {"__ObjectProviderRegistration", "__ProviderRegistration", {"SupportsGet", "SupportsPut"}},
    {"__InstanceProviderRegistration", "__ObjectProviderRegistration", {}},
    {"__PropertyProviderRegistration", "__ProviderRegistration", {"SupportsGet"}},
    {"__MethodProviderRegistration", "__ProviderRegistration", {}},
    {"__EventProviderRegistration", "__ProviderRegistration", {"EventQueryList"}},
    {"__EventConsumerProviderRegistration", "__ProviderRegistration", {"ConsumerClassNames"}},
    {"__IndicationRelated", "__SystemClass", {}},
    {"__EventFilter", "__IndicationRelated", {"Name", "Query", "QueryLanguage"}},
    {"__EventConsumer", "__IndicationRelated", {"MachineName"}},
    {"__FilterToConsumerBinding", "__IndicationRelated", {"Consumer", "Filter"}},
};

}  // namespace

ComState::ComState()
{
    // Seeds the four starting namespaces, and each one receives its own copy of every class in the
    // table.
    for (const char* ns : {"root", "root\\cimv2", "root\\default", "root\\subscription"})
        AddNamespace(ns);
}

WmiNamespaceState& ComState::AddNamespace(const std::string& path)
{
    // Adding a path that already exists returns the existing namespace untouched, so its classes
    // are never added a second time.
    auto found = namespaces.find(path);
    if (found != namespaces.end())
        return found->second;
    WmiNamespaceState& space = namespaces[path];
    for (const SystemClass& system : kSystemClasses) {
        WmiClass entry;
        entry.name = system.name;
        entry.superclass = system.superclass;
        // Every property starts with a default WmiValue.
        for (const char* property : system.properties) {
            if (property)
                entry.properties[property] = WmiValue();
        }
        // Classes are appended in table order, and each superclass appears in the table before its
        // subclasses.
        space.classes.push_back(entry);
    }
    return space;
}

}  // namespace winsim
