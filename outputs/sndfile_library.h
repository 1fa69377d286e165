// The libsndfile library, opened when a run first writes an audio file.
#pragma once
#include <sndfile.h>

#include <string>

// The functions the program calls.
#define TONQUIL_SNDFILE_FUNCTIONS(X) \
  X(sf_close)                        \
  X(sf_command)                      \
  X(sf_format_check)                 \
  X(sf_open_virtual)                 \
  X(sf_strerror)                     \
  X(sf_writef_float)                 \
  X(sf_writef_short)

namespace tonquil::outputs {

// One pointer per function, under the function's own name: code in this namespace
// calls them as it would call the library, once LoadSndfile has succeeded.
#define TONQUIL_SNDFILE_POINTER(name) inline decltype(&::name) name = nullptr;
TONQUIL_SNDFILE_FUNCTIONS(TONQUIL_SNDFILE_POINTER)
#undef TONQUIL_SNDFILE_POINTER

// Opens libsndfile.so.1 (once). False, with one line naming the library, when it cannot.
bool LoadSndfile(std::string& error);

}  // namespace tonquil::outputs
