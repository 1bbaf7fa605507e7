// The program entry on POSIX systems: arguments are already UTF-8 bytes.
#include <string>
#include <vector>

#include "launch.h"

int main(int argc, char** argv) { return plughost::launch(std::vector<std::string>(argv, argv + argc)).exitCode; }
