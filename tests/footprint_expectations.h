// What -c leaves of the registry fixture tests/scenarios/footprint.
#pragma once

#include <set>
#include <string>

// The fixture's keys that survive, upper-cased "HKEY_LOCAL_MACHINE\..." paths;
// every other key of the fixture must be gone.
const std::set<std::string>& FootprintSurvivingKeys();
