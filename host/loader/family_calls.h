// The family calls made safe for the host: everything a plugin hands back is
// checked against the blocks it came in before it is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "failure_code.h"
#include "host_blocks.h"
#include "pixel_view.h"
#include "plugin_handle.h"

namespace plughost {

// A failure of a call: the plugin's result code, or the loader's own
// (BadList, BadImage), with a detail for people.
struct CallError {
  FailureCode code = FailureCode::Unknown;
  std::string detail;
};

struct MemberInfo {
  int32_t index = 0;
  std::string name;  // UTF-8, as listed (not yet made safe)
  uint64_t size = 0;
};

// A FileEntry's name: the units before the first 0 within its 260.
std::u16string entryName(const FileEntry& entry);

// GetFileList, read within the bounds of the entry block.
bool listMembers(const OpenHandle& archive, std::vector<MemberInfo>& members, CallError& error);

// GetFile for one member (mode 1, the member as a block).
bool fetchMember(const OpenHandle& archive, int32_t index, HostBlock& block, CallError& error);

// The number of images: GetImageInfo with index -1 where the plugin has it,
// else one image (a plugin without GetImageInfo serves one).
struct ImageSummary {
  int32_t count = 0;
  int32_t colourType = 0;  // 0 when the plugin does not say
  int32_t bitsPerPixel = 0;
};
bool imageSummary(const OpenHandle& image, ImageSummary& summary, CallError& error);

// One image, with its blocks owned; view points into them once checked.
struct Frame {
  ImageHeader header{};
  HostBlock pixels;
  HostBlock palette;
  PixelView view;
  bool empty() const { return view.width == 0 || view.height == 0; }
};
bool fetchFrame(const OpenHandle& image, int32_t index, Frame& frame, CallError& error);

// Members larger than this are not fetched.
inline constexpr uint64_t kMaxMemberBytes = uint64_t{1} << 30;

}  // namespace plughost
