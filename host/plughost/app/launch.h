// How plughost starts: the command line as given, or the drag-and-drop form.
// Dropping files or folders on the program (or giving only existing paths, no
// subcommand) converts each into "<name>-png" beside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plughost {

// How --help tells of the drag-and-drop form.
inline constexpr const char* kDroppedHelp =
    "Files and folders given with no subcommand (as when they are dropped on the program) are each converted "
    "into <name>-png beside them.";

// The command line as the subcommands take it (argv[0] included, UTF-8).
int runCommandLine(int argc, char** argv);

// The files and folders of a drag-and-drop start, or nothing when the
// arguments are an ordinary command line: at least one argument, none an
// option, the first no subcommand name, and every one an existing file or
// folder.
std::optional<std::vector<std::string>> droppedItems(const std::vector<std::string>& args);

// The output folder of one dropped item: "<item>-png" beside it.
std::string droppedOutput(const std::string& item);

struct LaunchResult {
  int exitCode = 0;
  bool dropped = false;  // started in the drag-and-drop form
};

// Runs plughost on these arguments (argv[0] first, UTF-8).
LaunchResult launch(const std::vector<std::string>& args);

}  // namespace plughost
