// Standard output and error on a Windows console: UTF-8 text written through
// WriteConsoleW, so that any name shows as it is whatever the console's code
// page. Output into a file or a pipe stays UTF-8 bytes, as on Linux.
#pragma once

#include <iostream>
#include <memory>
#include <streambuf>

namespace plughost {

// While alive, std::cout and std::cerr that are consoles write through
// WriteConsoleW, with the terminal sequences of the progress line understood;
// the streams and consoles get their own buffers and modes back at the end of
// its scope.
class ConsoleText {
 public:
  ConsoleText();
  ~ConsoleText();
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

 private:
  struct Redirect {
    std::ostream* stream;
    std::streambuf* original;
    std::unique_ptr<std::streambuf> console;
    void* handle = nullptr;  // the console's, when the stream is one
    unsigned long mode = 0;  // its mode before, given back at the end
  };
  Redirect out_;
  Redirect err_;
};

}  // namespace plughost
