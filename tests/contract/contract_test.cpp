// The common calls of every plugin built in this tree, as a host sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "test_support.h"

namespace {

struct Expected {
  const char* name;
  NamingForm form;
  PluginFamily family;
  bool hasGetImageInfo;
  const char16_t* extensions;
  const char16_t* about;
};

const Expected kPlugins[] = {
    {"palimage", NamingForm::Plain, PluginFamily::Image, true, u"spr",
     u"palimage 1.0 - 8-bit paletted sprite (.spr) reader"},
    {"tilesheet", NamingForm::Prefixed, PluginFamily::Image, true, u"dtx;zip;dmm",
     u"tilesheet 1.0 - Glimmerfold texture sheet reader"},
    {"splitarchive", NamingForm::Prefixed, PluginFamily::Archive, false, u"DAT",
     u"splitarchive 1.0 - Glimmerfold TEX archive (TEX.DAT) reader"},
    {"flatarchive", NamingForm::Plain, PluginFamily::Archive, false, u"bin",
     u"flatarchive 1.0 - PACK archive (.bin) reader"},
    {"dibimage", NamingForm::Plain, PluginFamily::Image, false, u"bmp",
     u"dibimage 1.0 - uncompressed 8/24-bit bitmap (.bmp) reader"},
};

bool built(const char* name) {
  std::stringstream list(ORVA_BUILT_PLUGINS);
  for (std::string item; std::getline(list, item, ',');)
    if (item == name) return true;
  return false;
}

TEST(Contract, EveryPluginAsTheHostSeesIt) {
  for (const Expected& e : kPlugins) {
    if (!built(e.name)) continue;
    SCOPED_TRACE(e.name);
    const Plugin& p = plugin(e.name);
    EXPECT_EQ(p.namingForm(), e.form);
    EXPECT_EQ(p.family(), e.family);
    EXPECT_EQ(p.hasGetImageInfo(), e.hasGetImageInfo);

    PluginInfo info;
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(p.getPluginInfo(&info), ResultCode::Ok);
    EXPECT_EQ(info.code1, 1);
    EXPECT_EQ(info.code2, 4);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.extensions)), e.extensions);

    WCHAR text[kAboutUnits];
    std::memset(text, 0xEE, sizeof text);
    int32_t flag = 0;
    ASSERT_EQ(p.about(&flag, text, reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEAD))), ResultCode::Ok);
    EXPECT_EQ(flag, 1);
    const std::u16string about(reinterpret_cast<const char16_t*>(text));
    EXPECT_EQ(about, e.about);
    EXPECT_LE(about.size(), 59u) << "hosts size their buffers for 59 units";

    EXPECT_EQ(p.close(nullptr), ResultCode::NoHandle);
    if (e.family == PluginFamily::Image) {
      ImageHeader header{};
      ImageBuffers buffers{};
      EXPECT_EQ(p.getImage(nullptr, &header, &buffers, -5), ResultCode::NoHandle);
      if (e.hasGetImageInfo) {
        ImageInfo imageInfo{};
        EXPECT_EQ(p.getImageInfo(nullptr, &imageInfo, -5), ResultCode::NoHandle);
      }
    } else {
      ListCounts counts{};
      HGLOBAL a = nullptr, b = nullptr;
      EXPECT_EQ(p.getFileList(nullptr, &counts, &a, &b), ResultCode::NoHandle);
      EXPECT_EQ(p.getFile(nullptr, 1, 0, &a), ResultCode::NoHandle);
    }
  }
}

}  // namespace
