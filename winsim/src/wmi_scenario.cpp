// The wmi.txt file of a scenario: the WMI repository the machine starts with.
#include <cstdlib>
#include <sstream>

#include "winsim/machine.h"

namespace winsim {

namespace {

// The first word of text and the rest after one blank.
std::string Word(const std::string& text, std::string* rest)
{
    // Only one blank is consumed, so "a  b" gives the word "a" and the rest " b". With no blank,
    // the whole text is the word and the rest is empty.
    size_t space = text.find(' ');
    *rest = space == std::string::npos ? "" : text.substr(space + 1);
    return text.substr(0, space);
}

}  // namespace

// Top-level lines start a namespace, class, instance or fault. Indented lines add qualifiers,
// properties and references to the latest class or instance. The function stops at the first bad
// line and returns false; entries applied before it stay applied.
bool ApplyWmiList(Machine& machine, const std::string& text, std::string* error)
{
    ComState& com = machine.com;
    std::stringstream in(text);
    std::string line;
    int number = 0;
    WmiClass* currentClass = nullptr;
    WmiInstance* currentInstance = nullptr;
    auto fail = [&](const std::string& why) {
        *error = "wmi.txt line " + std::to_string(number) + ": " + why + ": \"" + line + "\"";
        return false;
    };
    while (std::getline(in, line)) {
        number++;
        // Accepts CRLF line endings; the trimmed line is what fail quotes.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(' ');
        // Only spaces count as indentation, and '#' comments must open the line.
        if (start == std::string::npos || line[start] == '#')
            continue;
        bool indented = start > 0;
        std::string rest;
        std::string kind = Word(line.substr(start), &rest);
        if (!indented) {
            // A new top-level entry ends the one before: the pointers into the
            // namespace's vectors would not survive the next addition anyway.
            currentClass = nullptr;
            currentInstance = nullptr;
            std::string args;
            std::string first = Word(rest, &args);
            // Takes exactly one word: "namespace root\cimv2".
            if (kind == "namespace" && !first.empty() && args.empty()) {
                com.AddNamespace(first);
            } else if (kind == "class" && !first.empty() && !args.empty()) {
                std::string superclass;
                // For "class ns Foo Bar", the name is Foo and everything after it is the
                // superclass; "class ns Foo" has none.
                std::string name = Word(args, &superclass);
                // WMI class names ignore letter case: one namespace cannot hold two that differ only in it.
                if (com.HasClass(first, name))
                    return fail("the namespace has a class of that name already");
                currentClass = &com.AddClass(first, name, superclass);
            } else if (kind == "instance" && !first.empty() && !args.empty()) {
                // The whole rest is the relative path, blanks included.
                currentInstance = &com.AddInstance(first, args);
            } else if (kind == "fault" && !first.empty() && !args.empty()) {
                std::string argument;
                std::string code = Word(args, &argument);
                char* end = nullptr;
                // Base 16 also takes a "0x" prefix. For example, "fault IWbemServices::GetObject
                // 80041002 Foo" arranges that code for the argument "Foo"; the argument may be
                // empty.
                unsigned long value = strtoul(code.c_str(), &end, 16);
                if (code.empty() || *end)
                    return fail("the code must be hexadecimal");
                machine.FailCall(first, static_cast<DWORD>(value), argument);
            } else {
                return fail("cannot read the entry");
            }
            continue;
        }
        std::string value;
        std::string name = Word(rest, &value);
        if (name.empty())
            return fail("a name is missing");
        if (kind == "qualifier" && currentClass) {
            // Qualifiers attach only to a class, references only to an instance, and properties to
            // whichever is current.
            currentClass->qualifiers[name] = WmiQualifier{WmiValue::Of(value), true};
        } else if (kind == "property" && (currentClass || currentInstance)) {
            // "property Name" with no blank after it gives an empty WmiValue, while "property Name
            // " gives the value of an empty string.
            WmiValue content = rest.find(' ') == std::string::npos ? WmiValue() : WmiValue::Of(value);
            (currentClass ? currentClass->properties : currentInstance->properties)[name] = content;
        } else if (kind == "reference" && currentInstance) {
            currentInstance->properties[name] = WmiValue::RefTo(value);
        } else {
            return fail("does not belong here");
        }
    }
    return true;
}

}  // namespace winsim
