// A small MOF compiler for what the simulated repository writes out: the stand-in
// for mofcomp when a test puts back the WMI objects an undo bundle saved.
#include <cctype>

#include "winsim/machine.h"

namespace winsim {

namespace {

// Splits MOF text into tokens, skipping whitespace and both comment forms before each one. It
// keeps a reference to the text, so that string must outlive the reader.
class MofReader {
public:
    explicit MofReader(const std::string& text) : text_(text) {}

    // The next token: a word, a quoted string (unescaped, kind '"'), or one punctuation mark.
    bool Next(std::string* token, char* kind)
    {
        SkipSpace();
        if (at_ >= text_.size())
            return false;
        char c = text_[at_];
        if (c == '"') {
            std::string value;
            for (at_++; at_ < text_.size() && text_[at_] != '"'; at_++) {
                if (text_[at_] == '\\' && at_ + 1 < text_.size())
                    at_++;
                value += text_[at_];
            }
            // An unterminated string ends reading as though the text had run out.
            if (at_ >= text_.size())
                return false;
            at_++;
            *token = value;
            *kind = '"';
            return true;
        }
        if (isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == '-') {
            size_t start = at_;
            while (at_ < text_.size() && (isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_' ||
                                          text_[at_] == '#' || text_[at_] == '-'))
                at_++;
            *token = text_.substr(start, at_ - start);
            *kind = 'w';
            return true;
        }
        *token = std::string(1, c);
        *kind = c;
        // Any other character is a token of its own, and its kind is that character, so callers
        // compare kind with ']' or ';' directly.
        at_++;
        return true;
    }

    // Consumes one token whatever it is. Returns false if the text ended or the kind differed.
    bool Expect(char mark)
    {
        std::string token;
        char kind = 0;
        return Next(&token, &kind) && kind == mark;
    }

    // Skips space and comments but consumes nothing, so the next Next or Expect sees the same
    // character.
    char Peek()
    {
        SkipSpace();
        return at_ < text_.size() ? text_[at_] : '\0';
    }

private:
    void SkipSpace()
    {
        for (;;) {
            while (at_ < text_.size() && isspace(static_cast<unsigned char>(text_[at_])))
                at_++;
            if (text_.compare(at_, 2, "//") == 0) {
                at_ = text_.find('\n', at_);
                if (at_ == std::string::npos)
                    at_ = text_.size();
            } else if (text_.compare(at_, 2, "/*") == 0) {
                size_t end = text_.find("*/", at_ + 2);
                at_ = end == std::string::npos ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    const std::string& text_;
    size_t at_ = 0;
};

// Strings become text. TRUE and FALSE in any case become Boolean 1 and 0, and NULL becomes the
// empty default. Any other word goes through strtol in base 10, so "abc" and "0x10" both give 0.
// Punctuation fails.
bool ReadValue(MofReader& reader, WmiValue* value)
{
    std::string token;
    char kind = 0;
    if (!reader.Next(&token, &kind))
        return false;
    if (kind == '"') {
        *value = WmiValue::Of(token);
    } else if (kind == 'w' && (Upper(token) == "TRUE" || Upper(token) == "FALSE")) {
        *value = WmiValue::Int(Upper(token) == "TRUE" ? 1 : 0);
        value->kind = WmiValue::Boolean;
    } else if (kind == 'w' && Upper(token) == "NULL") {
        *value = WmiValue();
    } else if (kind == 'w') {
        *value = WmiValue::Int(static_cast<int32_t>(strtol(token.c_str(), nullptr, 10)));
    } else {
        return false;
    }
    return true;
}

// [name(value): flavor, ...]
bool ReadQualifiers(MofReader& reader, std::map<std::string, WmiQualifier, WmiNameLess>* qualifiers)
{
    // The opening [ has already been consumed by the caller.
    std::string token;
    char kind = 0;
    while (reader.Next(&token, &kind) && kind == 'w') {
        WmiQualifier qualifier;
        // A qualifier written without a value is Boolean true.
        qualifier.value = WmiValue::Int(1);
        qualifier.value.kind = WmiValue::Boolean;
        std::string name = token;
        if (reader.Peek() == '(') {
            reader.Expect('(');
            if (!ReadValue(reader, &qualifier.value) || !reader.Expect(')'))
                return false;
        }
        if (reader.Peek() == ':') {
            reader.Expect(':');
            // Flavors run up to the next , or ]. Only RESTRICTED changes anything: it turns off
            // toSubclass.
            while (reader.Peek() != ',' && reader.Peek() != ']') {
                if (!reader.Next(&token, &kind))
                    return false;
                if (Upper(token) == "RESTRICTED")
                    qualifier.toSubclass = false;
            }
        }
        (*qualifiers)[name] = qualifier;
        if (!reader.Next(&token, &kind))
            return false;
        if (kind == ']')
            return true;
        if (kind != ',')
            return false;
    }
    // Reached on "[]", where the first token is ], and whenever a word was expected but something
    // else came.
    return kind == ']';
}

std::string PathValue(const WmiValue& value)
{
    if (value.kind == WmiValue::Integer)
        return std::to_string(value.number);
    std::string out = "\"";
    for (char c : value.text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

bool CompileMof(ComState& com, const std::string& text, std::string* error)
{
    MofReader reader(text);
    std::string ns = "root\\default";
    std::string token;
    char kind = 0;
    std::map<std::string, WmiQualifier, WmiNameLess> qualifiers;
    auto fail = [&](const std::string& what) {
        *error = "MOF: " + what;
        return false;
    };
    while (reader.Next(&token, &kind)) {
        if (kind == 'w' && Upper(token) == "#PRAGMA") {
            std::string pragma;
            if (!reader.Next(&pragma, &kind) || Upper(pragma) != "NAMESPACE" || !reader.Expect('(') ||
                !reader.Next(&ns, &kind) || kind != '"' || !reader.Expect(')'))
                return fail("a #pragma it does not know");
            // The reader has already unescaped the string. "\\\\.\\root\\cimv2" in the text
            // therefore arrives as \\.\root\cimv2 and loses its first four characters, becoming
            // root\cimv2.
            if (ns.rfind("\\\\.\\", 0) == 0)
                ns = ns.substr(4);
            com.AddNamespace(ns);
        } else if (kind == '[') {
            if (!ReadQualifiers(reader, &qualifiers))
                return fail("a qualifier list");
        } else if (kind == 'w' && Upper(token) == "CLASS") {
            WmiClass entry;
            if (!reader.Next(&entry.name, &kind) || kind != 'w')
                return fail("a class without a name");
            if (reader.Peek() == ':') {
                reader.Expect(':');
                if (!reader.Next(&entry.superclass, &kind) || kind != 'w')
                    return fail("a superclass");
            }
            // The qualifiers read since the last class go to this class. An instance in between
            // discards them.
            entry.qualifiers = qualifiers;
            qualifiers.clear();
            if (!reader.Expect('{'))
                return fail("class " + entry.name);
            while (reader.Peek() != '}') {
                // type [ref] name [= value];
                std::string type, name;
                if (!reader.Next(&type, &kind) || !reader.Next(&name, &kind))
                    return fail("a property of " + entry.name);
                // In "Win32_X ref Target;" the second token is ref, so the real name is read next.
                bool reference = Upper(name) == "REF";
                if (reference && !reader.Next(&name, &kind))
                    return fail("a reference of " + entry.name);
                WmiValue value;
                if (reader.Peek() == '=') {
                    reader.Expect('=');
                    if (!ReadValue(reader, &value))
                        return fail("a default of " + entry.name + "." + name);
                }
                // An integer default such as 1 on a boolean property is stored as a Boolean.
                if (Upper(type) == "BOOLEAN" && value.kind == WmiValue::Integer)
                    value.kind = WmiValue::Boolean;
                if (reference && value.kind == WmiValue::Text)
                    value.kind = WmiValue::Reference;
                entry.properties[name] = value;
                if (!reader.Expect(';'))
                    return fail("a property of " + entry.name);
            }
            if (!reader.Expect('}') || !reader.Expect(';'))
                return fail("class " + entry.name);
            // A class of the same name is replaced whole, along with its old properties and
            // qualifiers.
            WmiNamespaceState& space = com.AddNamespace(ns);
            if (WmiClass* existing = space.FindClass(entry.name))
                *existing = entry;
            else
                space.classes.push_back(entry);
        } else if (kind == 'w' && Upper(token) == "INSTANCE") {
            std::string className;
            if (!reader.Next(&token, &kind) || Upper(token) != "OF" || !reader.Next(&className, &kind) ||
                !reader.Expect('{'))
                return fail("an instance");
            qualifiers.clear();
            WmiNamespaceState& space = com.AddNamespace(ns);
            // The class must already be compiled in this namespace, so classes have to come before
            // their instances in the text.
            if (!space.FindClass(className))
                return fail("an instance of the unknown class " + className);
            WmiInstance entry;
            entry.className = className;
            while (reader.Peek() != '}') {
                std::string name;
                WmiValue value;
                if (!reader.Next(&name, &kind) || !reader.Expect('=') || !ReadValue(reader, &value) ||
                    !reader.Expect(';'))
                    return fail("a value of an instance of " + className);
                // A string naming an object of the namespace is a reference.
                std::string target = value.text.substr(0, value.text.find_first_of(".="));
                // Only text shaped like a path counts. "Win32_Service.Name=\"x\"" has the target
                // Win32_Service and becomes a reference if that class exists, while plain
                // "Win32_Service" equals its own target and stays text.
                if (value.kind == WmiValue::Text && target != value.text && space.FindClass(target))
                    value.kind = WmiValue::Reference;
                entry.properties[name] = value;
            }
            if (!reader.Expect('}') || !reader.Expect(';'))
                return fail("an instance of " + className);
            std::string path;
            // The relative path lists every property in the map's order, so Foo with Name "a"
            // gives Foo.Name="a". With no properties the path is Foo=@.
            for (const auto& property : entry.properties)
                path += (path.empty() ? "" : ",") + property.first + "=" + PathValue(property.second);
            entry.relativePath = className + (path.empty() ? "=@" : "." + path);
            bool replaced = false;
            for (WmiInstance& existing : space.instances) {
                // Every instance whose path matches, ignoring case, is overwritten, so compiling
                // the same text again adds no duplicates.
                if (Upper(existing.relativePath) == Upper(entry.relativePath)) {
                    existing = entry;
                    replaced = true;
                }
            }
            if (!replaced)
                space.instances.push_back(entry);
        } else {
            // Any other top-level token, even a stray ;, ends compilation.
            return fail("unexpected \"" + token + "\"");
        }
    }
    return true;
}

}  // namespace winsim
