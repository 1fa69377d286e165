// Opening libjack.so.0.
#include "outputs/jack_library.h"

#include "platform/library_loader.h"

namespace tonquil::outputs {

bool LoadJack(std::string& error) {
// Here &name is the address of the header's pointer variable, which hides the global JACK
// function, so nothing links against libjack directly.
#define TONQUIL_JACK_ROW(name) {#name, &name},
  static const platform::LibraryFunction kFunctions[] = {TONQUIL_JACK_FUNCTIONS(TONQUIL_JACK_ROW)};
#undef TONQUIL_JACK_ROW
  return platform::LoadLibrary({"JACK", "libjack.so.0", "libjack-jackd2-0"}, kFunctions, error);
}

}  // namespace tonquil::outputs
