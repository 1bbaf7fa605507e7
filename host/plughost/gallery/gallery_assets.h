// The style sheet and the script inlined into every page of the gallery.
#pragma once

namespace plughost {

extern const char* const kGalleryStyle;
extern const char* const kGalleryScript;

}  // namespace plughost
