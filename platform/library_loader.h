// Outside libraries opened at run time, by their library names, only when a run uses
// them: a run that never needs a library never maps it (nor what it pulls in).
//
// Each library has a header of its own in outputs/ that lists the functions the
// program calls (an X-macro list) and declares, in the namespace of the code that
// uses them, one function pointer per function under the library's own name; the
// code calls them as it would call the library, after its load function succeeded.
#pragma once
#include <span>
#include <string>

namespace tonquil::platform {

// One function of a library: its name, and where its address is stored.
struct LibraryFunction {
  const char* name;
  void* slot;  // the address of a function pointer of the function's own type
};

// A library the program may open: what users call it, its file name (the soname) and
// the Debian package that installs it.
struct LibraryInfo {
  const char* title;    // "FluidSynth"
  const char* file;     // "libfluidsynth.so.3"
  const char* package;  // "libfluidsynth3"
};

// Opens the library once (later calls give the first call's answer) and fills every
// function's slot. False, with one line that names the library and the reason in
// error, when the library or one of its functions cannot be found; no slot is then
// filled. The library's symbols are made global, so that its own dependencies (GLib,
// SDL, ALSA as libfluidsynth loads them) can be reached with dlsym(RTLD_DEFAULT).
bool LoadLibrary(const LibraryInfo& library, std::span<const LibraryFunction> functions, std::string& error);

// Tests: the next loads of the library with this title look for file instead (an
// unresolvable name stands for a machine without it); an empty file restores it.
// Forgets earlier answers for that library.
void SetLibraryFileForTest(const std::string& title, const std::string& file);

}  // namespace tonquil::platform
