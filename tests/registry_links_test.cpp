// Registry links among the suite's keys: each is deleted as a link, never followed,
// named in the plan and the run report as a change of its own, and made again by the
// undo bundle's restore; what it leads to stays whole throughout.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "restore_script.h"
#include "sim_fixture.h"

namespace {

const std::string kOther = "HKLM\\SOFTWARE\\OtherVendor";
const std::string kOtherNt = "\\REGISTRY\\MACHINE\\SOFTWARE\\OtherVendor";

class RegistryLinksTest : public SimTest {
protected:
    bool ConsoleHas(const std::string& text) { return M().console.find(text) != std::string::npos; }

    // Every key and value below path as stored, links as links with their targets.
    std::set<std::string> Subtree(const std::string& path)
    {
        std::set<std::string> lines;
        std::function<void(const winsim::RegKeyNode*)> walk = [&](const winsim::RegKeyNode* node) {
            lines.insert(node->Path() + (node->symbolicLink ? " (link)" : ""));
            for (const winsim::RegValue& value : node->values)
                lines.insert(node->Path() + " | " + value.name + " | " + std::to_string(value.type) + " | " +
                             std::string(value.data.begin(), value.data.end()));
            for (const auto& child : node->subkeys)
                walk(child.second.get());
        };
        if (const winsim::RegKeyNode* node = M().registry.Find(path))
            walk(node);
        return lines;
    }

    void AddOtherProduct()
    {
        M().registry.SetString(kOther + "\\Product", "InstallDir", "C:\\Other");
        M().registry.SetString(kOther + "\\Product\\Settings", "Level", "3");
        M().registry.SetString(kOther, "Vendor", "another product");
    }

    std::string Report() { return M().files.Content("C:\\run.jsonl"); }
};

struct LinkCase {
    const char* label;
    bool windows64;
    const char* link;      // where the suite's keys hold the link
    const char* target;    // its SymbolicLinkValue
    const char* shown;     // the link as the console, the plan and the report name it
    const char* tableKey;  // the table's key it lies in, as the plan names it; empty when the link is the table's key
};

const LinkCase kLinkCases[] = {
    {"the table's key itself", false, "HKLM\\SOFTWARE\\Qarvex\\XQS", "\\REGISTRY\\MACHINE\\SOFTWARE\\OtherVendor",
     "HKLM\\SOFTWARE\\Qarvex\\XQS", ""},
    {"two levels down", false, "HKLM\\SOFTWARE\\Qarvex\\XQS\\Plugins\\Deep",
     "\\REGISTRY\\MACHINE\\SOFTWARE\\OtherVendor\\Product", "HKLM\\SOFTWARE\\Qarvex\\XQS\\Plugins\\Deep",
     "HKLM\\SOFTWARE\\Qarvex\\XQS"},
    {"in the 32-bit view, to a 64-bit key", true, "HKLM\\SOFTWARE\\WOW6432Node\\Qarvex\\XQS\\Plugins",
     "\\REGISTRY\\MACHINE\\SOFTWARE\\OtherVendor\\Product", "HKLM\\SOFTWARE\\WOW6432Node\\Qarvex\\XQS\\Plugins",
     "HKLM\\SOFTWARE\\WOW6432Node\\Qarvex\\XQS"},
    {"to a missing key", false, "HKLM\\SOFTWARE\\Qarvex\\XQS\\Dangling", "\\REGISTRY\\MACHINE\\SOFTWARE\\Nowhere",
     "HKLM\\SOFTWARE\\Qarvex\\XQS\\Dangling", "HKLM\\SOFTWARE\\Qarvex\\XQS"},
};

// In each case: the preview plans the link's deletion, the run deletes the link alone
// and names it, and the bundle's restore makes it again, leading where it led.
TEST_F(RegistryLinksTest, ALinkIsDeletedAsItselfAndComesBackAsALink)
{
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.label);
        winsim::Reset();
        g_logSettings = LogSettings();
        if (c.windows64)
            M().MakeWindows64();
        AddOtherProduct();
        std::string tableKey = c.tableKey;
        if (!tableKey.empty())
            M().registry.SetString(tableKey + "\\4.0", "XQSPath", "C:\\Nowhere");
        ASSERT_NE(M().registry.AddSymbolicLink(c.link, c.target), nullptr);
        std::set<std::string> other = Subtree(kOther);
        std::set<std::string> linkBefore = Subtree(c.link);
        std::set<std::string> tableBefore = tableKey.empty() ? std::set<std::string>() : Subtree(tableKey);
        std::string linkLine = std::string("\"action\":\"delete link\",\"target\":") + "\"" +
                               std::regex_replace(c.shown, std::regex("\\\\"), "\\\\") + "\"";

        // The plan.
        EXPECT_EQ(Run({"-n", "-j", "C:\\run.jsonl", "-c"}), 0);
        EXPECT_TRUE(ConsoleHas(std::string("\ndelete link ") + c.shown + " (to " + c.target + ")")) << M().console;
        EXPECT_NE(Report().find(linkLine), std::string::npos) << Report();
        if (tableKey.empty())
            EXPECT_FALSE(ConsoleHas(std::string("\ndelete key ") + c.shown + "\n")) << M().console;
        else
            EXPECT_TRUE(ConsoleHas("\ndelete key " + tableKey + "\n")) << M().console;
        EXPECT_EQ(Subtree(kOther), other);
        EXPECT_EQ(Subtree(c.link), linkBefore);

        // The run.
        M().console.clear();
        EXPECT_EQ(Run({"-e", "-b", "C:\\undo", "-j", "C:\\run.jsonl", "-c"}), 0) << M().console;
        EXPECT_EQ(Subtree(kOther), other);
        EXPECT_FALSE(M().registry.Exists(c.link));
        if (!tableKey.empty())
            EXPECT_FALSE(M().registry.Exists(tableKey));
        EXPECT_TRUE(ConsoleHas(std::string("\nRemoving registry link ") + c.shown + " (to " + c.target + ")"))
            << M().console;
        EXPECT_NE(Report().find(linkLine + ",\"detail\":\"(to "), std::string::npos) << Report();
        EXPECT_NE(Report().find("\"failed\":0,"), std::string::npos) << Report();

        // The restore: the link leads where it led; the keys around it are back.
        EXPECT_EQ(RunRestoreScript(M(), "C:\\undo"), 0) << M().console;
        EXPECT_EQ(Subtree(kOther), other);
        EXPECT_EQ(Subtree(c.link), linkBefore);
        if (!tableKey.empty())
            EXPECT_EQ(Subtree(tableKey), tableBefore);
    }
}

// A link that cannot be deleted stays, and so do the keys above it: the tree's deletion
// never goes through it. The failure is named and counted.
TEST_F(RegistryLinksTest, ALinkThatStaysKeepsWhatItLeadsToAndTheKeysAboveIt)
{
    AddOtherProduct();
    M().registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.0", "XQSPath", "C:\\Nowhere");
    ASSERT_NE(M().registry.AddSymbolicLink("HKLM\\SOFTWARE\\Qarvex\\XQS\\Plugins", kOtherNt + "\\Product"), nullptr);
    std::set<std::string> other = Subtree(kOther);
    M().FailCall("NtDeleteKey", 0xC0000022, "\\Plugins", 1);  // STATUS_ACCESS_DENIED, the link's own deletion

    EXPECT_EQ(Run({"-e", "-j", "C:\\run.jsonl", "-c"}), 1) << M().console;
    EXPECT_EQ(Subtree(kOther), other);
    EXPECT_TRUE(M().registry.Exists("HKLM\\SOFTWARE\\Qarvex\\XQS\\Plugins"));
    EXPECT_TRUE(ConsoleHas("\nFailed to delete the registry key SOFTWARE\\Qarvex\\XQS\n")) << M().console;
    EXPECT_NE(Report().find("\"action\":\"delete link\",\"target\":\"HKLM\\\\SOFTWARE\\\\Qarvex\\\\XQS\\\\Plugins\""),
              std::string::npos)
        << Report();
}

// A restore never writes the keys a link led to under the link's name, nor through a
// link that someone made where the suite's key was.
TEST_F(RegistryLinksTest, TheRestoreWritesNothingThroughALink)
{
    AddOtherProduct();
    M().registry.SetString("HKLM\\SOFTWARE\\Qarvex\\XQS\\4.0", "XQSPath", "C:\\Nowhere");
    EXPECT_EQ(Run({"-e", "-b", "C:\\undo", "-c"}), 0) << M().console;
    ASSERT_FALSE(M().registry.Exists("HKLM\\SOFTWARE\\Qarvex\\XQS"));
    ASSERT_NE(M().registry.AddSymbolicLink("HKLM\\SOFTWARE\\Qarvex\\XQS", kOtherNt), nullptr);
    std::set<std::string> other = Subtree(kOther);

    EXPECT_EQ(RunRestoreScript(M(), "C:\\undo"), 1);
    EXPECT_EQ(Subtree(kOther), other);
    EXPECT_TRUE(ConsoleHas("\nNot restored HKLM\\SOFTWARE\\Qarvex\\XQS: something newer stands there")) << M().console;
}

}  // namespace
