// The order people see in their file manager: runs of digits compare by
// their value, so "l2" comes before "l10".
#pragma once

#include <string_view>

namespace plughost {

// Whether a sorts before b: '/'-joined paths part by part, and within a part
// digit runs by value (fewer leading zeros first when equal), every other
// byte as it stands. A strict weak order; equal only for equal texts.
bool naturalLess(std::string_view a, std::string_view b);

}  // namespace plughost
