// Opening libsndfile.so.1.
#include "outputs/sndfile_library.h"

#include "platform/library_loader.h"

namespace tonquil::outputs {

// Turns the header's function list into a table pairing each name with the address of its pointer,
// so a function added there is loaded too.
bool LoadSndfile(std::string& error) {
#define TONQUIL_SNDFILE_ROW(name) {#name, &name},
  static const platform::LibraryFunction kFunctions[] = {TONQUIL_SNDFILE_FUNCTIONS(TONQUIL_SNDFILE_ROW)};
#undef TONQUIL_SNDFILE_ROW
  return platform::LoadLibrary({"libsndfile", "libsndfile.so.1", "libsndfile1"}, kFunctions, error);
}

}  // namespace tonquil::outputs
