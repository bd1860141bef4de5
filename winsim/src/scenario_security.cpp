// The security section of a scenario (security.txt):
//   protect <key path>   the key as Windows protects Enum\Root: owned by the local
//                        system account, with a protected DACL that gives it full
//                        control and administrators read access only, both
//                        inherited by the subkeys. Only taking ownership opens it.

#include "winsim/scenario.h"

namespace winsim {

bool ApplySecurityList(Machine& machine, const std::string& text, std::string* error)
{
    for (const ScenarioLine& entry : ScenarioLines(text)) {
        const std::string& line = entry.text;
        const int number = entry.number;
        const std::string kind = "protect ";
        RegKeyNode* key = line.compare(0, kind.size(), kind) == 0 ? machine.registry.Find(line.substr(kind.size()))
                                                                   : nullptr;
        if (!key) {
            *error = "security.txt line " + std::to_string(number) + ": cannot read \"" + line +
                     "\" (the key must be in registry.reg)";
            return false;
        }
        const DWORD inherit = CONTAINER_INHERIT_ACE | OBJECT_INHERIT_ACE;
        SecurityState::Protect(key, kSystemSid,
                               {Ace{kSystemSid, GENERIC_ALL, inherit, false},
                                Ace{kAdministratorsSid, KEY_READ, inherit, false}});
    }
    return true;
}

}  // namespace winsim
