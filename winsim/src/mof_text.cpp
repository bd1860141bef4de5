// The MOF text that GetObjectText writes for a class or an instance.
#include <string>

#include "wmi_objects.h"

namespace winsim::wmi {

namespace {

// Quotes the text and puts a backslash before each quote or backslash, so a"b becomes "a\"b".
std::string MofString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string MofValue(const WmiValue& value)
{
    // Integers print in decimal, Booleans as TRUE or FALSE and Null as NULL; every other kind,
    // references included, becomes a quoted string.
    switch (value.kind) {
    case WmiValue::Integer: return std::to_string(value.number);
    case WmiValue::Boolean: return value.number ? "TRUE" : "FALSE";
    case WmiValue::Null: return "NULL";
    default: return MofString(value.text);
    }
}

}  // namespace

std::string ClassMof(const WmiClass& entry)
{
    std::string out = "\n";
    if (!entry.qualifiers.empty()) {
        out += "[";
        bool first = true;
        for (const auto& qualifier : entry.qualifiers) {
            out += (first ? "" : ", ") + qualifier.first;
            first = false;
            const WmiValue& value = qualifier.second.value;
            // A true Boolean qualifier is written by its name alone; any other value follows in
            // parentheses, so Key stays Key when true but becomes Key(FALSE) when false.
            if (!(value.kind == WmiValue::Boolean && value.number))
                out += "(" + MofValue(value) + ")";
            // A qualifier that does not pass to subclasses is marked Restricted.
            if (!qualifier.second.toSubclass)
                out += ": Restricted";
        }
        out += "]\n";
    }
    out += "class " + entry.name + (entry.superclass.empty() ? "" : " : " + entry.superclass) + "\n{\n";
    for (const auto& property : entry.properties) {
        const WmiValue& value = property.second;
        // The declared type follows the value's kind, so a Null or a text property is declared
        // string.
        const char* type = value.kind == WmiValue::Integer ? "sint32"
                           : value.kind == WmiValue::Boolean ? "boolean"
                           : value.kind == WmiValue::Reference ? "object ref"
                                                               : "string";
        out += std::string("\t") + type + " " + property.first;
        // A Null value leaves the property declared without a default.
        if (value.kind != WmiValue::Null)
            out += " = " + MofValue(value);
        out += ";\n";
    }
    return out + "};\n";
}

std::string InstanceMof(const WmiInstance& entry)
{
    std::string out = "\ninstance of " + entry.className + "\n{\n";
    // Unlike a class, an instance writes its Null properties too, as = NULL.
    for (const auto& property : entry.properties)
        out += "\t" + property.first + " = " + MofValue(property.second) + ";\n";
    return out + "};\n";
}

}  // namespace winsim::wmi
