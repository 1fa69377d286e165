// The --help text.
#pragma once
#include <string>

namespace tonquil::driver {

// True when the only parameter is -h, --help or -?.
bool IsHelpRequest();
std::string UsageText();
// The one line on the console when no song is named.
std::string UsageHint();

}  // namespace tonquil::driver
