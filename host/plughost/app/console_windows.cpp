#include "console_windows.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "host_text.h"
#include "utf8.h"

namespace plughost {

namespace {

// The length of the longest prefix of text that ends on a whole UTF-8
// sequence: a sequence split between two writes is kept for the next.
size_t wholeSequences(const std::string& text) {
  size_t end = text.size();
  size_t back = 0;
  while (back < 4 && back < end && (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back == end) return end;
  const auto lead = static_cast<unsigned char>(text[end - 1 - back]);
  const size_t len = std::max<size_t>(1, utf8::sequenceLength(lead));  // a byte that begins none goes out
  return len > back + 1 ? end - 1 - back : end;
}

class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ~ConsoleBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? traits_type::not_eof(c) : c;
    pending_ += traits_type::to_char_type(c);
    if (c == '\n' || pending_.size() >= 4096) sync();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    pending_.append(text, static_cast<size_t>(n));
    if (pending_.find('\n') != std::string::npos || pending_.size() >= 4096) sync();
    return n;
  }
  int sync() override {
    const size_t whole = wholeSequences(pending_);
    const std::u16string wide = utf8ToUtf16(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(console_, reinterpret_cast<const wchar_t*>(wide.data() + done), chunk, &written, nullptr) ||
          written == 0)
        return -1;
      done += written;
    }
    return 0;
  }

 private:
  HANDLE console_;
  std::string pending_;
};

// The console behind this standard handle, or null when it is a file or pipe.
HANDLE consoleOf(DWORD which, DWORD& mode) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

}  // namespace

ConsoleText::ConsoleText()
    : out_{&std::cout, std::cout.rdbuf(), nullptr}, err_{&std::cerr, std::cerr.rdbuf(), nullptr} {
  // Text that reaches the console by other roads (printf, a plugin) in UTF-8 too.
  SetConsoleOutputCP(CP_UTF8);
  const DWORD which[] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  Redirect* redirects[] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    Redirect& r = *redirects[i];
    DWORD mode = 0;
    HANDLE console = consoleOf(which[i], mode);
    if (console == nullptr) continue;
    r.handle = console;
    r.mode = mode;
    // The progress line clears itself with "ESC [2K"; consoles of Windows 10
    // and later understand that once asked to (older ones refuse the mode).
    SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    r.console = std::make_unique<ConsoleBuffer>(console);
    r.stream->rdbuf(r.console.get());
  }
}

ConsoleText::~ConsoleText() {
  for (Redirect* r : {&out_, &err_}) {
    r->stream->flush();
    r->stream->rdbuf(r->original);
    if (r->handle != nullptr) SetConsoleMode(static_cast<HANDLE>(r->handle), static_cast<DWORD>(r->mode));
  }
}

}  // namespace plughost
