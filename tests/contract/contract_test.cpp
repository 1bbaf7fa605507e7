// The common calls of every plugin built in this tree, as a host sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "test_support.h"

namespace {

// One row of the table below per plugin. family picks the calls the null-handle test makes, and
// hasGetImageInfo both is checked against the plugin and decides whether getImageInfo is called at
// all. The texts are compared whole, so a changed version or wording needs a change here too.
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

// Splits the comma-separated list and compares whole items, so a name that is only part of a
// longer one does not match. Blanks are not trimmed: "a, b" gives the items "a" and " b".
bool built(const char* name) {
  std::stringstream list(ORVA_BUILT_PLUGINS);
  for (std::string item; std::getline(list, item, ',');)
    if (item == name) return true;
  return false;
}

TEST(Contract, EveryPluginAsTheHostSeesIt) {
  for (const Expected& e : kPlugins) {
    // A plugin left out of the build is passed over without a failure.
    if (!built(e.name)) continue;
    SCOPED_TRACE(e.name);
    const Plugin& p = plugin(e.name);
    EXPECT_EQ(p.namingForm(), e.form);
    EXPECT_EQ(p.family(), e.family);
    EXPECT_EQ(p.hasGetImageInfo(), e.hasGetImageInfo);

    PluginInfo info;
    // The fill keeps an unwritten field from passing as 1 or 4, or as the zero that ends the
    // extensions.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(p.getPluginInfo(&info), ResultCode::Ok);
    EXPECT_EQ(info.code1, 1);
    EXPECT_EQ(info.code2, 4);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.extensions)), e.extensions);

    WCHAR text[kAboutUnits];
    std::memset(text, 0xEE, sizeof text);
    int32_t flag = 0;
    // The last argument points at no object, so a plugin that read through it would most likely
    // crash here.
    ASSERT_EQ(p.about(&flag, text, reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEAD))), ResultCode::Ok);
    EXPECT_EQ(flag, 1);
    const std::u16string about(reinterpret_cast<const char16_t*>(text));
    EXPECT_EQ(about, e.about);
    EXPECT_LE(about.size(), 59u) << "hosts size their buffers for 59 units";
    uint16_t after;
    // about.size() is the index of the terminator: a text of 10 units ends at text[10], and
    // text[11] must still hold the fill.
    std::memcpy(&after, text + about.size() + 1, sizeof after);
    EXPECT_EQ(after, 0xEEEE) << "nothing is written after the terminator";
  }
}

// Every call that takes a handle answers NoHandle for a null one before
// anything else, and leaves its out arguments as they were.
TEST(Contract, NullHandlesAnswerNoHandleAndWriteNothing) {
  // Not null, so a plugin that cleared an out argument would be noticed as well as one that stored
  // a block in it.
  const HGLOBAL unset = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(0x5EEDB10C));
  for (const Expected& e : kPlugins) {
    if (!built(e.name)) continue;
    SCOPED_TRACE(e.name);
    const Plugin& p = plugin(e.name);
    EXPECT_EQ(p.close(nullptr), ResultCode::NoHandle);
    if (e.family == PluginFamily::Image) {
      ImageHeader header, headerBefore;
      std::memset(&header, 0xAB, sizeof header);
      headerBefore = header;
      ImageBuffers buffers{unset, unset};
      // The same answer for index -5 and for index 0 shows that the handle is judged before the
      // index.
      EXPECT_EQ(p.getImage(nullptr, &header, &buffers, -5), ResultCode::NoHandle);
      EXPECT_EQ(p.getImage(nullptr, &header, &buffers, 0), ResultCode::NoHandle);
      EXPECT_EQ(std::memcmp(&header, &headerBefore, sizeof header), 0);
      EXPECT_EQ(buffers.pixels, unset);
      EXPECT_EQ(buffers.palette, unset);
      if (e.hasGetImageInfo) {
        ImageInfo info, infoBefore;
        std::memset(&info, 0xAB, sizeof info);
        infoBefore = info;
        EXPECT_EQ(p.getImageInfo(nullptr, &info, -5), ResultCode::NoHandle);
        EXPECT_EQ(p.getImageInfo(nullptr, &info, 0), ResultCode::NoHandle);
        EXPECT_EQ(std::memcmp(&info, &infoBefore, sizeof info), 0);
      }
    } else {
      ListCounts counts{-3, -3};
      HGLOBAL extra = unset, entries = unset, block = unset;
      EXPECT_EQ(p.getFileList(nullptr, &counts, &extra, &entries), ResultCode::NoHandle);
      // Four calls: each mode with a negative index and with index 0.
      for (int32_t mode : {0, 1})
        for (int32_t index : {-5, 0}) EXPECT_EQ(p.getFile(nullptr, mode, index, &block), ResultCode::NoHandle);
      EXPECT_EQ(counts.memberCount, -3);
      EXPECT_EQ(counts.secondCount, -3);
      EXPECT_EQ(extra, unset);
      EXPECT_EQ(entries, unset);
      EXPECT_EQ(block, unset);
    }
  }
}

}  // namespace
