// libwinapi: the Win32 subset the plugins and the host call, on POSIX.
// One shared library, so a block one plugin allocates is freed by the host
// with the same GlobalFree.
#include "block_pool.h"
#include "utf8.h"
#include "winapi_posix.h"
#include "winapi_testing.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local DWORD lastError = 0;

std::atomic<long> liveBlocks{0};
std::atomic<long> liveHeapBlocks{0};
std::atomic<long> openFiles{0};
std::atomic<long> faultCountdown[WinapiFaultKinds];
std::atomic<int> faultFired[WinapiFaultKinds];

// True when an armed switch says this call must fail.
bool injectedFault(WinapiFault kind) {
  long n = faultCountdown[kind].load();
  while (n > 0) {
    if (faultCountdown[kind].compare_exchange_weak(n, n - 1)) {
      if (n == 1) {
        faultFired[kind] = 1;
        return true;
      }
      return false;
    }
  }
  return false;
}

struct FileObject {
  int fd;
};

// A live global block: the bytes asked for, and for a block of the pool its
// capacity (0: from malloc or calloc alone).
struct BlockRecord {
  size_t size;
  size_t capacity;
};

std::mutex blocksMutex;
std::unordered_map<void*, BlockRecord>& blocks() {
  static auto* map = new std::unordered_map<void*, BlockRecord>();
  return *map;
}

// HeapAlloc's blocks, apart from the global ones (they are not handed to the host).
std::unordered_map<void*, BlockRecord>& heapBlocks() {
  static auto* map = new std::unordered_map<void*, BlockRecord>();
  return *map;
}

// The one heap there is; its handle is only compared.
char processHeap;

// The memory of a new block: large ones from the pool (block_pool.h).
winapi::PoolBlock newBlockMemory(UINT flags, SIZE_T bytes) {
  const bool zeroed = (flags & GMEM_ZEROINIT) != 0;
  if (bytes >= winapi::kPooledMinimum) return winapi::takeLarge(bytes, zeroed);
  void* block = zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  return {block, 0};
}

void freeBlockMemory(void* memory, const BlockRecord& record) {
  if (record.capacity != 0)
    winapi::giveLarge({memory, record.capacity});
  else
    std::free(memory);
}

// A Windows path in UTF-16 becomes a POSIX path in UTF-8, every '\' a '/';
// a lone surrogate U+DC80 to U+DCFF is the escape of a byte that is not UTF-8
// (as the host makes paths from file names) and becomes that byte again.
std::string posixPath(LPCWSTR name) {
  std::string out;
  for (size_t i = 0; name[i] != 0; ++i) {
    uint32_t cp = name[i];
    if (cp >= 0xD800 && cp < 0xDC00 && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      ++i;
    } else if (utf8::isEscapedByte(cp)) {
      out += static_cast<char>(cp - utf8::kEscapedByteBase);
      continue;
    }
    if (cp == '\\') cp = '/';
    utf8::append(out, cp);
  }
  return out;
}

// Windows-1252 code points of the bytes 0x80 to 0x9F; the five bytes that the
// code page leaves undefined map to the C1 control of the same value.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t cp1252(unsigned char b) { return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b); }

}  // namespace

extern "C" {

DWORD GetLastError(void) { return lastError; }
void SetLastError(DWORD errorCode) { lastError = errorCode; }

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/, void* /*securityAttributes*/,
                   DWORD creationDisposition, DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  if (injectedFault(WinapiFaultCreateFile)) {
    lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  if (fileName == nullptr || creationDisposition != OPEN_EXISTING) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_HANDLE_VALUE;
  }
  // Opened non-blocking, so that a FIFO without a writer (or a device) cannot
  // hold the call; only a regular file is kept, and then reads block again.
  int flags = O_CLOEXEC | O_NONBLOCK;
  const bool read = desiredAccess & GENERIC_READ, write = desiredAccess & GENERIC_WRITE;
  flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  const int fd = ::open(posixPath(fileName).c_str(), flags);
  if (fd < 0) {
    lastError = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  // Windows refuses a folder here; FIFOs, devices and sockets have no
  // counterpart a plugin could read as a file, so they are refused alike.
  struct stat st;
  const int status = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  auto* object = new (std::nothrow) FileObject{fd};
  if (object == nullptr) {
    ::close(fd);
    lastError = ERROR_NOT_ENOUGH_MEMORY;
    return INVALID_HANDLE_VALUE;
  }
  ++openFiles;
  lastError = 0;
  return object;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, void* /*overlapped*/) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  if (injectedFault(WinapiFaultReadFile)) {
    lastError = ERROR_READ_FAULT;
    return FALSE;
  }
  const int fd = static_cast<FileObject*>(file)->fd;
  auto* out = static_cast<unsigned char*>(buffer);
  DWORD done = 0;
  while (done < bytesToRead) {  // a read past the end succeeds with the bytes that are there
    const ssize_t n = ::read(fd, out + done, bytesToRead - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      lastError = ERROR_READ_FAULT;
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (bytesRead != nullptr) *bytesRead = done;
  lastError = 0;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) {
    lastError = ERROR_INVALID_HANDLE;
    return INVALID_SET_FILE_POINTER;
  }
  if (injectedFault(WinapiFaultSetFilePointer)) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_SET_FILE_POINTER;
  }
  const int fd = static_cast<FileObject*>(file)->fd;
  int64_t distance = distanceToMove;  // without a high half the distance is signed 32 bits
  if (distanceToMoveHigh != nullptr)
    distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
                                    static_cast<uint32_t>(distanceToMove));
  int64_t base = 0;
  if (moveMethod == FILE_CURRENT) {
    base = ::lseek(fd, 0, SEEK_CUR);
  } else if (moveMethod == FILE_END) {
    struct stat st;
    base = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  } else if (moveMethod != FILE_BEGIN) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0 || (distance < 0 && base + distance < 0)) {
    lastError = ERROR_NEGATIVE_SEEK;
    return INVALID_SET_FILE_POINTER;
  }
  const int64_t target = base + distance;  // beyond the end is allowed
  if (::lseek(fd, target, SEEK_SET) < 0) {
    lastError = ERROR_INVALID_PARAMETER;
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceToMoveHigh != nullptr) *distanceToMoveHigh = static_cast<LONG>(target >> 32);
  lastError = 0;
  return static_cast<DWORD>(target);
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
  struct stat st;
  if (file == nullptr || file == INVALID_HANDLE_VALUE || ::fstat(static_cast<FileObject*>(file)->fd, &st) != 0) {
    lastError = ERROR_INVALID_HANDLE;
    return INVALID_FILE_SIZE;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size >> 32);
  lastError = 0;
  return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE object) {
  if (object == nullptr || object == INVALID_HANDLE_VALUE) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  auto* file = static_cast<FileObject*>(object);
  ::close(file->fd);
  delete file;
  --openFiles;
  return TRUE;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (injectedFault(WinapiFaultGlobalAlloc)) {
    lastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  // Blocks are fixed: the handle is the address. Without GMEM_ZEROINIT the
  // bytes are unspecified, as on Windows.
  const winapi::PoolBlock memory = newBlockMemory(flags, bytes);
  void* block = memory.memory;
  if (block == nullptr) {
    lastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  const BlockRecord record{bytes, memory.capacity};
  try {
    std::lock_guard<std::mutex> lock(blocksMutex);
    blocks().emplace(block, record);
  } catch (...) {
    freeBlockMemory(block, record);
    lastError = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  ++liveBlocks;
  return block;
}

LPVOID GlobalLock(HGLOBAL memory) { return memory; }

BOOL GlobalUnlock(HGLOBAL /*memory*/) {
  lastError = NO_ERROR;  // a fixed block has no lock count
  return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  BlockRecord record{};
  {
    std::lock_guard<std::mutex> lock(blocksMutex);
    const auto it = blocks().find(memory);
    if (it == blocks().end()) {
      lastError = ERROR_INVALID_HANDLE;
      return memory;  // failure: the handle is returned
    }
    record = it->second;
    blocks().erase(it);
  }
  freeBlockMemory(memory, record);
  --liveBlocks;
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  std::lock_guard<std::mutex> lock(blocksMutex);
  const auto it = blocks().find(memory);
  if (it == blocks().end()) {
    lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  return it->second.size;
}

HANDLE GetProcessHeap(void) { return &processHeap; }

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != &processHeap || injectedFault(WinapiFaultHeapAlloc)) return nullptr;
  const winapi::PoolBlock memory = newBlockMemory((flags & HEAP_ZERO_MEMORY) != 0 ? GMEM_ZEROINIT : GMEM_FIXED, bytes);
  if (memory.memory == nullptr) return nullptr;
  const BlockRecord record{bytes, memory.capacity};
  try {
    std::lock_guard<std::mutex> lock(blocksMutex);
    heapBlocks().emplace(memory.memory, record);
  } catch (...) {
    freeBlockMemory(memory.memory, record);
    return nullptr;
  }
  ++liveHeapBlocks;
  return memory.memory;
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, LPVOID memory) {
  if (memory == nullptr) return TRUE;
  BlockRecord record{};
  {
    std::lock_guard<std::mutex> lock(blocksMutex);
    const auto it = heapBlocks().find(memory);
    if (heap != &processHeap || it == heapBlocks().end()) {
      lastError = ERROR_INVALID_PARAMETER;
      return FALSE;
    }
    record = it->second;
    heapBlocks().erase(it);
  }
  freeBlockMemory(memory, record);
  --liveHeapBlocks;
  return TRUE;
}

int MultiByteToWideChar(UINT /*codePage*/, DWORD /*flags*/, LPCSTR multiByteStr, int multiByteCount, LPWSTR wideCharStr,
                        int wideCharCount) {
  // Every code page is served as Windows-1252, a single-byte code page.
  if (multiByteStr == nullptr || multiByteCount == 0 || wideCharCount < 0) {
    lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  const size_t length = multiByteCount < 0 ? std::strlen(multiByteStr) + 1 : static_cast<size_t>(multiByteCount);
  if (wideCharCount == 0) return static_cast<int>(length);
  if (length > static_cast<size_t>(wideCharCount)) {
    lastError = ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  for (size_t i = 0; i < length; ++i) wideCharStr[i] = cp1252(static_cast<unsigned char>(multiByteStr[i]));
  return static_cast<int>(length);
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  // %s (a wide text), %d and %%; as on Windows the output stops at 1024 units.
  constexpr size_t kLimit = 1024;
  va_list args;
  va_start(args, format);
  size_t n = 0;
  auto put = [&](char16_t c) {
    if (n < kLimit - 1) buffer[n++] = c;
  };
  for (size_t i = 0; format[i] != 0; ++i) {
    if (format[i] != u'%') {
      put(format[i]);
      continue;
    }
    const char16_t directive = format[++i];
    if (directive == u's') {
      const char16_t* text = va_arg(args, const char16_t*);
      for (size_t k = 0; text != nullptr && text[k] != 0; ++k) put(text[k]);
    } else if (directive == u'd') {
      const long long value = va_arg(args, int);
      char digits[24];
      const int len = std::snprintf(digits, sizeof digits, "%lld", value);
      for (int k = 0; k < len; ++k) put(static_cast<char16_t>(digits[k]));
    } else if (directive == u'%') {
      put(u'%');
    } else if (directive == 0) {
      break;
    } else {
      put(u'%');
      put(directive);
    }
  }
  va_end(args);
  buffer[n] = 0;
  return static_cast<int>(n);
}

long WinapiLiveGlobalBlocks(void) { return liveBlocks.load(); }
long WinapiLiveHeapBlocks(void) { return liveHeapBlocks.load(); }
long WinapiOpenFiles(void) { return openFiles.load(); }

void WinapiFailNth(WinapiFault kind, long n) {
  faultFired[kind] = 0;
  faultCountdown[kind] = n;
}

void WinapiResetFaults(void) {
  for (int k = 0; k < WinapiFaultKinds; ++k) WinapiFailNth(static_cast<WinapiFault>(k), 0);
}

int WinapiFaultFired(WinapiFault kind) { return faultFired[kind].load(); }

}  // extern "C"
