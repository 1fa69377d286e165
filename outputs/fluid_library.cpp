// Opening libfluidsynth.
#include "outputs/fluid_library.h"

#include <cstdlib>

#include "platform/library_loader.h"

namespace tonquil::outputs {

bool LoadFluidSynth(std::string& error) {
  // The OpenMP threads that load the SoundFont's samples sleep once done instead of
  // spinning; the OpenMP library reads this when libfluidsynth brings it in.
  setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
#define TONQUIL_FLUIDSYNTH_ROW(name) {#name, &name},
  static const platform::LibraryFunction kFunctions[] = {TONQUIL_FLUIDSYNTH_FUNCTIONS(TONQUIL_FLUIDSYNTH_ROW)};
#undef TONQUIL_FLUIDSYNTH_ROW
  return platform::LoadLibrary({"FluidSynth", "libfluidsynth.so.3", "libfluidsynth3"}, kFunctions, error);
}

}  // namespace tonquil::outputs
