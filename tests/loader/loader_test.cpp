// The loader finds both naming forms, refuses libraries that are no plugins,
// and (32-bit Windows) catches a callee that does not remove its arguments.
// The host library owns what it opens and checks what a plugin hands back
// against the blocks it came in, here against a plugin that lies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>

#include "host_text.h"
#include "test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using plughost::OpenHandle;

// A lying plugin of that family (see lying_plugin.cpp), loaded once.
const plughost::LoadedPlugin& liar(const std::string& family) {
  // Lives as long as the process. References into a std::map survive later insertions, so the
  // plugins handed out here keep their addresses when another family is loaded.
  static std::map<std::string, plughost::LoadedPlugin> loaded;
  auto& slot = loaded[family];
  // A failed load throws before the slot is filled, so the next call tries again.
  if (!slot.plugin) {
    const char* dir = std::getenv("ORVA_LYING_PLUGINS");
    if (dir == nullptr) throw std::runtime_error("ORVA_LYING_PLUGINS is not set");
    std::string error;
    auto p = Plugin::load(std::filesystem::path(dir) / pluginFileName("lying_" + family), error);
    if (!p) throw std::runtime_error("cannot load the lying plugin: " + error);
    slot = plughost::describe(std::move(p));
  }
  return slot;
}

// Opened FromMemory; the first byte picks the lie. The bytes outlive the handle.
OpenHandle openLie(const std::string& family, const Bytes& lie) {
  // The span covers just the stored plugin, so the handle's owner is that very object, which the
  // first test checks by address.
  auto offer = plughost::offerMemory(std::span(&liar(family), 1), u"x.lie", lie);
  return std::move(offer.handle);
}

// The handles the image liar has open (reported through GetImageInfo).
int openInLiar(const OpenHandle& any) {
  // This plugin reports its count of open handles in bitsPerPixel, so any one open handle can be
  // asked about all of them.
  ImageInfo info{};
  EXPECT_EQ(any.plugin().getImageInfo(any.get(), &info, -1), ResultCode::Ok);
  return info.bitsPerPixel;
}

TEST(HostLibrary, AnOpenHandleIsClosedOnceByItsLastOwner) {
  static const Bytes good = {'g'};
  OpenHandle first = openLie("image", good);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first.hasOwner());
  EXPECT_EQ(&first.owner(), &liar("image"));
  EXPECT_EQ(first.kind(), static_cast<int32_t>(ContentKind::SingleImage));
  {
    OpenHandle second = openLie("image", good);
    // The counts are exact only while no other test leaves a handle open in this plugin, which is
    // loaded once and shared.
    EXPECT_EQ(openInLiar(first), 2);
    OpenHandle moved = std::move(second);
    EXPECT_FALSE(second);
    // Moving neither opens nor closes: the count stays at 2, and at the end of the block only
    // moved has a handle to close.
    EXPECT_EQ(openInLiar(moved), 2);
  }
  EXPECT_EQ(openInLiar(first), 1);
  OpenHandle third = openLie("image", good);
  // The right side is opened before the old handle is closed, so the count passes through 3 and
  // settles at 2.
  third = openLie("image", good);  // the handle it held is closed by the assignment
  EXPECT_EQ(openInLiar(first), 2);
  EXPECT_EQ(third.close(), ResultCode::Ok);
  EXPECT_FALSE(third);
  // The first close emptied the handle, so a second one answers NoHandle and the count below drops
  // just once, to 1.
  EXPECT_EQ(third.close(), ResultCode::NoHandle);
  EXPECT_EQ(openInLiar(first), 1);
}

TEST(HostLibrary, FramesAreCheckedAgainstTheirBlocks) {
  struct Case {
    char lie;
    bool ok;
  };
  // The first case is the honest one and shows that the checks let a good frame through; the other
  // four must fail with BadImage.
  for (const Case c : {Case{'g', true}, {'p', false}, {'i', false}, {'c', false}, {'n', false}}) {
    const Bytes lie = {static_cast<uint8_t>(c.lie)};
    OpenHandle image = openLie("image", lie);
    // The lying cases open normally too, so the refusal has to come from fetchFrame.
    ASSERT_TRUE(image) << c.lie;
    plughost::Frame frame;
    plughost::CallError error;
    EXPECT_EQ(plughost::fetchFrame(image, 0, frame, error), c.ok) << c.lie << ": " << error.detail;
    if (c.ok) {
      EXPECT_EQ(frame.view.width, 2u);
      EXPECT_EQ(frame.view.type, ColourType::Rgba);
      // The view points into the frame's own pixel block and is valid only as long as that block
      // is.
      EXPECT_EQ(frame.view.pixels, frame.pixels.bytes().data());
    } else {
      EXPECT_EQ(error.code, plughost::FailureCode::BadImage) << c.lie;
    }
  }
  // This lie is already caught when the summary is read, before any frame is fetched.
  const Bytes negative = {'m'};
  OpenHandle image = openLie("image", negative);
  plughost::ImageSummary summary;
  plughost::CallError error;
  EXPECT_FALSE(plughost::imageSummary(image, summary, error));
  EXPECT_EQ(error.code, plughost::FailureCode::BadImage);
}

TEST(HostLibrary, ListsAreReadWithinTheirEntryBlock) {
  const Bytes good = {'g'}, overlong = {'l'};
  OpenHandle archive = openLie("archive", good);
  ASSERT_TRUE(archive);
  std::vector<plughost::MemberInfo> members;
  plughost::CallError error;
  ASSERT_TRUE(plughost::listMembers(archive, members, error)) << error.detail;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "a");
  EXPECT_EQ(members[0].size, 7u);
  // The name fills its whole field with no terminator, so reading must stop after kPathUnits
  // characters.
  EXPECT_EQ(members[1].name, std::string(kPathUnits, 'b'));  // an unterminated name ends with its field

  OpenHandle lying = openLie("archive", overlong);
  EXPECT_FALSE(plughost::listMembers(lying, members, error));
  // An overlong list is refused as a whole with BadList, not cut down to the entries that fit.
  EXPECT_EQ(error.code, plughost::FailureCode::BadList);
}

// Text from a file (a manifest, a member name) may hold any bytes: it becomes
// a path and the path text again, unchanged, on every system; on Windows the
// library's own conversion would throw on the bytes that are not UTF-8.
TEST(HostLibrary, PathsFromAnyBytesAndBack) {
  const std::vector<std::string> texts = {"sprites/walker.spr", "caf\xC3\xA9/\xF0\x9F\x8E\xAE.bmp", "caf\xE9/x\xFF.spr",
                                          "\xED\xB2\x80 \xC0\xAF \xF8", "a\x80"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::filesystem::path path;
    ASSERT_NO_THROW(path = pathFromUtf8(text));
    std::string back;
    ASSERT_NO_THROW(back = pathToUtf8(path));
    EXPECT_EQ(back, text);
    EXPECT_EQ(pathToUtf8(path.filename()), text.substr(text.rfind('/') + 1));
  }
}

TEST(HostLibrary, ContractNames) {
  EXPECT_STREQ(plughost::kindName(static_cast<int32_t>(ContentKind::Archive)), "Archive");
  // A number without a name gets a fixed text instead of null, so the result can be printed as it
  // is.
  EXPECT_STREQ(plughost::kindName(2), "UnknownKind");
  EXPECT_STREQ(plughost::colourTypeName(static_cast<int32_t>(ColourType::Indexed)), "Indexed");
  EXPECT_STREQ(plughost::colourTypeName(4), "UnknownColourType");
  // 24 bits make 3 bytes, but only for a fitting pair: type 6 takes 32 bits and gives 0 for 24,
  // and type 4, which has no name above, gives 0 as well.
  EXPECT_EQ(plughost::bytesPerPixel(2, 24), 3);
  EXPECT_EQ(plughost::bytesPerPixel(3, 8), 1);
  EXPECT_EQ(plughost::bytesPerPixel(6, 32), 4);
  EXPECT_EQ(plughost::bytesPerPixel(6, 24), 0);
  EXPECT_EQ(plughost::bytesPerPixel(4, 32), 0);
  EXPECT_EQ(liar("image").extensions, std::vector<std::string>{"lie"});
}

TEST(HostLibrary, OnlyARegularFileIsOffered) {
  TempDir dir;
  std::vector<uint8_t> head;
  std::string error;
  // A directory exists but is no regular file; it must fail with a message.
  EXPECT_FALSE(plughost::readHead(dir.path(), 16, head, error));
  EXPECT_FALSE(error.empty());
  // The limit cuts the read: of five bytes in the file the first three come back.
  EXPECT_TRUE(plughost::readHead(dir.write("five.bin", {1, 2, 3, 4, 5}), 3, head, error));
  EXPECT_EQ(head, (std::vector<uint8_t>{1, 2, 3}));
#ifndef _WIN32
  // Opening a FIFO for reading normally blocks until a writer comes, so the offer runs on its own
  // thread and is given 10 seconds.
  const auto fifo = dir.path() / "TEX1.DAT";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto offered =
      std::async(std::launch::async, [&] { return plughost::offerFile(std::span(&liar("image"), 1), fifo); });
  if (offered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Needed before the test can end: the future's destructor would otherwise wait for the blocked
    // thread. O_NONBLOCK makes this open fail at once if nobody is reading.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // releases the blocked open
    offered.wait();
    if (writer >= 0) ::close(writer);
    FAIL() << "the offer blocked on a FIFO";
  }
  const auto result = offered.get();
  EXPECT_FALSE(result.handle);
  // The refusal arrives as an I/O error in the result, beside an empty handle.
  EXPECT_EQ(result.ioError, "not a regular file");
#endif
}

TEST(Loader, FindsThePlainNamingForm) {
  const Plugin& p = plugin("palimage");
  EXPECT_EQ(p.namingForm(), NamingForm::Plain);
  EXPECT_EQ(p.family(), PluginFamily::Image);
  EXPECT_TRUE(p.hasGetImageInfo());
}

TEST(Loader, RefusesMissingFilesAndNonPlugins) {
  std::string error;
  // A failed load returns null and explains itself in error, which is the only place the reason is
  // given.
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
  // 3 belongs to no result code, and the lookup must still return a printable name.
  EXPECT_STREQ(resultCodeName(static_cast<ResultCode>(3)), "Unknown");
}

#ifdef ORVA_CDECL_PLUGIN_TEST
TEST(Loader, CatchesACalleeThatLeavesItsArgumentsOnTheStack) {
  const char* path = std::getenv("ORVA_CDECL_PLUGIN");
  ASSERT_NE(path, nullptr);
  std::string error;
  auto broken = Plugin::load(path, error);
  // Loading succeeds, since the entry points have the expected names; the wrong calling convention
  // shows only when one is called.
  ASSERT_NE(broken, nullptr) << error;
  PluginInfo info{};
  EXPECT_THROW(broken->getPluginInfo(&info), StackImbalance);
  // The check is made per call, so a second entry point is caught too, after the first has already
  // thrown.
  EXPECT_THROW(broken->close(nullptr), StackImbalance);
  // The real plugins pass the same check on every call.
  EXPECT_NO_THROW(plugin("palimage").getPluginInfo(&info));
  // A null handle is a harmless way to make a real plugin's close run: it answers NoHandle and the
  // stack check stays quiet.
  EXPECT_EQ(plugin("palimage").close(nullptr), ResultCode::NoHandle);
}
#endif

}  // namespace
