// The WMI repository: namespaces, their classes and instances, looked up by name.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "winsim/machine.h"

namespace winsim {

// Builds the map from each class's upper-cased name to its position, and records the vector's size
// and buffer address so that later lookups can tell whether the index is stale.
void WmiNamespaceState::IndexClasses() const
{
    classIndex_.clear();
    duplicateNames_ = false;
    for (size_t i = 0; i < classes.size(); i++) {
        // emplace keeps the position already stored, so for names that differ only in case the
        // lowest position wins; the flag makes EraseClasses fall back to a full scan.
        if (!classIndex_.emplace(Upper(classes[i].name), i).second)
            duplicateNames_ = true;  // the first of equal names is the one found
    }
    indexedCount_ = classes.size();
    indexedData_ = classes.data();
}

// Looks a class up by name, ignoring case. The first attempt uses the index unless the vector's
// size or buffer has changed; the second attempt always rebuilds it. A push_back changes the size,
// and a rename in place is caught by the name check below.
WmiClass* WmiNamespaceState::FindClass(const std::string& name)
{
    const std::string upper = Upper(name);
    for (int attempt = 0; attempt < 2; attempt++) {
        if (attempt == 1 || indexedCount_ != classes.size() || indexedData_ != classes.data())
            IndexClasses();
        auto found = classIndex_.find(upper);
        // A name missing from the index returns at once, without a rebuild.
        if (found == classIndex_.end())
            return nullptr;
        if (found->second < classes.size() && Upper(classes[found->second].name) == upper)
            return &classes[found->second];
        // A class renamed in place: the index is out of step, build it again.
    }
    return nullptr;
}

// Shares the non-const lookup; IndexClasses is callable from const code, so only the index members
// change.
const WmiClass* WmiNamespaceState::FindClass(const std::string& name) const
{
    return const_cast<WmiNamespaceState*>(this)->FindClass(name);
}

// Takes upper-cased names; a name with no class is ignored.
void WmiNamespaceState::EraseClasses(const std::set<std::string>& upperNames)
{
    if (indexedCount_ != classes.size() || indexedData_ != classes.data())
        IndexClasses();
    if (duplicateNames_) {
        // Two classes of one name (only a repository built by hand has them): all go.
        classes.erase(std::remove_if(classes.begin(), classes.end(),
                                     [&](const WmiClass& entry) { return upperNames.count(Upper(entry.name)) != 0; }),
                      classes.end());
        IndexClasses();
        return;
    }
    // The positions to go come from the index, not from a pass over every name.
    std::vector<size_t> gone;
    for (const std::string& upper : upperNames) {
        auto found = classIndex_.find(upper);
        if (found != classIndex_.end()) {
            gone.push_back(found->second);
            classIndex_.erase(found);
        }
    }
    if (gone.empty())
        return;
    std::sort(gone.begin(), gone.end());
    // Compacts from the first erased position onward. Example: classes a,b,c,d,e with gone {1,3}:
    // kept starts at 1, c moves to 1, e moves to 2, and the vector is resized to 3.
    size_t kept = gone.front();
    for (size_t from = gone.front(), skip = 0; from < classes.size(); from++) {
        if (skip < gone.size() && gone[skip] == from) {
            skip++;
            continue;
        }
        classes[kept++] = std::move(classes[from]);
    }
    classes.resize(kept);
    // Each position left moves down by the number of classes erased before it.
    for (auto& entry : classIndex_)
        entry.second -= static_cast<size_t>(std::lower_bound(gone.begin(), gone.end(), entry.second) - gone.begin());
    // Recorded so that the next lookup trusts the adjusted index instead of rebuilding it.
    indexedCount_ = classes.size();
    indexedData_ = classes.data();
}

// Returns the class followed by its superclasses, nearest first. The walk stops at an empty or
// unknown superclass, or after 64 entries, which ends a cycle.
std::vector<const WmiClass*> WmiNamespaceState::Chain(const std::string& name) const
{
    std::vector<const WmiClass*> chain;
    for (const WmiClass* entry = FindClass(name); entry && chain.size() < 64;
         entry = entry->superclass.empty() ? nullptr : FindClass(entry->superclass))
        chain.push_back(entry);
    return chain;
}

bool WmiNamespaceState::DerivesFrom(const std::string& name, const std::string& ancestor) const
{
    std::vector<const WmiClass*> chain = Chain(name);
    // Starts at 1, so a class does not derive from itself; an unknown name gives an empty chain
    // and false.
    for (size_t i = 1; i < chain.size(); i++) {
        if (Upper(chain[i]->name) == Upper(ancestor))
            return true;
    }
    return false;
}

// Creates the namespace if needed and does not check for an existing name. The returned reference
// holds only until the class vector next grows or is erased from.
WmiClass& ComState::AddClass(const std::string& ns, const std::string& name, const std::string& superclass)
{
    WmiNamespaceState& space = AddNamespace(ns);
    WmiClass entry;
    entry.name = name;
    entry.superclass = superclass;
    space.classes.push_back(entry);
    return space.classes.back();
}

WmiInstance& ComState::AddInstance(const std::string& ns, const std::string& relativePath)
{
    WmiNamespaceState& space = AddNamespace(ns);
    WmiInstance entry;
    // The class is the text before the first '.' or '='; for example, "Foo.Name=1" gives "Foo",
    // and a path with neither character is all class name.
    entry.className = relativePath.substr(0, relativePath.find_first_of(".="));
    entry.relativePath = relativePath;
    space.instances.push_back(entry);
    return space.instances.back();
}

bool ComState::HasClass(const std::string& ns, const std::string& name) const
{
    auto space = namespaces.find(ns);
    // The namespace name must match exactly, as a map key; the class name is matched without
    // regard to case.
    return space != namespaces.end() && space->second.FindClass(name) != nullptr;
}

bool ComState::HasInstance(const std::string& ns, const std::string& relativePath) const
{
    auto space = namespaces.find(ns);
    if (space == namespaces.end())
        return false;
    // A linear scan that compares whole relative paths, ignoring case.
    for (const WmiInstance& entry : space->second.instances) {
        if (Upper(entry.relativePath) == Upper(relativePath))
            return true;
    }
    return false;
}

std::string ComState::Listing() const
{
    std::string out;
    for (const auto& space : namespaces) {
        for (const WmiClass& entry : space.second.classes) {
            // Classes whose names begin with "__" are left out; each other class gives a line such
            // as "class ns Foo : Bar".
            if (entry.name.rfind("__", 0) == 0)
                continue;
            out += "class " + space.first + " " + entry.name;
            if (!entry.superclass.empty())
                out += " : " + entry.superclass;
            out += "\n";
        }
        for (const WmiInstance& entry : space.second.instances)
            out += "instance " + space.first + " " + entry.relativePath + "\n";
    }
    return out;
}

}  // namespace winsim
