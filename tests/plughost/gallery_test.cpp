// The gallery's pages from hand-made models: names that would break the
// markup or the links, the sizes pictures are shown at, and how a large
// gallery is split into pages with every picture on exactly one of them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "gallery.h"

namespace plughost {
namespace {

// Counts every place where the text starts, overlapping ones too. Since "<script" does not match
// "</script", opening and closing tags are counted apart.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// A source with the given number of pictures, all of one size and without thumbnails:
// source("a.spr", 2) has a.spr.0.png and a.spr.1.png. Frames are numbered from 0.
GallerySource source(const std::string& path, size_t frames, int32_t width = 8, int32_t height = 8) {
  GallerySource s;
  s.path = path;
  s.file = "in/" + path;
  s.format = "spr";
  s.colourType = "Indexed";
  s.frameCount = static_cast<int32_t>(frames);
  for (size_t f = 0; f < frames; ++f)
    s.pictures.push_back({static_cast<int32_t>(f), {path + "." + std::to_string(f) + ".png", width, height}, {}});
  return s;
}

std::string page(const std::vector<GalleryFile>& files, const std::string& name) {
  for (const GalleryFile& f : files)
    if (f.path == name) return f.content;
  // ADD_FAILURE and not FAIL, which cannot be used in a function that returns a value. The empty
  // text lets the test go on, so checks on the content fail as well.
  ADD_FAILURE() << "no page " << name;
  return "";
}

TEST(Gallery, HostileNamesAreEscapedInTheMarkupAndTheLinks) {
  GalleryModel model;
  const std::string name = "d\"q'<script>&x #?%20 \xC3\xBC</style>.spr";  // quotes, <, &, #, ?, %, space, non-ASCII
  GallerySource s = source("g<b>\"&/" + name, 1);
  s.member = name;
  // These two end up in the attributes data-f and data-c, so a quote left as it is would end the
  // attribute early.
  s.format = "s\"<";
  s.colourType = "C'<";
  s.sheet = "g/" + name + ".sheet.png";
  s.palette = "palettes/" + name + ".png";
  s.paletteFile = "palettes/" + name + ".gpl";
  model.sources.push_back(s);
  model.failures.push_back({.display = "in/<script>",
                            .memberIndex = 0,
                            .member = "m&\"",
                            .frame = 2,
                            .plugin = "p<",
                            .call = "GetImage",
                            .code = FailureCode::BadImage,
                            .reason = "a \"reason\" </table>"});
  const auto files = galleryPages(model);
  ASSERT_EQ(files.size(), 1u);
  const std::string& html = files[0].content;

  // The only script and style elements are the page's own; no name leaves its attribute.
  EXPECT_EQ(count(html, "<script"), 1u);
  EXPECT_EQ(count(html, "</style"), 1u);
  EXPECT_EQ(count(html, "</table"), 1u);
  EXPECT_FALSE(contains(html, "<b>"));
  // In text and attributes only the quotes, the angle brackets and the ampersand are replaced. The
  // characters #, ? and % and the bytes outside ASCII stay as they are.
  const std::string escaped = "d&quot;q&#39;&lt;script&gt;&amp;x #?%20 \xC3\xBC&lt;/style&gt;.spr";
  EXPECT_TRUE(contains(html, "<h3>" + escaped + "</h3>")) << html;
  EXPECT_TRUE(contains(html, "data-p=\"g&lt;b&gt;&quot;&amp;/" + escaped + "\""));
  EXPECT_TRUE(contains(html, "data-f=\"s&quot;&lt;\" data-c=\"C&#39;&lt;\""));
  EXPECT_TRUE(contains(html, "<h2>g&lt;b&gt;&quot;&amp;</h2>"));
  // Links are percent-encoded, so that # and ? stay part of the file name.
  const std::string url = "g%3Cb%3E%22%26/d%22q%27%3Cscript%3E%26x%20%23%3F%2520%20%C3%BC%3C/style%3E.spr";
  EXPECT_TRUE(contains(html, "<a href=\"" + url + ".0.png\"><img src=\"" + url + ".0.png\""));
  // Cutting after the first slash takes off the encoded folder and leaves the encoded name. The
  // slash inside the name itself comes later and is kept.
  EXPECT_TRUE(contains(html, "<a href=\"g/" + url.substr(url.find('/') + 1) + ".sheet.png\">sheet</a>"));
  const std::string file = url.substr(url.find('/') + 1);
  EXPECT_TRUE(contains(html, "<img src=\"palettes/" + file + ".png\""));
  // The palette's link and the frame's caption name a file by its last part
  // (the name holds a '/': "</style>"), the frame's whole path in the title.
  const std::string last = "style&gt;.spr";
  EXPECT_TRUE(contains(html, "<a href=\"palettes/" + file + ".gpl\">" + last + ".gpl</a>"));
  EXPECT_TRUE(contains(
      html, "<span class=\"fn\" title=\"g&lt;b&gt;&quot;&amp;/" + escaped + ".0.png\">" + last + ".0.png</span>"));
  // The columns are the file, the member, the plugin, the code, the call, the frame and the
  // reason, which is not the order of the fields in the failure above.
  EXPECT_TRUE(contains(html,
                       "<td>in/&lt;script&gt;</td><td>m&amp;&quot;</td><td>p&lt;</td><td>BadImage</td>"
                       "<td>GetImage</td><td>2</td><td>a &quot;reason&quot; &lt;/table&gt;</td>"));
  EXPECT_TRUE(contains(html, "BadImage 1</p>"));  // the summary by code

  // Split, index.html lists every path for its filter, as JSON inside a script element.
  GalleryLimits split;
  // With a limit of 0 even one picture is too many for index.html, so the gallery moves to a page
  // of its own.
  split.singlePage = 0;
  const auto pages = galleryPages(model, split);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(count(pages[0].content, "<script"), 2u);
  EXPECT_EQ(count(pages[0].content, "</script"), 2u);
  EXPECT_TRUE(
      contains(pages[0].content, "[0,0,\"g\\u003cb>\\\"&/d\\\"q'\\u003cscript>&x #?%20 \xC3\xBC\\u003c/style>.spr\"]"))
      << pages[0].content;
  EXPECT_EQ(count(pages[1].content, "<script"), 1u);
}

TEST(Gallery, PicturesAreShownWithinTheThumbnailBox) {
  // The size of the full picture, its thumbnail if it has one, and how the img tag must begin.
  struct Case {
    int32_t width, height;
    std::optional<GalleryImage> thumbnail;
    std::string img;  // the tag's start, as shown
  };
  // The longer side is held to 256 and the other follows: for 4000 x 50 the height is 50 * 256 /
  // 4000 = 3.2, shown as 3. A small picture is enlarged, 16 x 24 to 64 x 96, but 200 x 100 stays,
  // as doubling it would pass 256. A thumbnail is shown at its own size. The class px is there
  // just where the shown size is larger than the picture's.
  const std::vector<Case> cases = {
      {4000, 50, {}, "<img src=\"p.png\" width=\"256\" height=\"3\" loading=\"lazy\" alt"},
      {50, 4000, {}, "<img src=\"p.png\" width=\"3\" height=\"256\" loading=\"lazy\" alt"},
      {1024, 1024, {}, "<img src=\"p.png\" width=\"256\" height=\"256\" loading=\"lazy\" alt"},
      {16, 24, {}, "<img src=\"p.png\" width=\"64\" height=\"96\" loading=\"lazy\" class=\"px\" alt"},  // x4, sharp
      {200, 100, {}, "<img src=\"p.png\" width=\"200\" height=\"100\" loading=\"lazy\" alt"},
      {1024, 512, GalleryImage{"thumbs/p.png", 256, 128},
       "<img src=\"thumbs/p.png\" width=\"256\" height=\"128\" loading=\"lazy\" alt"},
      {8, 8, GalleryImage{"thumbs/p.png", 96, 96},
       "<img src=\"thumbs/p.png\" width=\"96\" height=\"96\" loading=\"lazy\" class=\"px\" alt"},
  };
  for (const Case& c : cases) {
    GalleryModel model;
    GallerySource s = source("p", 1, c.width, c.height);
    // Replaces the name p.0.png that source() gave, so that every case can expect the same link.
    // The link leads to the full picture even when the img shows a thumbnail.
    s.pictures[0].image.file = "p.png";
    s.pictures[0].thumbnail = c.thumbnail;
    model.sources.push_back(s);
    // The content is copied because the vector of pages is gone at the end of this statement; a
    // reference into it would dangle.
    const std::string html = galleryPages(model)[0].content;
    EXPECT_TRUE(contains(html, "<a href=\"p.png\">" + c.img)) << c.img << "\n" << html;
  }
}

TEST(Gallery, AMultiFrameSourceShowsItsAnimationAndKeepsItsFramesAClickAway) {
  GalleryModel model;
  GallerySource s = source("walk.spr", 3);
  // An empty file name marks a frame that has no picture to show; it must keep its caption all the
  // same.
  s.pictures[1].image.file.clear();  // a frame of 0 pixels
  model.sources.push_back(s);
  // The model holds a copy of the first source, so s can be changed and added again. The second
  // source therefore has the same empty frame.
  s.path = "anim.spr";
  // Filled in place: GCC 12 at -O3 warns falsely on a temporary GalleryAnimation moved into the optional.
  s.animation.emplace();
  s.animation->image = {"anim.apng.png", 16, 16};
  s.animation->thumbnail = GalleryImage{"thumbs/anim.apng.png", 64, 64};
  model.sources.push_back(s);
  const std::string html = galleryPages(model)[0].content;
  const size_t walk = html.find("data-p=\"walk.spr\""), anim = html.find("data-p=\"anim.spr\"");
  ASSERT_NE(walk, std::string::npos);
  ASSERT_NE(anim, std::string::npos);
  // The page is cut in two at the second source, which works only because walk.spr comes before
  // anim.spr on the page, as in the model.
  const std::string walkHtml = html.substr(walk, anim - walk), animHtml = html.substr(anim);
  // Without an animation the first frame is in front; every frame is behind the fold.
  EXPECT_LT(walkHtml.find("src=\"walk.spr.0.png\""), walkHtml.find("<details class=\"fr\">"));
  // This is the middle frame, as numbers start at 0 while the total is a count.
  EXPECT_TRUE(contains(walkHtml, "frame 1 of 3 &middot; 8 &times; 8 &middot; Indexed (nothing to show)"));
  // Of three frames one is empty, which leaves two images behind the fold. Frame 0 is among them,
  // although it is also shown in front.
  EXPECT_EQ(count(walkHtml.substr(walkHtml.find("<details")), "<img"), 2u);
  EXPECT_TRUE(contains(animHtml,
                       "<figure class=\"a\"><a href=\"anim.apng.png\"><img src=\"thumbs/anim.apng.png\" width=\"64\""));
  EXPECT_EQ(count(animHtml.substr(animHtml.find("<details")), "<img"), 2u);
}

// Every page stays within the limits and every picture is on exactly one page
// that index.html links to.
void expectPagedWell(const GalleryModel& model, const GalleryLimits& limits, size_t wantedPages) {
  const auto files = galleryPages(model, limits);
  const std::string& index = files.at(0).content;
  std::map<std::string, size_t> onPages;
  // From here on this counter hides the function of the same name, so the pages have to be made
  // above it.
  size_t galleryPages = 0;
  for (const GalleryFile& f : files) {
    // Pages that list failures are neither index.html nor named gallery-, and are left out of the
    // count.
    if (!f.path.starts_with("gallery-") && f.path != "index.html") continue;
    if (f.path != "index.html") {
      ++galleryPages;
      EXPECT_TRUE(contains(index, "href=\"" + f.path + "#g")) << f.path << " is linked from the contents";
      // The size limit is not an exact one: a page may run over it, and is allowed twice the limit
      // and 16 KB more.
      EXPECT_LE(f.content.size(), 2 * limits.bytesPerPage + 16384) << f.path;
    }
    size_t here = 0;
    for (const GallerySource& s : model.sources)
      for (const GalleryPicture& p : s.pictures)
        if (contains(f.content, "<a href=\"" + p.image.file + "\"")) {
          ++onPages[p.image.file];
          ++here;
        }
    EXPECT_LE(here, f.path == "index.html" ? limits.singlePage : limits.perPage) << f.path;
  }
  EXPECT_EQ(galleryPages, wantedPages);
  // A picture found on no page has no entry in the map; the lookup then gives 0, which fails the
  // check.
  for (const GallerySource& s : model.sources)
    for (const GalleryPicture& p : s.pictures) EXPECT_EQ(onPages[p.image.file], 1u) << p.image.file;
}

TEST(Gallery, LargeGalleriesAreSplitIntoPagesLinkedFromTheContents) {
  // The byte limit starts at 1 MB, out of reach for these small models, so that the number of
  // pictures alone decides until the last block lowers it.
  GalleryLimits limits;
  limits.singlePage = 25;
  limits.perPage = 20;
  limits.bytesPerPage = 1 << 20;
  {
    SCOPED_TRACE("all on index.html");
    GalleryModel model;
    // Five sources of 5 frames make 25 pictures, exactly the singlePage limit, which still counts
    // as fitting.
    for (int i = 0; i < 5; ++i) model.sources.push_back(source("g" + std::to_string(i) + "/a.spr", 5));
    expectPagedWell(model, limits, 0);
  }
  {
    SCOPED_TRACE("small groups share pages; a group that does not fit starts the next");
    GalleryModel model;
    // Each group has 3 sources of 2 frames, so 6 pictures. A fourth group would bring a page from
    // 18 to 24, over 20, and the ten groups take 3, 3, 3 and 1.
    for (int g = 0; g < 10; ++g)
      for (int i = 0; i < 3; ++i)
        model.sources.push_back(source("g" + std::to_string(g) + "/s" + std::to_string(i), 2));
    expectPagedWell(model, limits, 4);  // 60 pictures, 3 groups (18) a page
  }
  {
    SCOPED_TRACE("a source too large for one page goes on as many as it needs");
    GalleryModel model;
    // The 45 frames fill two pages of 20 and leave 5 for the third, where the small source still
    // finds room, so there are three pages and not four.
    model.sources.push_back(source("big/huge.spr", 45));
    model.sources.push_back(source("small.spr", 1));
    expectPagedWell(model, limits, 3);
    const auto files = galleryPages(model, limits);
    EXPECT_TRUE(contains(page(files, "gallery-002.html"), "frames 20 to 39 here"));
    // A group that runs over several pages has a link to each of them in the contents, with the
    // same anchor on every page.
    EXPECT_TRUE(contains(files[0].content,
                         ", pages <a href=\"gallery-001.html#g0\">1</a> <a href=\"gallery-002.html#g0\">2</a> "
                         "<a href=\"gallery-003.html#g0\">3</a>"));
  }
  {
    SCOPED_TRACE("long paths cut pages by their size");
    GalleryModel model;
    // This changes the limits that all the blocks share, so a block added after this one would
    // have to set bytesPerPage again.
    limits.bytesPerPage = 8 << 10;
    for (int i = 0; i < 30; ++i) model.sources.push_back(source("g/" + std::string(500, 'a') + std::to_string(i), 1));
    expectPagedWell(model, limits, 15);  // some 3 KB of markup a source: two a page, not twenty
  }
}

TEST(Gallery, ManyFailuresGetPagesOfTheirOwnLinkedFromTheTop) {
  GalleryLimits limits;
  limits.inlineFailures = 3;
  limits.failuresPerPage = 4;
  // Three failures just reach the inline limit and stay on index.html. Nine exceed it and, at 4 a
  // page, take three pages with 4, 4 and 1.
  for (const size_t failures : {size_t{3}, size_t{9}}) {
    GalleryModel model;
    model.sources.push_back(source("a.spr", 1));
    for (size_t i = 0; i < failures; ++i)
      model.failures.push_back({.display = "f" + std::to_string(i), .code = FailureCode::BadFormat});
    const auto files = galleryPages(model, limits);
    const std::string& index = files[0].content;
    const bool inline_ = failures <= limits.inlineFailures;
    // The summary comes before the gallery, with a link to the whole list.
    const size_t link = index.find(inline_ ? "<a href=\"index.html#failures\"" : "<a href=\"failures.html\"");
    ASSERT_NE(link, std::string::npos) << failures;
    EXPECT_LT(link, index.find("<details class=\"g\""));
    EXPECT_TRUE(contains(index, "BadFormat " + std::to_string(failures) + "</p>"));
    EXPECT_EQ(contains(index, "<section id=\"failures\">"), inline_);
    // All the files are joined, so that a failure missing from every page and one listed on two of
    // them both show up as a wrong count.
    std::string all;
    for (const GalleryFile& f : files) all += f.content;
    for (size_t i = 0; i < failures; ++i) EXPECT_EQ(count(all, "<tr><td>f" + std::to_string(i) + "</td>"), 1u);
    EXPECT_EQ(files.size(), inline_ ? 1u : 4u);  // index.html, failures.html, failures-2.html, failures-3.html
  }
}

}  // namespace
}  // namespace plughost
