// The confined tree on Windows. Win32 has no openat, so every component is
// checked and held instead: each folder on the way is opened with
// FILE_FLAG_OPEN_REPARSE_POINT, refused when it is a reparse point (a
// symbolic link, a junction, a mount point) or no folder, and kept open
// without FILE_SHARE_DELETE until the operation is done, so that no one can
// rename it or swap it for a link meanwhile. The operation then goes by the
// full path, joined below the root's final path (GetFinalPathNameByHandleW,
// in its "\\?\" form: no length limit, no trailing dots or spaces dropped, no
// device names), the last component opened without following a reparse point.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "confined_tree.h"
#include "find_each_windows.h"
#include "host_text.h"
#include "os_path.h"
#include "owners.h"
#include "plain_path.h"

namespace plughost::keep {

namespace {

std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }
std::error_code invalidPath() { return std::make_error_code(std::errc::invalid_argument); }

std::wstring wide(std::string_view utf8) {
  const std::u16string text = utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string narrow(std::wstring_view text) { return utf16ToUtf8(std::u16string(text.begin(), text.end())); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Held folders: others may read and write in them, not rename or remove them.
constexpr DWORD kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kNoFollow = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

FileHandle openNoFollow(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
  return FileHandle(CreateFileW(path.c_str(), access, share, nullptr, disposition, kNoFollow | flags, nullptr));
}

EntryKind kindOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}

bool information(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) { return GetFileInformationByHandle(h, &info) != 0; }

// The final path of an open file or folder ("\\?\" form), empty when it cannot be had.
std::wstring finalPath(HANDLE h) {
  std::wstring path(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return path;
}

// Whether what was opened at path is there and not somewhere a link led
// to. Windows reports its own links as reparse points; a link the system
// follows without saying so (a POSIX symbolic link under Wine) and a short
// 8.3 alias show here, as a final path other than the one asked for.
bool whereAsked(HANDLE h, const std::wstring& path) {
  const std::wstring final = finalPath(h);
  // Wine gives no final path of a file whose path passes MAX_PATH (it answers
  // ERROR_MORE_DATA whatever the buffer); there the reparse-point check of
  // every component on the way is what stands.
  if (final.empty()) return GetLastError() == ERROR_MORE_DATA && path.size() > MAX_PATH;
  return CompareStringOrdinal(final.data(), static_cast<int>(final.size()), path.data(), static_cast<int>(path.size()),
                              TRUE) == CSTR_EQUAL;
}

// The kind of an open entry, a link that was followed counted as a link.
EntryKind kindOfOpen(HANDLE h, const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  if (!information(h, info)) return EntryKind::Unreachable;
  const EntryKind kind = kindOfAttributes(info.dwFileAttributes);
  return kind != EntryKind::Link && !whereAsked(h, path) ? EntryKind::Link : kind;
}

// A path below the root with each folder on the way held; the last component not opened.
struct Place {
  std::vector<FileHandle> held;
  std::wstring folder;  // the full path of the last component's folder
  std::wstring name;
  std::wstring full() const { return folder + L"\\" + name; }
};

std::error_code holdFolder(const std::wstring& path, bool make, std::vector<FileHandle>& held) {
  if (make && !CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return lastError();
  FileHandle h = openNoFollow(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareHeld, OPEN_EXISTING);
  if (!h.valid()) return lastError();
  BY_HANDLE_FILE_INFORMATION info{};
  const EntryKind kind = kindOfOpen(h.get(), path, info);
  if (kind == EntryKind::Unreachable) return lastError();
  if (kind == EntryKind::Link) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  if (kind != EntryKind::Folder) return std::make_error_code(std::errc::not_a_directory);
  held.push_back(std::move(h));
  return {};
}

std::error_code enter(const std::wstring& root, std::string_view path, bool make, bool whole, Place& place) {
  std::vector<std::string> parts;
  if (!path.empty() && splitPlainPath(path, parts) != PathProblem::None) return invalidPath();
  if (path.empty() && !whole) return invalidPath();
  const size_t folders = whole ? parts.size() : parts.size() - 1;
  place.folder = root;
  for (size_t i = 0; i < folders; ++i) {
    place.folder += L"\\" + wide(parts[i]);
    if (const std::error_code ec = holdFolder(place.folder, make, place.held)) return ec;
  }
  if (!whole) place.name = wide(parts.back());
  return {};
}

FileStream streamOf(FileHandle h, int flags, const char* mode, std::error_code& ec) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h.get()), flags | _O_BINARY);
  if (fd < 0) return ec = std::make_error_code(std::errc::too_many_files_open), FileStream();
  h.release();
  std::FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) {
    ec = {errno, std::generic_category()};
    _close(fd);
  }
  return FileStream(stream);
}

}  // namespace

struct ConfinedTree::Root {
  FileHandle handle;  // held for the tree's life: the root is not renamed or removed under it
  std::wstring path;  // its final path, "\\?\" form
};

ConfinedTree::ConfinedTree(std::unique_ptr<Root> root) : root_(std::move(root)) {}
ConfinedTree::ConfinedTree(ConfinedTree&&) noexcept = default;
ConfinedTree& ConfinedTree::operator=(ConfinedTree&&) noexcept = default;
ConfinedTree::~ConfinedTree() = default;

std::optional<ConfinedTree> ConfinedTree::open(const std::filesystem::path& root, std::error_code& ec) {
  std::filesystem::create_directories(osPath(root), ec);
  if (ec) return std::nullopt;
  auto owner = std::make_unique<Root>();
  // The root is resolved as given, links and all: it is the user's choice.
  owner->handle = FileHandle(CreateFileW(osPath(root).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareHeld,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!owner->handle.valid()) return ec = lastError(), std::nullopt;
  std::wstring final = finalPath(owner->handle.get());
  // Wine gives no final path past MAX_PATH (ERROR_MORE_DATA): the root is
  // then taken in the long form of its absolute path.
  if (final.empty() && GetLastError() == ERROR_MORE_DATA) {
    const std::filesystem::path absolute = std::filesystem::absolute(root, ec);
    if (!ec) final = osPath(absolute.lexically_normal()).native();
  }
  if (final.empty()) return ec = lastError(), std::nullopt;
  while (final.ends_with(L'\\')) final.pop_back();  // a drive's root
  owner->path = std::move(final);
  ec.clear();
  return ConfinedTree(std::move(owner));
}

std::error_code ConfinedTree::makeFolders(std::string_view path) const {
  if (path.empty()) return invalidPath();
  Place place;
  return enter(root_->path, path, true, true, place);
}

FileStream ConfinedTree::createFile(std::string_view path, std::error_code& ec) const {
  Place place;
  if ((ec = enter(root_->path, path, false, false, place))) return {};
  // CREATE_NEW: neither a file nor a link of that name is ever opened.
  FileHandle h = openNoFollow(place.full(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
  if (!h.valid()) {
    ec = GetLastError() == ERROR_FILE_EXISTS ? std::make_error_code(std::errc::file_exists) : lastError();
    return {};
  }
  return streamOf(std::move(h), 0, "wb", ec);
}

namespace {

// A regular file, its last component not followed; single: one with other
// hard links refused.
FileHandle openRegular(const Place& place, DWORD access, DWORD share, DWORD disposition, bool single,
                       std::error_code& ec) {
  FileHandle h = openNoFollow(place.full(), access, share, disposition);
  if (!h.valid()) return ec = lastError(), FileHandle();
  BY_HANDLE_FILE_INFORMATION info{};
  if (kindOfOpen(h.get(), place.full(), info) != EntryKind::File || GetFileType(h.get()) != FILE_TYPE_DISK)
    return ec = std::make_error_code(std::errc::invalid_argument), FileHandle();
  if (single && info.nNumberOfLinks > 1) return ec = std::make_error_code(std::errc::too_many_links), FileHandle();
  return h;
}

}  // namespace

FileStream ConfinedTree::openRead(std::string_view path, std::error_code& ec) const {
  Place place;
  if ((ec = enter(root_->path, path, false, false, place))) return {};
  FileHandle h = openRegular(place, GENERIC_READ, kShareAll, OPEN_EXISTING, false, ec);
  return h.valid() ? streamOf(std::move(h), _O_RDONLY, "rb", ec) : FileStream();
}

FileStream ConfinedTree::openUpdate(std::string_view path, std::error_code& ec) const {
  Place place;
  if ((ec = enter(root_->path, path, false, false, place))) return {};
  // Shared for reading and writing: a second run reads who holds the lock.
  FileHandle h = openRegular(place, GENERIC_READ | GENERIC_WRITE, kShareHeld, OPEN_ALWAYS, true, ec);
  return h.valid() ? streamOf(std::move(h), _O_APPEND, "a+b", ec) : FileStream();
}

namespace {

std::error_code move(const std::wstring& root, std::string_view from, std::string_view to, DWORD flags) {
  Place source, target;
  if (std::error_code ec = enter(root, from, false, false, source)) return ec;
  if (std::error_code ec = enter(root, to, false, false, target)) return ec;
  // A move renames the name itself: a link at from or to is moved or replaced, never followed.
  if (MoveFileExW(source.full().c_str(), target.full().c_str(), flags)) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
    return std::make_error_code(std::errc::no_space_on_device);
  return {static_cast<int>(error), std::system_category()};
}

}  // namespace

std::error_code ConfinedTree::moveNoReplace(std::string_view from, std::string_view to) const {
  return move(root_->path, from, to, 0);
}

// Moved instead: a file that keeps its temp name until the journal is on
// the disk is of use only where the next run can count a file's names.
std::error_code ConfinedTree::linkNoReplace(std::string_view, std::string_view) const {
  return std::make_error_code(std::errc::not_supported);
}

std::optional<uint64_t> ConfinedTree::links(std::string_view) const { return std::nullopt; }

std::error_code ConfinedTree::moveReplace(std::string_view from, std::string_view to) const {
  return move(root_->path, from, to, MOVEFILE_REPLACE_EXISTING);
}

namespace {

constexpr int kDeepestTree = 256;

// Marks an open file, link or empty folder for deletion.
std::error_code deleteOpen(HANDLE h) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) return lastError();
  return {};
}

std::error_code listFull(const std::wstring& folder, std::vector<TreeEntry>& entries);

// The entry at full: a file or a link deleted, a real folder emptied and deleted.
std::error_code removeFull(const std::wstring& full, int depth) {
  std::error_code first;
  {
    // Held (no FILE_SHARE_DELETE) while it is emptied, so that it cannot be
    // swapped for a link meanwhile; without DELETE access, which would keep
    // the listing from opening it.
    FileHandle held = openNoFollow(full, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, kShareHeld, OPEN_EXISTING);
    if (!held.valid()) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? std::error_code() : lastError();
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const EntryKind kind = kindOfOpen(held.get(), full, info);
    // A link the system follows cannot be removed without removing what it leads to: it stays.
    if (kind == EntryKind::Link && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    if (kind == EntryKind::Folder) {
      if (depth >= kDeepestTree) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
      std::vector<TreeEntry> entries;
      first = listFull(full, entries);
      for (const TreeEntry& entry : entries)
        if (const std::error_code ec = removeFull(full + L"\\" + wide(entry.name), depth + 1); ec && !first) first = ec;
    }
  }
  // Opened again, not followed: whatever has the name now is what is deleted.
  FileHandle h = openNoFollow(full, DELETE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING);
  if (!h.valid()) return first ? first : lastError();
  if (!whereAsked(h.get(), full)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  if (const std::error_code ec = deleteOpen(h.get()); ec && !first) first = ec;
  return first;
}

std::error_code listFull(const std::wstring& folder, std::vector<TreeEntry>& entries) {
  return findEach(std::filesystem::path(folder), [&](const WIN32_FIND_DATAW& found) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") entries.push_back({narrow(name), kindOfAttributes(found.dwFileAttributes)});
  });
}

}  // namespace

std::error_code ConfinedTree::removeFile(std::string_view path) const {
  Place place;
  if (std::error_code ec = enter(root_->path, path, false, false, place)) return ec;
  FileHandle h = openNoFollow(place.full(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING);
  if (!h.valid()) return lastError();
  BY_HANDLE_FILE_INFORMATION info{};
  switch (kindOfOpen(h.get(), place.full(), info)) {
    case EntryKind::Folder: return std::make_error_code(std::errc::is_a_directory);
    case EntryKind::Unreachable: return lastError();
    case EntryKind::Link:
      // A link the system follows cannot be removed without removing what it leads to.
      if (!(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
      break;
    default: break;
  }
  return deleteOpen(h.get());
}

std::error_code ConfinedTree::removeTree(std::string_view path) const {
  Place place;
  if (std::error_code ec = enter(root_->path, path, false, false, place)) {
    const int code = ec.value();
    return ec.category() == std::system_category() && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
               ? std::error_code()
               : ec;
  }
  return removeFull(place.full(), 0);
}

std::error_code ConfinedTree::list(std::string_view path, std::vector<TreeEntry>& entries) const {
  Place place;
  if (std::error_code ec = enter(root_->path, path, false, true, place)) return ec;
  return listFull(place.folder, entries);
}

EntryKind ConfinedTree::kind(std::string_view path) const {
  Place place;
  if (enter(root_->path, path, false, false, place)) return EntryKind::Unreachable;
  FileHandle h = openNoFollow(place.full(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING);
  if (!h.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? EntryKind::Missing : EntryKind::Unreachable;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  return kindOfOpen(h.get(), place.full(), info);
}

std::optional<FileFacts> ConfinedTree::facts(std::string_view path) const {
  Place place;
  if (enter(root_->path, path, false, false, place)) return std::nullopt;
  FileHandle h = openNoFollow(place.full(), FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h.valid() || kindOfOpen(h.get(), place.full(), info) != EntryKind::File) return std::nullopt;
  const uint64_t index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // FILETIME counts 100 ns from 1601; 11644473600 s lie between 1601 and 1970.
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                             info.ftLastWriteTime.dwLowDateTime);
  return FileFacts{{info.dwVolumeSerialNumber, 0, index}, size, (ticks - 116444736000000000) * 100};
}

}  // namespace plughost::keep
