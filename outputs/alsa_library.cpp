// Opening libasound.so.2.
#include "outputs/alsa_library.h"

#include "platform/library_loader.h"

namespace tonquil::outputs {

// Pairs each listed function's name with the address of its pointer, then has the platform loader
// open the library and fill them.
bool LoadAlsa(std::string& error) {
#define TONQUIL_ALSA_ROW(name) {#name, &name},
  static const platform::LibraryFunction kFunctions[] = {TONQUIL_ALSA_FUNCTIONS(TONQUIL_ALSA_ROW)};
#undef TONQUIL_ALSA_ROW
  return platform::LoadLibrary({"ALSA", "libasound.so.2", "libasound2"}, kFunctions, error);
}

}  // namespace tonquil::outputs
