/*
 * Asks the dynamic linker which file holds this function's own address; a failed lookup or path
 * resolution gives an empty path.
 */
#include <dlfcn.h>

#include "library_file.h"

namespace plughost::capi {

std::filesystem::path libraryFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&libraryFile), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  return std::filesystem::weakly_canonical(info.dli_fname, ec);
}

}  // namespace plughost::capi
