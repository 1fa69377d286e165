// The libsoxr library, opened when a render first needs a rate the synthesizer cannot make.
#pragma once
#include <soxr.h>

#include <string>

// The functions the program calls (soxr_strerror is a macro, not a function).
#define TONQUIL_SOXR_FUNCTIONS(X) \
  X(soxr_create)                  \
  X(soxr_delete)                  \
  X(soxr_io_spec)                 \
  X(soxr_process)                 \
  X(soxr_quality_spec)            \
  X(soxr_runtime_spec)

namespace tonquil::outputs {

// One pointer per function, under the function's own name: code in this namespace
// calls them as it would call the library, once LoadSoxr has succeeded.
#define TONQUIL_SOXR_POINTER(name) inline decltype(&::name) name = nullptr;
TONQUIL_SOXR_FUNCTIONS(TONQUIL_SOXR_POINTER)
#undef TONQUIL_SOXR_POINTER

// Opens libsoxr.so.0 (once). False, with one line naming the library, when it cannot.
bool LoadSoxr(std::string& error);

}  // namespace tonquil::outputs
