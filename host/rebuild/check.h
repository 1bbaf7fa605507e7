// The check every rebuilt file passes before it is handed back: our plugins
// decode it, and every frame or member is compared with what was meant. A
// difference is a refusal that says which frame or member and where.
#pragma once

#include "draft.h"

namespace plughost::rebuild {

// The image's frames: each edited frame decodes to its expected frame (with
// the original's palette), every other frame exactly as in the original.
void checkImage(const Checker& checker, ImageFormat format, std::span<const uint8_t> original, const Draft& draft);

// The archive lists the same names in the same order, the replaced members
// give their new bytes and every other member its old ones.
void checkPack(const Checker& checker, std::span<const uint8_t> original, const Bytes& rebuilt,
               const std::map<int32_t, Bytes>& members);
// The same for a TEX archive; members are fetched from the data files given.
void checkTex(const Checker& checker, const TexFiles& original, const TexFiles& rebuilt,
              const std::map<int32_t, Bytes>& members);

}  // namespace plughost::rebuild
