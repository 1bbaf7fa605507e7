/*
 * Finds the module holding this function's own address, then reads its path into a buffer that
 * doubles until the name fits.
 */
#include <string>

#include "library_file.h"
#include "win32.h"

namespace plughost::capi {

std::filesystem::path libraryFile() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&libraryFile), &self))
    return {};
  std::wstring name(512, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(self, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    // A cut name fills the buffer: with 512 characters of room, 511 is accepted and 512 means
    // another try.
    if (n < name.size()) return std::filesystem::path(name.substr(0, n));
    name.resize(name.size() * 2);  // cut: try again with more room
  }
}

}  // namespace plughost::capi
