// The Win32 semantics the plugins rely on. Natively these test our own layer;
// under Wine the same tests hold the layer's model against the real one.
#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// Calls file, heap, text formatting and code page functions of the Win32 API and checks their
// results and error codes. The file tests write a file into a TempDir and open it through
// OpenedFile, which closes the handle when it goes out of scope, so an assertion that leaves the
// test early does not leave the file open. Two blocks depend on the build: the FIFO and socket
// test needs a system other than Windows, and the fault switches need ORVA_HAS_WINAPI_TESTING.
// Both compare resourceCounts() with a snapshot taken earlier, so handles and blocks must be
// released before that comparison.
struct OpenedFile {
  HANDLE handle;
  explicit OpenedFile(const std::filesystem::path& path)
      : handle(CreateFileW(asWide(pluginPath(path)), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OpenedFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

TEST(Win32Layer, ReadPastTheEndDeliversTheBytesThatAreThere) {
  TempDir dir;
  OpenedFile file(dir.write("five.bin", {1, 2, 3, 4, 5}));
  ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
  uint8_t buffer[16] = {};
  // Preset to a value that neither read can give, so a call that leaves the count unset is
  // noticed.
  DWORD got = 99;
  // Asks for 16 bytes of a 5-byte file: a short read is still a success, and the count alone tells
  // how much arrived.
  ASSERT_TRUE(ReadFile(file.handle, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(buffer[4], 5);
  ASSERT_TRUE(ReadFile(file.handle, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 0u);  // at the end: success with 0 bytes
}

TEST(Win32Layer, SeekNegativeFailsAndBeyondTheEndSucceeds) {
  TempDir dir;
  OpenedFile file(dir.write("five.bin", {1, 2, 3, 4, 5}));
  ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
  // Cleared first, so that the error checked below must come from the failed seek.
  SetLastError(0);
  EXPECT_EQ(SetFilePointer(file.handle, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_NE(GetLastError(), 0u);
  // The pointer may stand at 100 in a 5-byte file; the read that follows then delivers 0 bytes, as
  // at the end.
  EXPECT_EQ(SetFilePointer(file.handle, 100, nullptr, FILE_BEGIN), 100u);
  uint8_t b = 0;
  DWORD got = 7;
  EXPECT_TRUE(ReadFile(file.handle, &b, 1, &got, nullptr));
  EXPECT_EQ(got, 0u);
  LONG high = 0;
  // With a high half given, the distance has 64 bits and the new position's high half is stored
  // back into it. Offset 3 is the fourth byte, hence the 4 read below.
  EXPECT_EQ(SetFilePointer(file.handle, 3, &high, FILE_BEGIN), 3u);
  EXPECT_EQ(high, 0);
  EXPECT_TRUE(ReadFile(file.handle, &b, 1, &got, nullptr));
  EXPECT_EQ(b, 4);
  // Counted from the size and not from the current position, which is 4 after the read: 5 - 2 = 3.
  EXPECT_EQ(SetFilePointer(file.handle, -2, nullptr, FILE_END), 3u);
}

TEST(Win32Layer, FileSizeGivesTheLowHalfAndStoresTheHighHalf) {
  TempDir dir;
  OpenedFile file(dir.write("seven.bin", Bytes(7, 0xAA)));
  ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
  // Not 0 beforehand, so the check below proves that the high half was written.
  DWORD high = 123;
  EXPECT_EQ(GetFileSize(file.handle, &high), 7u);
  EXPECT_EQ(high, 0u);
}

TEST(Win32Layer, MissingFilesAndFoldersCannotBeOpened) {
  TempDir dir;
  OpenedFile missing(dir.path() / "missing.bin");
  EXPECT_EQ(missing.handle, INVALID_HANDLE_VALUE);
  // Read before the next open, which may replace the thread's last error.
  EXPECT_NE(GetLastError(), 0u);
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, which OpenedFile does not
  // pass.
  OpenedFile folder(dir.path());
  EXPECT_EQ(folder.handle, INVALID_HANDLE_VALUE);
}

TEST(Win32Layer, ZeroInitBlocksAreFixedAndZeroFilled) {
  // Without GMEM_MOVEABLE the block is fixed, which lets the test use the handle as a pointer.
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, 4096);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);  // a fixed block's handle is its address
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(GlobalSize(block), 4096u);
  GlobalUnlock(block);
  // GlobalFree returns null on success and the handle on failure.
  EXPECT_EQ(GlobalFree(block), nullptr);
}

// Large freed blocks may be handed out again (a pool on POSIX, shared by
// GlobalAlloc and HeapAlloc): a new block asked zeroed is still zero-filled,
// of the size asked, and apart from every live one.
TEST(Win32Layer, BlocksAfterFreedOnesAreZeroFilledAtTheirSize) {
  // One row per API, so that the same steps run for both. The free functions turn two opposite
  // conventions into true for success: GlobalFree gives null, HeapFree gives nonzero. The global
  // flag marks the blocks that GlobalSize may be asked about.
  struct Allocator {
    const char* name;
    bool global;
    void* (*zeroed)(size_t);
    void* (*uncleared)(size_t);
    bool (*free)(void*);
  };
  const Allocator allocators[] = {
      {"GlobalAlloc", true, [](size_t n) -> void* { return GlobalAlloc(GMEM_ZEROINIT, n); },
       [](size_t n) -> void* { return GlobalAlloc(GMEM_FIXED, n); }, [](void* p) { return GlobalFree(p) == nullptr; }},
      {"HeapAlloc", false, [](size_t n) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, n); },
       [](size_t n) { return HeapAlloc(GetProcessHeap(), 0, n); },
       [](void* p) { return HeapFree(GetProcessHeap(), 0, p) != FALSE; }},
  };
  struct Case {
    size_t freed, asked;
  };
  for (const Allocator& a : allocators) {
    // The sizes ask for the same again, small and large, then for slightly less (3145728 - 4096 =
    // 3141632), for a third, and for more than the freed block could hold.
    for (const Case c : {Case{4096, 4096}, Case{3u << 20, 3u << 20}, Case{3u << 20, (3u << 20) - 4096},
                         Case{3u << 20, 1u << 20}, Case{2u << 20, 3u << 20}}) {
      SCOPED_TRACE(std::string(a.name) + ": " + std::to_string(c.freed) + " freed, " + std::to_string(c.asked) +
                   " asked");
      // Stays allocated through the whole case; its 0x5A pattern shows whether the new block
      // overlaps it.
      void* kept = a.zeroed(c.freed);
      void* dirty = a.uncleared(c.freed);
      ASSERT_NE(kept, nullptr);
      ASSERT_NE(dirty, nullptr);
      std::memset(kept, 0x5A, c.freed);
      // Fills the block before it is freed, so memory that is handed out again without clearing
      // shows up as 0xAB.
      std::memset(dirty, 0xAB, c.freed);
      EXPECT_TRUE(a.free(dirty));
      void* block = a.zeroed(c.asked);
      ASSERT_NE(block, nullptr);
      if (a.global) {
        // A reused larger block must report the size asked for now, not the one it had before.
        EXPECT_EQ(GlobalSize(block), c.asked);
      }
      const auto* bytes = static_cast<const uint8_t*>(block);
      for (size_t i = 0; i < c.asked; ++i) ASSERT_EQ(bytes[i], 0) << i;
      std::memset(block, 0x11, c.asked);  // the live block beside it is untouched
      const auto* other = static_cast<const uint8_t*>(kept);
      for (size_t i = 0; i < c.freed; ++i) ASSERT_EQ(other[i], 0x5A) << i;
      EXPECT_TRUE(a.free(block));
      EXPECT_TRUE(a.free(kept));
    }
  }
}

TEST(Win32Layer, FormatsWideTextsNumbersAndPercent) {
  WCHAR out[64] = {};
  const int n = wsprintfW(out, wideText(u"%sTEX%d.DAT %d%%"), wideText(u"C:\\g\\"), 12, -1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), u"C:\\g\\TEX12.DAT -1%");
  // The count leaves out the terminator: 5 for the folder, 9 for TEX12.DAT, then a space, two for
  // -1 and one for the percent sign.
  EXPECT_EQ(n, 18);
}

TEST(Win32Layer, AnsiCodePageIsWindows1252) {
  // 0xE9 has the same value in Unicode, but 0x80 and 0x9F become U+20AC and U+0178, which tells
  // this code page from Latin-1.
  const char text[] = "a\\\xE9\x80\x9F";
  WCHAR out[16] = {};
  // A length of -1 means the text runs up to its terminator, which is converted too: 5 characters
  // + 1 = 6.
  const int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, out, 16);
  ASSERT_EQ(n, 6);  // the terminator counts
  const char16_t expected[] = {u'a', u'\\', 0x00E9, 0x20AC, 0x0178, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<char16_t>(out[i]), expected[i]) << i;
  WCHAR tooSmall[3];
  // Six characters do not fit into three, and the call reports 0 rather than the number that would
  // fit.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, tooSmall, 3), 0);
}

#ifndef _WIN32
// Windows has no FIFOs, devices or sockets among a folder's files; the layer
// refuses them as it refuses a folder, and at once: a FIFO without a writer
// would otherwise hold the open (and every host behind it) for ever.
TEST(Win32Layer, OnlyRegularFilesCanBeOpened) {
  TempDir dir;
  const auto fifo = dir.path() / "TEX1.DAT";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto socketPath = dir.path() / "s.sock";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because the strcpy below also writes the terminator into this fixed array.
  ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // Binding creates the socket's entry in the folder, so the path exists when it is opened below.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/null"), socketPath}) {
    const auto before = *resourceCounts();
    // The error is the opening thread's own.
    auto opening = std::async(std::launch::async, [&] {
      // The temporary is destroyed before GetLastError runs, but with a refused open it has no
      // handle to close, so CreateFileW's error is still in place.
      const bool refused = OpenedFile(path).handle == INVALID_HANDLE_VALUE;
      return std::pair(refused, GetLastError());
    });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Release the blocked open (a reader is waiting, so this succeeds) before failing.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // The writer stays open until the other thread has returned; closing it earlier could leave
      // that thread blocked again.
      opening.wait();
      if (writer >= 0) ::close(writer);
      FAIL() << "CreateFileW blocked on " << path;
    }
    const auto [refused, error] = opening.get();
    EXPECT_TRUE(refused) << path;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << path;
    // A refused open must not leave a file counted as open.
    EXPECT_EQ(*resourceCounts(), before) << path;
  }
  ::close(sock);
}
#endif

#ifdef ORVA_HAS_WINAPI_TESTING
TEST(Win32Layer, CountsAndFaultSwitches) {
  TempDir dir;
  const auto path = dir.write("x.bin", {1});
  const auto before = *resourceCounts();
  {
    // The inner scope closes the file before the counts are compared with the snapshot again.
    OpenedFile file(path);
    HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, 8);
    EXPECT_EQ(resourceCounts()->files, before.files + 1);
    EXPECT_EQ(resourceCounts()->blocks, before.blocks + 1);
    GlobalFree(block);
  }
  EXPECT_EQ(*resourceCounts(), before);

  // The second GlobalAlloc from here on fails, once: the third succeeds again.
  WinapiFailNth(WinapiFaultGlobalAlloc, 2);
  HGLOBAL first = GlobalAlloc(GMEM_ZEROINIT, 8);
  HGLOBAL second = GlobalAlloc(GMEM_ZEROINIT, 8);
  HGLOBAL third = GlobalAlloc(GMEM_ZEROINIT, 8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  // Tells that the armed call was really reached, not merely that a null came back.
  EXPECT_TRUE(WinapiFaultFired(WinapiFaultGlobalAlloc));
  GlobalFree(first);
  GlobalFree(third);

  WinapiFailNth(WinapiFaultCreateFile, 1);
  EXPECT_EQ(OpenedFile(path).handle, INVALID_HANDLE_VALUE);
  // Armed before the file is opened: opening it does not use up a fault set for ReadFile.
  WinapiFailNth(WinapiFaultReadFile, 1);
  {
    OpenedFile file(path);
    uint8_t b;
    DWORD got;
    EXPECT_FALSE(ReadFile(file.handle, &b, 1, &got, nullptr));
    WinapiFailNth(WinapiFaultSetFilePointer, 1);
    EXPECT_EQ(SetFilePointer(file.handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  }
  // Fault settings outlive the calls they hit, so they are cleared before other tests run.
  WinapiResetFaults();
  EXPECT_EQ(*resourceCounts(), before);
}
#endif

}  // namespace
