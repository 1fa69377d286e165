// The program's parameters, as the command line gave them.
#pragma once
#include <string>
#include <vector>

namespace tonquil::platform {

void SetProgramParams(int argc, char** argv);
void SetProgramParams(const std::vector<std::string>& params);  // parameters 1..n, for tests
int ParamCount();
// Parameter i, counted from 1; the empty text when there is none.
std::string ParamStr(int i);

}  // namespace tonquil::platform
