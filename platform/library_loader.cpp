// Run-time loading of the outside libraries, with dlopen.
#include "platform/library_loader.h"

#include <dlfcn.h>

#include <cstring>
#include <map>

namespace tonquil::platform {
namespace {

struct LoadState {
  bool tried = false;
  bool loaded = false;
  std::string error;
};

std::map<std::string, LoadState> g_loads;            // by title
std::map<std::string, std::string> g_file_for_test;  // by title

std::string FileOf(const LibraryInfo& library) {
  auto it = g_file_for_test.find(library.title);
  return it == g_file_for_test.end() ? library.file : it->second;
}

bool Open(const LibraryInfo& library, std::span<const LibraryFunction> functions, std::string& error) {
  const std::string file = FileOf(library);
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    std::string reason = why != nullptr ? why : "";
    if (reason.rfind(file + ": ", 0) == 0) reason.erase(0, file.size() + 2);  // it names the file first
    error = std::string("cannot load the ") + library.title + " library " + file + " (" + reason +
            "); install it (Debian: " + library.package + ")";
    return false;
  }
  for (const LibraryFunction& f : functions) {
    if (dlsym(handle, f.name) == nullptr) {
      error = std::string("the ") + library.title + " library " + file + " has no function " + f.name +
              "; install a current version (Debian: " + library.package + ")";
      return false;
    }
  }
  // Resolved as the dynamic linker would for a linked library: an interposer that the
  // user preloaded comes first (the first-note benchmark stamps calls that way).
  for (const LibraryFunction& f : functions) {
    void* address = dlsym(RTLD_DEFAULT, f.name);
    std::memcpy(f.slot, &address, sizeof address);  // POSIX: a function's address fits a void*
  }
  return true;
}

}  // namespace

bool LoadLibrary(const LibraryInfo& library, std::span<const LibraryFunction> functions, std::string& error) {
  LoadState& state = g_loads[library.title];
  if (!state.tried) {
    state.tried = true;
    state.loaded = Open(library, functions, state.error);
  }
  if (!state.loaded) error = state.error;
  return state.loaded;
}

void SetLibraryFileForTest(const std::string& title, const std::string& file) {
  if (file.empty()) {
    g_file_for_test.erase(title);
  } else {
    g_file_for_test[title] = file;
  }
  g_loads.erase(title);
}

}  // namespace tonquil::platform
