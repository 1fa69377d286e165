// Opening libsoxr.so.0.
#include "outputs/soxr_library.h"

#include "platform/library_loader.h"

namespace tonquil::outputs {

// Inside this namespace &name is the address of the header's pointer, not of libsoxr's own
// function, so the loader receives somewhere to store each address.
bool LoadSoxr(std::string& error) {
#define TONQUIL_SOXR_ROW(name) {#name, &name},
  static const platform::LibraryFunction kFunctions[] = {TONQUIL_SOXR_FUNCTIONS(TONQUIL_SOXR_ROW)};
#undef TONQUIL_SOXR_ROW
  return platform::LoadLibrary({"libsoxr", "libsoxr.so.0", "libsoxr0"}, kFunctions, error);
}

}  // namespace tonquil::outputs
