// The devices section of a scenario (devices.txt):
//   device <instance id> <description>   a present device
//   device <instance id>                 a present device without a description
// Instance ids hold no spaces; the description is the rest of the line, spaces included.

#include "winsim/scenario.h"

namespace winsim {

bool ApplyDeviceList(Machine& machine, const std::string& text, std::string* error)
{
    for (const ScenarioLine& entry : ScenarioLines(text)) {
        const std::string& line = entry.text;
        const int number = entry.number;
        const std::string kind = "device ";
        std::string rest = line.compare(0, kind.size(), kind) == 0 ? line.substr(kind.size()) : "";
        size_t space = rest.find(' ');
        std::string id = rest.substr(0, space);
        if (id.empty() || machine.devices.FindById(id)) {
            *error = "devices.txt line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
        if (space == std::string::npos)
            machine.devices.Add(id, "", false);
        else
            machine.devices.Add(id, rest.substr(space + 1));
    }
    return true;
}

}  // namespace winsim
