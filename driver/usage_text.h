// The --help text.
#pragma once
#include <string>

namespace tonquil::driver {

// The whole --help text; its option sections come from the option table.
std::string UsageText();
// The one line on the console when no song is named.
std::string UsageHint();

}  // namespace tonquil::driver
