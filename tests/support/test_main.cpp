// main() of every test binary: --plugins DIR names the plugins under test.
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace detail {
extern std::filesystem::path pluginFolder;
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plugins") == 0 && i + 1 < argc) detail::pluginFolder = argv[++i];
  }
  if (detail::pluginFolder.empty()) {
    std::fprintf(stderr, "usage: %s --plugins DIR [gtest options]\n", argv[0]);
    return 2;
  }
  return RUN_ALL_TESTS();
}
