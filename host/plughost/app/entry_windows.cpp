// The program entry on Windows: the arguments arrive as UTF-16 and are handed
// on as UTF-8, like the bytes of a Linux command line. When Explorer started
// plughost (something dropped on it), its console window would close as soon
// as the run ends; then the summary stays up until a key is pressed.
#include <conio.h>
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "console_windows.h"
#include "host_text.h"
#include "launch.h"

namespace {

std::string utf8(const wchar_t* text) {
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), std::wcslen(text)));
}

// The program's own file: argv[0] may be relative, short or lack ".exe".
std::string selfPath(const wchar_t* argv0) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return utf8(argv0);
    if (n < buffer.size()) return utf8(buffer.substr(0, n).c_str());
    buffer.resize(buffer.size() * 2);
  }
}

// True when this process is the only one on its console: the console was made
// for it (a start from Explorer), not one a shell or a script runs it in.
bool ownConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.push_back(selfPath(argc > 0 ? argv[0] : L"plughost"));
  for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
  plughost::ConsoleText console;
  if (args.size() == 1 && ownConsole()) {
    // Opened with a double click: nothing to do but say how it is used.
    std::cout << "plughost converts the pictures of game files to PNG files.\n\n"
                 "Drag a game folder (or some files) onto plughost.exe: each is converted into\n"
                 "a folder of the same name with \"-png\" added, beside it, with an index.html\n"
                 "to look at them. For all the commands, run \"plughost --help\" in a console.\n"
                 "\nPress any key to close this window."
              << std::flush;
    _getwch();
    return 2;  // a usage error, as without arguments from a console
  }
  const plughost::LaunchResult result = plughost::launch(args);
  if (result.dropped && ownConsole()) {
    std::cout << "\nPress any key to close this window." << std::flush;
    _getwch();
  }
  return result.exitCode;
}
