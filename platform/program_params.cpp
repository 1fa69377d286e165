// The program's parameters.
#include "platform/program_params.h"

namespace tonquil::platform {

// Keeps copies of the arguments after argv[0]; either setter replaces the whole list, and lookups
// count from 1.
static std::vector<std::string> g_params;

void SetProgramParams(int argc, char** argv) {
  g_params.clear();
  for (int i = 1; i < argc; ++i) g_params.emplace_back(argv[i]);
}

void SetProgramParams(const std::vector<std::string>& params) { g_params = params; }

int ParamCount() { return static_cast<int>(g_params.size()); }

std::string ParamStr(int i) {
  // With two parameters, 0 and 3 give the empty text, while 2 reads index 1.
  if (i < 1 || i > ParamCount()) return {};
  return g_params[static_cast<std::size_t>(i - 1)];
}

}  // namespace tonquil::platform
