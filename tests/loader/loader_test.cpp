// The loader finds both naming forms, refuses libraries that are no plugins,
// and (32-bit Windows) catches a callee that does not remove its arguments.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.h"

namespace {

TEST(Loader, FindsThePlainNamingForm) {
  const Plugin& p = plugin("palimage");
  EXPECT_EQ(p.namingForm(), NamingForm::Plain);
  EXPECT_EQ(p.family(), PluginFamily::Image);
  EXPECT_TRUE(p.hasGetImageInfo());
}

TEST(Loader, RefusesMissingFilesAndNonPlugins) {
  std::string error;
  EXPECT_EQ(Plugin::load(pluginDir() / pluginFileName("no-such-plugin"), error), nullptr);
  EXPECT_FALSE(error.empty());
#ifndef _WIN32
  error.clear();
  EXPECT_EQ(Plugin::load(pluginDir() / "libwinapi.so", error), nullptr);  // a library, but no entry points
  EXPECT_FALSE(error.empty());
#endif
}

TEST(Loader, ResultCodesHaveTheirNames) {
  EXPECT_STREQ(resultCodeName(ResultCode::BadFormat), "BadFormat");
  EXPECT_STREQ(resultCodeName(ResultCode::NoHandle), "NoHandle");
  EXPECT_STREQ(resultCodeName(static_cast<ResultCode>(3)), "Unknown");
}

#ifdef ORVA_CDECL_PLUGIN_TEST
TEST(Loader, CatchesACalleeThatLeavesItsArgumentsOnTheStack) {
  const char* path = std::getenv("ORVA_CDECL_PLUGIN");
  ASSERT_NE(path, nullptr);
  std::string error;
  auto broken = Plugin::load(path, error);
  ASSERT_NE(broken, nullptr) << error;
  PluginInfo info{};
  EXPECT_THROW(broken->getPluginInfo(&info), StackImbalance);
  EXPECT_THROW(broken->close(nullptr), StackImbalance);
  // The real plugins pass the same check on every call.
  EXPECT_NO_THROW(plugin("palimage").getPluginInfo(&info));
  EXPECT_EQ(plugin("palimage").close(nullptr), ResultCode::NoHandle);
}
#endif

}  // namespace
