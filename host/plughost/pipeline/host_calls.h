// The family calls as plughost makes them: checked by the host library
// (family_calls.h) and written out as PNG files (png_write.h).
#pragma once

#include "family_calls.h"
#include "png_write.h"
