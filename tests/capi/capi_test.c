/* The C interface as a C program uses it, over the samples folder that
 * `plughost samples` writes: capi_test SAMPLES_DIR. The plugins are the ones
 * installed beside the library (the session's default). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plughost.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

/* Drives the plughost C interface through a row of tests that share the one session main opens,
   each test opening and closing its own pictures and archives. A failed check does not stop the
   run: the two macros print it and count it in failures, and main turns that count into the exit
   status. The samples folder is set from the command line before the first test, because sample()
   builds its paths from it. Some tests also write files into that folder, so it has to be
   writable. */
static int failures = 0;
static const char* samples = "";

/* The do/while wrapper makes the macro one statement, so it fits after an if without braces.
   Execution goes on after a failure, so code that would crash on a bad value needs its own guard
   besides the check. */
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

/* The call is evaluated once, into got_, and its error is fetched before anything else is asked of
   the library. The expected status is expanded more than once, so it must have no side effects.
   The trailing underscores keep these locals apart from a caller's own e. A status of zero prints
   an empty message. */
#define CHECK_STATUS(call, expected)                                                                             \
  do {                                                                                                           \
    const plughost_status got_ = (call);                                                                         \
    if (got_ != (expected)) {                                                                                    \
      plughost_error e_;                                                                                         \
      plughost_last_error(&e_);                                                                                  \
      fprintf(stderr, "%s:%d: %s gave %s, not %s (%s)\n", __FILE__, __LINE__, #call, plughost_status_name(got_), \
              plughost_status_name(expected), got_ ? e_.message : "");                                           \
      ++failures;                                                                                                \
    }                                                                                                            \
  } while (0)

/* The result lies in one static buffer that the next call overwrites, so a path has to be used
   before another is built; two calls in one argument list would both give the same path. A path
   over 4095 characters is cut off. */
static const char* sample(const char* relative) {
  static char path[4096];
  snprintf(path, sizeof path, "%s/%s", samples, relative);
  return path;
}

/* The caller frees the result. It is NULL when the file cannot be opened, measured or read in
   full, or when memory runs out. When the file does not open or cannot be measured, *size is left
   alone, so the caller sets it beforehand. */
static unsigned char* readWhole(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  unsigned char* data = NULL;
  long n;
  if (f == NULL) return NULL;
  /* The length is the position at the file's end; ftell gives a negative value on failure, which
     is caught before the cast to size_t. */
  if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    /* One byte more than the file keeps the request above zero, since malloc(0) may return NULL
       and an empty file would then look like a failure. */
    data = malloc((size_t)n + 1);
    if (data != NULL && fread(data, 1, (size_t)n, f) != (size_t)n) {
      free(data);
      data = NULL;
    }
    *size = (size_t)n;
  }
  fclose(f);
  return data;
}

/* Every frame of a picture: its sizes hold together, the delivered pixels and
 * the RGBA form agree pixel for pixel, and index 0 is transparent exactly
 * where the picture says and the flags allow. */
static void checkFrames(plughost_picture* picture, int32_t expectedFrames) {
  plughost_picture_info info;
  int32_t f;
  CHECK_STATUS(plughost_picture_info_get(picture, &info), PLUGHOST_OK);
  CHECK(info.frame_count == expectedFrames);
  for (f = 0; f < info.frame_count; ++f) {
    plughost_frame_info fi;
    unsigned char palette[768];
    unsigned char *pixels, *rgba, *opaque;
    uint64_t written = 0, i;
    CHECK_STATUS(plughost_frame_info_get(picture, f, &fi), PLUGHOST_OK);
    /* The cast comes first so that the whole product is worked out in 64 bits and cannot overflow
       the narrower type of the sizes. */
    CHECK(fi.pixel_bytes == (uint64_t)fi.width * fi.height * fi.bytes_per_pixel);
    CHECK(fi.rgba_bytes == (uint64_t)fi.width * fi.height * 4);
    /* The spare byte keeps each request above zero even for a frame without bytes; the library is
       still told the exact size. */
    pixels = malloc(fi.pixel_bytes + 1);
    rgba = malloc(fi.rgba_bytes + 1);
    opaque = malloc(fi.rgba_bytes + 1);
    CHECK_STATUS(plughost_frame_pixels(picture, f, pixels, fi.pixel_bytes, &written), PLUGHOST_OK);
    CHECK(written == fi.pixel_bytes);
    CHECK_STATUS(plughost_frame_rgba(picture, f, 0, rgba, fi.rgba_bytes, &written), PLUGHOST_OK);
    CHECK_STATUS(plughost_frame_rgba(picture, f, PLUGHOST_RGBA_OPAQUE, opaque, fi.rgba_bytes, &written), PLUGHOST_OK);
    if (fi.colour == PLUGHOST_INDEXED) {
      CHECK_STATUS(plughost_frame_palette(picture, f, palette), PLUGHOST_OK);
      for (i = 0; i < fi.pixel_bytes; ++i) {
        /* The palette is 256 entries of three bytes, so index 2 has its colour at bytes 6 to 8. An
           indexed frame takes one byte a pixel, which is why pixel_bytes serves as the number of
           pixels here. */
        const unsigned char* entry = palette + 3 * pixels[i];
        /* Both conditions are needed: in a picture that does not declare index 0 transparent, a
           pixel of index 0 must come out with alpha 255 like the others. */
        const int clear = info.index_zero_transparent && pixels[i] == 0;
        CHECK(memcmp(rgba + 4 * i, entry, 3) == 0 && rgba[4 * i + 3] == (clear ? 0 : 255));
        CHECK(memcmp(opaque + 4 * i, entry, 3) == 0 && opaque[4 * i + 3] == 255);
        /* A wrong frame would otherwise print lines for each of its pixels. The count is that of
           the whole run, so once it has passed 20, later frames are compared on their first pixel
           only. */
        if (failures > 20) break;
      }
    } else {
      /* A frame that carries its colours in the pixels has no palette to give, and asking for one
         must be an error rather than an empty success. */
      CHECK_STATUS(plughost_frame_palette(picture, f, palette), PLUGHOST_FORMAT_ERROR);
      for (i = 0; i < (uint64_t)fi.width * fi.height; ++i) {
        const unsigned char* from = pixels + i * fi.bytes_per_pixel;
        CHECK(memcmp(rgba + 4 * i, from, 3) == 0);
        /* Only RGBA pixels bring an alpha of their own, in their fourth byte; RGB pixels are
           filled up with 255. */
        CHECK(rgba[4 * i + 3] == (fi.colour == PLUGHOST_RGBA ? from[3] : 255));
        if (failures > 20) break;
      }
      /* The opaque flag concerns index 0 alone, so for these frames both forms must match byte for
         byte, the alpha of RGBA pixels included. */
      CHECK(memcmp(rgba, opaque, fi.rgba_bytes) == 0);
    }
    free(pixels);
    free(rgba);
    free(opaque);
  }
}

static void testSamplePictures(plughost_session* session) {
  /* Each row gives the plugin that has to take the file, its number of frames and whether index 0
     is transparent. The zipped atlas is expected to open as a picture and not as an archive. */
  static const struct {
    const char* path;
    const char* plugin;
    int32_t frames;
    int indexZero;
  } cases[] = {
      {"sprites/walker.spr", "palimage", 4, 1},   {"sprites/checker.spr", "palimage", 3, 1},
      {"sheets/pulse.dtx", "tilesheet", 6, 1},    {"sheets/atlas.dtx.zip", "tilesheet", 4, 1},
      {"maps/hills.dmm", "tilesheet", 1, 1},      {"bitmaps/target.bmp", "dibimage", 1, 0},
      {"bitmaps/gradient.bmp", "dibimage", 1, 0},
  };
  size_t c;
  for (c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    plughost_opened opened;
    plughost_picture_info info;
    CHECK_STATUS(plughost_open_file(session, sample(cases[c].path), &opened), PLUGHOST_OK);
    /* Without a picture handle the remaining checks have nothing to work on, so the case is
       counted as failed and the next one is tried. */
    if (opened.kind != PLUGHOST_KIND_PICTURE || opened.archive != NULL) {
      fprintf(stderr, "%s: not opened as a picture\n", cases[c].path);
      ++failures;
      continue;
    }
    CHECK_STATUS(plughost_picture_info_get(opened.picture, &info), PLUGHOST_OK);
    CHECK(strcmp(info.plugin, cases[c].plugin) == 0);
    CHECK(info.index_zero_transparent == cases[c].indexZero);
    checkFrames(opened.picture, cases[c].frames);
    CHECK_STATUS(plughost_picture_close(opened.picture), PLUGHOST_OK);
  }
}

/* The same bytes opened from memory decode to the same pixels as the file. */
static void testBytes(plughost_session* session) {
  size_t size = 0;
  unsigned char* data = readWhole(sample("sheets/pulse.dtx"), &size);
  plughost_opened fromFile, fromBytes;
  plughost_frame_info a, b;
  unsigned char *pa, *pb;
  uint64_t written;
  CHECK(data != NULL);
  /* CHECK only counts the failure, so the test has to leave by itself before the missing bytes are
     used. */
  if (data == NULL) return;
  CHECK_STATUS(plughost_open_file(session, sample("sheets/pulse.dtx"), &fromFile), PLUGHOST_OK);
  /* The name passed with the bytes points into a folder this test never creates; the content comes
     from data alone. */
  CHECK_STATUS(plughost_open_bytes(session, data, size, "some/folder/pulse.dtx", &fromBytes), PLUGHOST_OK);
  free(data); /* the library keeps its own copy */
  /* Frame 5 is the last of the six that testSamplePictures expects in this file, so the comparison
     reaches the end of the sheet. */
  CHECK_STATUS(plughost_frame_info_get(fromFile.picture, 5, &a), PLUGHOST_OK);
  CHECK_STATUS(plughost_frame_info_get(fromBytes.picture, 5, &b), PLUGHOST_OK);
  CHECK(a.width == b.width && a.height == b.height && a.colour == b.colour);
  pa = malloc(a.rgba_bytes);
  pb = malloc(b.rgba_bytes);
  CHECK_STATUS(plughost_frame_rgba(fromFile.picture, 5, 0, pa, a.rgba_bytes, &written), PLUGHOST_OK);
  CHECK_STATUS(plughost_frame_rgba(fromBytes.picture, 5, 0, pb, b.rgba_bytes, &written), PLUGHOST_OK);
  CHECK(memcmp(pa, pb, a.rgba_bytes) == 0);
  /* A buffer one byte short: nothing written, the size needed told. */
  written = 0;
  /* written was set back to 0 because the calls above left a full size in it, which could pass for
     an answer. The short size is taken from frame 5 while frame 0 is asked for, so the next check
     also relies on both frames having the same size. */
  CHECK_STATUS(plughost_frame_rgba(fromBytes.picture, 0, 0, pb, a.rgba_bytes - 1, &written), PLUGHOST_BUFFER_TOO_SMALL);
  CHECK(written == a.rgba_bytes);
  free(pa);
  free(pb);
  plughost_picture_close(fromFile.picture);
  plughost_picture_close(fromBytes.picture);
}

/* Walks through every member twice over: once as raw bytes, once opened as a picture. The member's
   name decides what is expected: one with "broken" in it must fail with a reason, and any other
   must either decode or be reported as unsupported. */
static void testArchive(plughost_session* session, const char* path, int32_t expectedMembers) {
  plughost_opened opened;
  /* Starting at -1 means that a count that was never filled in runs no pass of the loop and fails
     the comparison with the expected number. */
  int32_t count = -1, i, pictures = 0;
  CHECK_STATUS(plughost_open_file(session, sample(path), &opened), PLUGHOST_OK);
  CHECK(opened.kind == PLUGHOST_KIND_ARCHIVE && opened.picture == NULL);
  CHECK_STATUS(plughost_archive_member_count(opened.archive, &count), PLUGHOST_OK);
  CHECK(count == expectedMembers);
  for (i = 0; i < count; ++i) {
    plughost_member m;
    void* data = NULL;
    uint64_t size = 0;
    plughost_picture* picture = NULL;
    plughost_status status;
    CHECK_STATUS(plughost_archive_member(opened.archive, i, &m), PLUGHOST_OK);
    CHECK(m.index == i && m.name != NULL && m.name[0] != '\0');
    CHECK_STATUS(plughost_archive_read(opened.archive, i, &data, &size), PLUGHOST_OK);
    CHECK(size == m.size);
    /* Memory handed out by the library goes back through plughost_free; free is for what the test
       itself allocated. */
    plughost_free(data);
    status = plughost_archive_open_member(opened.archive, i, &picture);
    if (strstr(m.name, "broken") != NULL) {
      plughost_error e;
      CHECK(status == PLUGHOST_FORMAT_ERROR || status == PLUGHOST_UNSUPPORTED);
      /* Nothing else is asked of the library between the failed open and this call, so the error
         fetched has to be the one that status reports. */
      plughost_last_error(&e);
      CHECK(e.status == status && e.message[0] != '\0');
    } else if (status == PLUGHOST_OK) {
      plughost_picture_info info;
      CHECK_STATUS(plughost_picture_info_get(picture, &info), PLUGHOST_OK);
      /* The count passed in is the picture's own, so the comparison of frame counts is met by
         itself here; what is tested is that each frame decodes consistently. */
      checkFrames(picture, info.frame_count);
      CHECK_STATUS(plughost_picture_close(picture), PLUGHOST_OK);
      ++pictures;
    } else {
      CHECK(status == PLUGHOST_UNSUPPORTED); /* a member that is no image, as plughost lists it */
    }
  }
  /* Keeps an archive whose members were all turned away as unsupported from passing unnoticed. */
  CHECK(pictures > 0);
  /* Members are numbered from 0 to count - 1, so count is the first index outside. The compound
     literal is a throwaway place for the result. */
  CHECK_STATUS(plughost_archive_member(opened.archive, count, &(plughost_member){0}), PLUGHOST_OUT_OF_RANGE);
  CHECK_STATUS(plughost_archive_close(opened.archive), PLUGHOST_OK);
}

/* A PACK archive whose one member is listed larger than the whole file. */
static void testRunsPastEnd(plughost_session* session) {
  /* The 8-byte head is followed by one entry: 64 bytes of name, 4 of offset, 4 of size. It ends at
     8 + 64 + 4 + 4 = 80, which leaves 10 bytes for the member's data. Bytes not listed start as
     zero, so the name and the high bytes of both numbers need no further filling. */
  unsigned char pack[90] = {'P', 'A', 'C', 'K', 1, 0, 0, 0};
  plughost_opened opened;
  plughost_error e;
  void* data = NULL;
  uint64_t size = 0;
  plughost_picture* picture = NULL;
  FILE* f;
  memcpy(pack + 8, "big.bmp", 7);
  pack[8 + 64] = 80;                             /* offset 80 */
  /* The size field starts at byte 76, lowest byte first, so 0x86 goes to byte 77 and 1 to byte 78:
     0x8600 + 0x10000 = 99840 bytes claimed where 10 are present. */
  pack[8 + 68 + 1] = 0x86, pack[8 + 68 + 2] = 1; /* size 0x018600 */
  f = fopen(sample("runs-past.bin"), "wb");
  CHECK(f != NULL && fwrite(pack, 1, sizeof pack, f) == sizeof pack);
  if (f != NULL) fclose(f);
  /* Opening has to succeed in spite of the listed size; the error belongs to the member and shows
     up only when that member is read or opened. */
  CHECK_STATUS(plughost_open_file(session, sample("runs-past.bin"), &opened), PLUGHOST_OK);
  if (opened.kind != PLUGHOST_KIND_ARCHIVE) return;
  CHECK_STATUS(plughost_archive_read(opened.archive, 0, &data, &size), PLUGHOST_RUNS_PAST_END);
  CHECK(data == NULL);
  CHECK_STATUS(plughost_archive_open_member(opened.archive, 0, &picture), PLUGHOST_RUNS_PAST_END);
  plughost_last_error(&e);
  CHECK(strcmp(e.code, "RunsPastEnd") == 0 && strcmp(e.plugin, "flatarchive") == 0);
  plughost_archive_close(opened.archive);
}

/* Checks a refusal from both sides: the status returned and the details kept by
   plughost_last_error, which must carry the same status. The refused call is an argument, so it
   has finished before the body asks for its error. Empty strings for plugin, call and code stand
   for a refusal that names no plugin. */
static void expectError(plughost_status status, plughost_status expected, const char* plugin, const char* call,
                        const char* code) {
  plughost_error e;
  CHECK(status == expected);
  CHECK(plughost_last_error(&e) == expected);
  if (status != expected) fprintf(stderr, "  got %s: %s\n", plughost_status_name(status), e.message);
  CHECK(strcmp(e.plugin, plugin) == 0 && strcmp(e.call, call) == 0 && strcmp(e.code, code) == 0);
}

static void testRefusals(plughost_session* session) {
  plughost_opened opened;
  static const char garbage[] = "no image at all";
  /* Two damaged files that a plugin does take on: the error has to name that plugin, its Open call
     and the plugin's own code. */
  expectError(plughost_open_file(session, sample("broken/not-zlib.dtx"), &opened), PLUGHOST_FORMAT_ERROR, "tilesheet",
              "Open", "BadFormat");
  expectError(plughost_open_file(session, sample("broken/cut.bin"), &opened), PLUGHOST_FORMAT_ERROR, "flatarchive",
              "Open", "BadFormat");
  /* The same 16 bytes, the closing zero included, are tried under two names. As .png they are
     unsupported and no plugin is named; as .spr they reach palimage, whose Open then refuses them. */
  expectError(plughost_open_bytes(session, garbage, sizeof garbage, "garbage.png", &opened), PLUGHOST_UNSUPPORTED, "",
              "", "");
  expectError(plughost_open_bytes(session, garbage, sizeof garbage, "garbage.spr", &opened), PLUGHOST_FORMAT_ERROR,
              "palimage", "Open", "BadFormat");
  expectError(plughost_open_file(session, sample("data/TEX0.DAT"), &opened), PLUGHOST_UNSUPPORTED, "", "", "");
  /* A missing file and a folder both count as unreadable, and neither error names a plugin. */
  expectError(plughost_open_file(session, sample("no-such-file.spr"), &opened), PLUGHOST_UNREADABLE, "", "", "");
  expectError(plughost_open_file(session, sample("sprites"), &opened), PLUGHOST_UNREADABLE, "", "", "");

  /* Opened, then a frame that does not decode, and frames past the end. */
  CHECK_STATUS(plughost_open_file(session, sample("broken/too-wide.spr"), &opened), PLUGHOST_OK);
  {
    plughost_frame_info fi;
    /* The file opened without complaint, so the fault appears only when the frame is asked for,
       and the error names GetImage instead of Open. */
    expectError(plughost_frame_info_get(opened.picture, 0, &fi), PLUGHOST_FORMAT_ERROR, "palimage", "GetImage",
                "Failed");
    /* The picture holds one frame, so 1 is just past the end. Here and for -1 the error names no
       plugin, unlike the failed decode above. */
    expectError(plughost_frame_info_get(opened.picture, 1, &fi), PLUGHOST_OUT_OF_RANGE, "", "", "");
    expectError(plughost_frame_info_get(opened.picture, -1, &fi), PLUGHOST_OUT_OF_RANGE, "", "", "");
  }
  plughost_picture_close(opened.picture);
#ifndef _WIN32
  { /* A regular file whose path is longer than the 259 units a plugin takes. */
    /* After the samples folder come a slash, 230 letters and the 11 characters of "/walker.spr",
       242 in all, so a folder path of 18 characters or more brings the whole above 259. The 230
       letters stay under the 255 bytes that common file systems allow for one name. */
    char path[4096], part[231];
    FILE* f;
    memset(part, 'd', 230);
    part[230] = '\0';
    snprintf(path, sizeof path, "%s/%s", samples, part);
    /* The result is not looked at because the folder may be there from an earlier run; if it could
       not be made, the fopen below fails and is counted. */
    mkdir(path, 0755);
    strcat(path, "/walker.spr");
    /* The file has to exist, so that the refusal is about the path's length and not about a
       missing file. It can stay empty. */
    f = fopen(path, "wb");
    CHECK(f != NULL);
    if (f != NULL) fclose(f);
    expectError(plughost_open_file(session, path, &opened), PLUGHOST_PATH_TOO_LONG, "", "", "");
  }
#endif
}

/* Null, closed and made-up handles and null arguments are statuses. */
static void testBadHandles(plughost_session* session) {
  plughost_opened opened;
  plughost_picture_info info;
  plughost_frame_info fi;
  /* An address that belongs to no object. The library must answer with a status, so it has to
     recognise its handles without following the pointer. */
  plughost_picture* madeUp = (plughost_picture*)(uintptr_t)0x1234;
  int32_t count;
  uint64_t written;
  unsigned char buffer[16];
  CHECK_STATUS(plughost_open_file(session, sample("sprites/walker.spr"), &opened), PLUGHOST_OK);
  CHECK_STATUS(plughost_picture_close(opened.picture), PLUGHOST_OK);
  /* opened.picture still holds the old value after the close, which makes it the stale handle for
     this and the next calls. */
  CHECK_STATUS(plughost_picture_close(opened.picture), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_picture_info_get(opened.picture, &info), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_frame_info_get(opened.picture, 0, &fi), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_frame_pixels(madeUp, 0, buffer, sizeof buffer, &written), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_frame_rgba(NULL, 0, 0, buffer, sizeof buffer, &written), PLUGHOST_BAD_HANDLE);
  /* This handle is wrong in two ways: it was a picture, not an archive, and it is already closed. */
  CHECK_STATUS(plughost_archive_member_count((plughost_archive*)opened.picture, &count), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_archive_close(NULL), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_session_close((plughost_session*)madeUp), PLUGHOST_BAD_HANDLE);

  CHECK_STATUS(plughost_open_file(session, NULL, &opened), PLUGHOST_NULL_ARGUMENT);
  CHECK_STATUS(plughost_open_file(session, sample("sprites/walker.spr"), NULL), PLUGHOST_NULL_ARGUMENT);
  CHECK_STATUS(plughost_open_bytes(session, NULL, 4, "x.spr", &opened), PLUGHOST_NULL_ARGUMENT);
  /* The null-argument checks below need a live picture, since with the closed one the answer would
     be about the handle. */
  CHECK_STATUS(plughost_open_file(session, sample("sprites/walker.spr"), &opened), PLUGHOST_OK);
  CHECK_STATUS(plughost_frame_info_get(opened.picture, 0, NULL), PLUGHOST_NULL_ARGUMENT);
  /* A null buffer of size 0 counts as a buffer that is too small, not as a null argument. */
  CHECK_STATUS(plughost_frame_pixels(opened.picture, 0, NULL, 0, &written), PLUGHOST_BUFFER_TOO_SMALL);
  CHECK_STATUS(plughost_frame_pixels(opened.picture, 0, buffer, sizeof buffer, NULL), PLUGHOST_NULL_ARGUMENT);
  CHECK_STATUS(plughost_session_plugin_count(session, NULL), PLUGHOST_NULL_ARGUMENT);
  plughost_picture_close(opened.picture);
}

/* A picture outlives the session it was opened through. */
static void testOutlivesSession(void) {
  plughost_session* session = NULL;
  plughost_opened opened;
  plughost_frame_info fi;
  CHECK_STATUS(plughost_session_open(NULL, &session), PLUGHOST_OK);
  CHECK_STATUS(plughost_open_file(session, sample("sprites/rings.spr"), &opened), PLUGHOST_OK);
  CHECK_STATUS(plughost_session_close(session), PLUGHOST_OK);
  /* The same opened is passed again, and the next lines go on using its picture, so they also rely
     on the refused call leaving it as it was. */
  CHECK_STATUS(plughost_open_file(session, sample("sprites/rings.spr"), &opened), PLUGHOST_BAD_HANDLE);
  /* This is the first request for a frame of this picture and it comes after the session was
     closed, so the picture must be able to deliver without it. */
  CHECK_STATUS(plughost_frame_info_get(opened.picture, 5, &fi), PLUGHOST_OK);
  CHECK(fi.width > 0 && fi.colour == PLUGHOST_INDEXED);
  CHECK_STATUS(plughost_picture_close(opened.picture), PLUGHOST_OK);
}

static void testSession(plughost_session* session) {
  /* Compared position by position, so the library has to list its plugins in exactly this order. A
     further plugin means a new name here and a new number in the two places below that use 5. */
  static const char* names[] = {"dibimage", "flatarchive", "palimage", "splitarchive", "tilesheet"};
  plughost_session* none = NULL;
  int32_t count = 0, i;
  const char* name = NULL;
  CHECK(plughost_api_version() == PLUGHOST_API_VERSION);
  CHECK(strcmp(plughost_status_name(PLUGHOST_RUNS_PAST_END), "RunsPastEnd") == 0);
  CHECK(strcmp(plughost_status_name((plughost_status)99), "Unknown") == 0);
  CHECK_STATUS(plughost_session_plugin_count(session, &count), PLUGHOST_OK);
  CHECK(count == 5);
  /* The second bound keeps the index inside names should the library report more plugins than
     expected. */
  for (i = 0; i < count && i < 5; ++i) {
    CHECK_STATUS(plughost_session_plugin_name(session, i, &name), PLUGHOST_OK);
    CHECK(strcmp(name, names[i]) == 0);
  }
  CHECK_STATUS(plughost_session_plugin_name(session, count, &name), PLUGHOST_OUT_OF_RANGE);
  /* A folder that does not exist and one that exists but holds no plugins get the same status, and
     the session pointer must stay null. */
  CHECK_STATUS(plughost_session_open(sample("no-such-folder"), &none), PLUGHOST_NO_PLUGINS);
  CHECK(none == NULL);
  CHECK_STATUS(plughost_session_open(sample("sprites"), &none), PLUGHOST_NO_PLUGINS);
}

/* The version macros and the library agree. */
static void testVersion(void) {
  char expected[32];
  snprintf(expected, sizeof expected, "%d.%d.%d", PLUGHOST_VERSION_MAJOR, PLUGHOST_VERSION_MINOR,
           PLUGHOST_VERSION_PATCH);
  /* The first comparison stays within the header: the three numbers against the string. The second
     sets the header against the library linked in, and fails when the two come from different
     releases. */
  CHECK(strcmp(expected, PLUGHOST_VERSION_STRING) == 0);
  CHECK(strcmp(plughost_version(), PLUGHOST_VERSION_STRING) == 0);
  CHECK(plughost_api_version() == PLUGHOST_API_VERSION);
}

/* A new file of each format is read back as written (5-6-5 colours as the
 * format holds them); what a format cannot hold is refused with a reason. */
static void testWrite(plughost_session* session) {
  static unsigned char indices[12], rgb[36], palette[768];
  plughost_image frame;
  plughost_opened o;
  void* data = NULL;
  uint64_t size = 0, written = 0;
  unsigned char back[36];
  int i;
  const plughost_format formats[] = {PLUGHOST_FORMAT_SPRITE, PLUGHOST_FORMAT_BITMAP, PLUGHOST_FORMAT_SHEET};
  const char* names[] = {"new.spr", "new.bmp", "new.dtx"};
  /* The largest index is 11 * 20 = 220, so all twelve are different and fit a byte. */
  for (i = 0; i < 12; ++i) indices[i] = (unsigned char)(i * 20);
  /* The values wrap at 256: byte 52 would be 260 and becomes 4. */
  for (i = 0; i < 768; ++i) palette[i] = (unsigned char)(i * 5);
  for (i = 0; i < 36; ++i) rgb[i] = (unsigned char)(i * 8); /* multiples of 8: exact in 5-6-5 */
  /* One and the same indexed frame goes through each format in turn; i picks the format and the
     name it is opened under again. */
  for (i = 0; i < 3; ++i) {
    frame.width = 4;
    frame.height = 3;
    frame.colour = PLUGHOST_INDEXED;
    frame.pixels = indices;
    frame.pixel_bytes = sizeof indices;
    frame.palette = palette;
    CHECK_STATUS(plughost_write(session, formats[i], &frame, 1, &data, &size), PLUGHOST_OK);
    CHECK_STATUS(plughost_open_bytes(session, data, (size_t)size, names[i], &o), PLUGHOST_OK);
    plughost_free(data);
    CHECK_STATUS(plughost_frame_pixels(o.picture, 0, back, sizeof back, &written), PLUGHOST_OK);
    /* The indices must return unchanged; the palette is not compared. */
    CHECK(written == sizeof indices && memcmp(back, indices, sizeof indices) == 0);
    CHECK_STATUS(plughost_picture_close(o.picture), PLUGHOST_OK);
  }
  /* Width and height are still 4 and 3 from the loop, so the RGB pixels take 4 * 3 * 3 = 36 bytes,
     the size of rgb. */
  frame.colour = PLUGHOST_RGB;
  frame.pixels = rgb;
  frame.pixel_bytes = sizeof rgb;
  frame.palette = NULL;
  CHECK_STATUS(plughost_write(session, PLUGHOST_FORMAT_SHEET, &frame, 1, &data, &size), PLUGHOST_OK);
  CHECK_STATUS(plughost_open_bytes(session, data, (size_t)size, "rgb.dtx", &o), PLUGHOST_OK);
  plughost_free(data);
  CHECK_STATUS(plughost_frame_pixels(o.picture, 0, back, sizeof back, &written), PLUGHOST_OK);
  CHECK(written == sizeof rgb && memcmp(back, rgb, sizeof rgb) == 0);
  { /* Each row into its own place, 4 bytes a pixel. */
    /* Three rows of 4 pixels at 4 bytes each. The library gets one pointer a row, so the rows need
       not lie next to each other. */
    unsigned char wide[3][16];
    uint8_t* rows[3];
    int x, y, same = 1;
    for (y = 0; y < 3; ++y) rows[y] = wide[y];
    CHECK_STATUS(plughost_frame_rows(o.picture, 0, PLUGHOST_ROWS_RGB_AS_4, rows, 3), PLUGHOST_OK);
    /* Source rows are 12 bytes long and destination pixels 4 bytes wide: pixel x = 2 of row y = 1
       is compared at wide[1] + 8 with rgb + 12 + 6, and its fourth byte must be 255. */
    for (y = 0; y < 3; ++y)
      for (x = 0; x < 4; ++x)
        same &= memcmp(wide[y] + 4 * x, rgb + 12 * y + 3 * x, 3) == 0 && wide[y][4 * x + 3] == 255;
    CHECK(same);
    /* Two row pointers for a picture three rows high are too few, which is reported like a short
       buffer. */
    CHECK_STATUS(plughost_frame_rows(o.picture, 0, PLUGHOST_ROWS_RGB_AS_4, rows, 2), PLUGHOST_BUFFER_TOO_SMALL);
    rows[1] = NULL;
    CHECK_STATUS(plughost_frame_rows(o.picture, 0, 0, rows, 3), PLUGHOST_NULL_ARGUMENT);
  }
  CHECK_STATUS(plughost_picture_close(o.picture), PLUGHOST_OK);
  /* Refusals: RGB into a sprite; a buffer one byte short. */
  data = NULL;
  /* The frame still holds RGB pixels. data was set to NULL beforehand, since it kept the address
     of freed memory, so the next check can tell that a refusal hands out nothing. */
  CHECK_STATUS(plughost_write(session, PLUGHOST_FORMAT_SPRITE, &frame, 1, &data, &size), PLUGHOST_REFUSED);
  CHECK(data == NULL);
  frame.pixel_bytes = sizeof rgb - 1;
  /* The frame claims 4 by 3 RGB pixels but only 35 of the 36 bytes. Too little input is reported
     as a null argument, whereas too little room for output is a buffer that is too small. */
  CHECK_STATUS(plughost_write(session, PLUGHOST_FORMAT_SHEET, &frame, 1, &data, &size), PLUGHOST_NULL_ARGUMENT);
  CHECK_STATUS(plughost_write(session, PLUGHOST_FORMAT_SHEET, NULL, 1, &data, &size), PLUGHOST_NULL_ARGUMENT);
}

/* A sprite rebuilt with no edit is the original, with an edit in its palette's
 * colours it changes that frame only, with a colour the palette lacks it is
 * refused; a PACK member found by name (either separator) and replaced. */
static void testRebuild(plughost_session* session) {
  plughost_opened o;
  plughost_frame_info f;
  plughost_frame_edit edit;
  plughost_member_edit member;
  plughost_file* files = NULL;
  int32_t count = 0, index = -1;
  void* data = NULL;
  uint64_t size = 0, written = 0;
  size_t originalSize = 0;
  unsigned char* original = readWhole(sample("sprites/walker.spr"), &originalSize);
  unsigned char* pixels;
  unsigned char rgb[3] = {1, 2, 254};
  plughost_error e;
  CHECK(original != NULL);
  CHECK_STATUS(plughost_open_file(session, sample("sprites/walker.spr"), &o), PLUGHOST_OK);
  /* No edits at all, a null list with a count of 0, is a valid request and must give back the file
     byte for byte. */
  CHECK_STATUS(plughost_picture_rebuild(o.picture, NULL, 0, 0, &data, &size), PLUGHOST_OK);
  CHECK(size == originalSize && original != NULL && memcmp(data, original, originalSize) == 0);
  plughost_free(data);
  CHECK_STATUS(plughost_frame_info_get(o.picture, 1, &f), PLUGHOST_OK);
  pixels = malloc((size_t)f.pixel_bytes);
  CHECK(pixels != NULL);
  if (pixels != NULL) {
    CHECK_STATUS(plughost_frame_pixels(o.picture, 1, pixels, (size_t)f.pixel_bytes, &written), PLUGHOST_OK);
    /* Adding 1 changes the index whatever it was, with 255 wrapping to 0, so the rebuilt file has
       to differ from the original. */
    pixels[0] = (unsigned char)(pixels[0] + 1);
    edit.frame = 1;
    edit.image.width = f.width;
    edit.image.height = f.height;
    edit.image.colour = PLUGHOST_INDEXED;
    edit.image.pixels = pixels;
    edit.image.pixel_bytes = f.pixel_bytes;
    edit.image.palette = NULL; /* the frame's own */
    CHECK_STATUS(plughost_picture_rebuild(o.picture, &edit, 1, 0, &data, &size), PLUGHOST_OK);
    /* Exchanging one index for another must leave the size alone. That the bytes differ is all
       that is checked; where they differ is not. */
    CHECK(size == originalSize && original != NULL && memcmp(data, original, originalSize) != 0);
    plughost_free(data);
    edit.image.width = edit.image.height = 1;
    edit.image.colour = PLUGHOST_RGB;
    edit.image.pixels = rgb;
    edit.image.pixel_bytes = 3;
    edit.frame = 1;
    /* data still points to the block freed above; clearing it lets the check below see that the
       refused call stored nothing. */
    data = NULL;
    CHECK_STATUS(plughost_picture_rebuild(o.picture, &edit, 1, 0, &data, &size), PLUGHOST_REFUSED);
    plughost_last_error(&e);
    CHECK(data == NULL && strlen(e.message) > 0);
    /* The edit still carries the image just refused, so this status also requires the frame number
       to be judged before the image. */
    edit.frame = 99;
    CHECK_STATUS(plughost_picture_rebuild(o.picture, &edit, 1, 0, &data, &size), PLUGHOST_OUT_OF_RANGE);
    free(pixels);
  }
  free(original);
  CHECK_STATUS(plughost_picture_close(o.picture), PLUGHOST_OK);

  CHECK_STATUS(plughost_open_file(session, sample("packs/things.bin"), &o), PLUGHOST_OK);
  CHECK_STATUS(plughost_archive_find(o.archive, "sun.bmp", &index), PLUGHOST_OK);
  CHECK(index == 1);
  CHECK_STATUS(plughost_archive_find(o.archive, "no/such\\member", &index), PLUGHOST_NOT_FOUND);
  /* testArchive expects five members in this archive, so 4 is the last one and the 5 used further
     down is the first index outside. */
  member.index = 4;
  member.data = "new text";
  member.size = 8;
  CHECK_STATUS(plughost_archive_rebuild(o.archive, &member, 1, &files, &count), PLUGHOST_OK);
  /* A rebuild hands back whole files, not single members: for this archive one file under its
     original name, which must be larger than the 8 bytes of the new member alone. */
  CHECK(count == 1 && files != NULL && strcmp(files[0].name, "things.bin") == 0 && files[0].size > 8);
  plughost_files_free(files, count);
  member.index = 5;
  CHECK_STATUS(plughost_archive_rebuild(o.archive, &member, 1, &files, &count), PLUGHOST_OUT_OF_RANGE);
  CHECK_STATUS(plughost_archive_close(o.archive), PLUGHOST_OK);

  CHECK_STATUS(plughost_open_file(session, sample("data/TEX.DAT"), &o), PLUGHOST_OK);
  CHECK_STATUS(plughost_archive_find(o.archive, "hero/walk.dtx", &index), PLUGHOST_OK);
  if (index >= 0) {
    CHECK_STATUS(plughost_archive_read(o.archive, index, &data, &size), PLUGHOST_OK);
    member.index = index;
    /* The member is replaced by its own bytes, still in the buffer the library returned, so that
       buffer may be freed only after the rebuild. */
    member.data = data;
    member.size = size;
    CHECK_STATUS(plughost_archive_rebuild(o.archive, &member, 1, &files, &count), PLUGHOST_OK);
    /* This archive is spread over several files, so a rebuild gives at least two, and TEX.DAT has
       to be the last of them. */
    CHECK(count >= 2 && strcmp(files[count - 1].name, "TEX.DAT") == 0);
    plughost_files_free(files, count);
    plughost_free(data);
  }
  CHECK_STATUS(plughost_archive_close(o.archive), PLUGHOST_OK);
  CHECK_STATUS(plughost_picture_rebuild(NULL, NULL, 0, 0, &data, &size), PLUGHOST_BAD_HANDLE);
  /* o.archive was closed above, so this tries a stale handle where the line before tries a null
     one. */
  CHECK_STATUS(plughost_archive_rebuild(o.archive, NULL, 0, &files, &count), PLUGHOST_BAD_HANDLE);
}

/* Returns 2 for a wrong command line, 1 when a check failed or no session could be opened, and 0
   otherwise. */
int main(int argc, char** argv) {
  plughost_session* session = NULL;
  if (argc != 2) {
    fprintf(stderr, "usage: %s SAMPLES_DIR\n", argv[0]);
    return 2;
  }
  samples = argv[1];
  CHECK_STATUS(plughost_session_open(NULL, &session), PLUGHOST_OK);
  /* Every test but testOutlivesSession and testVersion needs this session, so without one the run
     ends here. */
  if (session == NULL) return 1;
  testSession(session);
  testSamplePictures(session);
  testBytes(session);
  testArchive(session, "packs/things.bin", 5);
  testArchive(session, "data/TEX.DAT", 10);
  testRunsPastEnd(session);
  testRefusals(session);
  testBadHandles(session);
  testOutlivesSession();
  testVersion();
  testWrite(session);
  testRebuild(session);
  CHECK_STATUS(plughost_session_close(session), PLUGHOST_OK);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  /* The count itself is not returned: many systems keep only the low 8 bits of an exit status, and
     256 failures would then read as success. */
  return failures ? 1 : 0;
}
