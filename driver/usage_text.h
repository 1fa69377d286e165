// The --help text.
#pragma once
#include <string>

namespace tonquil::driver {

// True when the only parameter is -h, --help or -?.
bool IsHelpRequest();
std::string UsageText();

}  // namespace tonquil::driver
