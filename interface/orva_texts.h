// The constant texts each plugin reports through GetPluginInfo and About.
#pragma once

#include "orva_plugin.h"
#include "orva_version.h"

#define ORVA_U_(s) u##s
// The extra step lets ORVA_VERSION_TEXT expand to its literal before u is pasted on; using ORVA_U_
// directly would paste u onto the macro's name.
#define ORVA_U(s) ORVA_U_(s)

inline constexpr char16_t kPalimageExtensions[] = u"spr";
// Adjacent literals join at compile time into one 0-terminated array.
inline constexpr char16_t kPalimageAbout[] =
    u"palimage " ORVA_U(ORVA_VERSION_TEXT) u" - 8-bit paletted sprite (.spr) reader";
// Semicolons separate the extensions.
inline constexpr char16_t kTilesheetExtensions[] = u"dtx;zip;dmm";
inline constexpr char16_t kTilesheetAbout[] =
    u"tilesheet " ORVA_U(ORVA_VERSION_TEXT) u" - Glimmerfold texture sheet reader";
inline constexpr char16_t kSplitarchiveExtensions[] = u"DAT";
// The assertion below counts 56 units around the version, so rewording this text means changing
// that number too.
inline constexpr char16_t kSplitarchiveAbout[] =
    u"splitarchive " ORVA_U(ORVA_VERSION_TEXT) u" - Glimmerfold TEX archive (TEX.DAT) reader";
inline constexpr char16_t kFlatarchiveExtensions[] = u"bin";
inline constexpr char16_t kFlatarchiveAbout[] =
    u"flatarchive " ORVA_U(ORVA_VERSION_TEXT) u" - PACK archive (.bin) reader";
inline constexpr char16_t kDibimageExtensions[] = u"bmp";
inline constexpr char16_t kDibimageAbout[] =
    u"dibimage " ORVA_U(ORVA_VERSION_TEXT) u" - uncompressed 8/24-bit bitmap (.bmp) reader";

// Hosts size their text buffers for splitarchive's About text, the longest:
// 59 units at version 1.0.
static_assert(sizeof(kSplitarchiveAbout) / sizeof(char16_t) - 1 == 56 + sizeof(ORVA_VERSION_TEXT) - 1);
// sizeof includes the terminating 0, so at most 255 units of text fit.
static_assert(sizeof(kSplitarchiveAbout) <= kAboutUnits * sizeof(char16_t));
