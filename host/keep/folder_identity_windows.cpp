// Folder identity on Windows: the volume serial number and the file index of
// an open handle. A path's ".." is taken from its text by Windows, so the real
// parents are those of the folder's final path (GetFinalPathNameByHandleW,
// links resolved), each opened and identified in turn.
#include <windows.h>

#include "folder_identity.h"
#include "os_path.h"
#include "owners.h"

namespace plughost::keep {

namespace {

std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

FileHandle openAny(const std::wstring& path) {
  const HANDLE h =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return FileHandle(h);
}

std::optional<FileIdentity> identityOfOpen(HANDLE h, std::error_code& ec) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return ec = lastError(), std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, 0,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::filesystem::path& path, std::error_code& ec) {
  const FileHandle h = openAny(osPath(path).wstring());
  if (!h.valid()) return ec = lastError(), std::nullopt;
  return identityOfOpen(h.get(), ec);
}

std::error_code folderChain(const std::filesystem::path& folder, std::vector<FileIdentity>& chain) {
  chain.clear();
  const FileHandle h = openAny(osPath(folder).wstring());
  if (!h.valid()) return lastError();
  std::wstring final(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(h.get(), final.data(), static_cast<DWORD>(final.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= final.size()) return lastError();
  final.resize(length);
  std::error_code ec;
  const std::optional<FileIdentity> own = identityOfOpen(h.get(), ec);
  if (!own) return ec;
  chain.push_back(*own);
  // Up the final path's text, which has no links left in it.
  for (std::filesystem::path at = std::filesystem::path(final).parent_path();; at = at.parent_path()) {
    const FileHandle parent = openAny(at.wstring());
    if (!parent.valid()) break;
    const std::optional<FileIdentity> id = identityOfOpen(parent.get(), ec);
    if (!id || *id == chain.back()) break;
    chain.push_back(*id);
    if (at == at.parent_path()) break;
  }
  return {};
}

}  // namespace plughost::keep
