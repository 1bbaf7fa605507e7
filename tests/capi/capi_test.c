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

/* Drives the library through one shared session that main opens, hands to each test in turn and
   closes last; testOutlivesSession alone opens its own, because it closes it halfway. A failed
   check prints its place and adds to this counter without stopping the run, so one run can report
   several faults. Pictures from the sample files and from archive members go through checkFrames,
   which compares the different forms of each frame. The counter decides the exit status at the
   end. */
static int failures = 0;
/* Set once by main before the first test; sample() puts it in front of each relative path. */
static const char* samples = "";

/* A failed condition does not leave the function, so code that cannot go on after one needs its
   own return or continue. The do-while makes the macro one statement, usable in an if without
   braces. */
#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

/* The call is evaluated once and its status kept, because many of these calls open or close
   something. The last error is fetched at once, before another call can replace it, and its
   message is printed only for a nonzero status. The trailing underscores keep the macro's
   variables from hiding one named in the call. */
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

/* The result lies in one static buffer that the next call overwrites, so a path must be used
   before another is asked for, and two cannot be used in the same call. */
static const char* sample(const char* relative) {
  static char path[4096];
  snprintf(path, sizeof path, "%s/%s", samples, relative);
  return path;
}

/* Returns a buffer the caller frees, or NULL when the file cannot be opened, measured or read in
   full. Callers must test the pointer, not the size: a short read sets the size and still returns
   NULL. */
static unsigned char* readWhole(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  unsigned char* data = NULL;
  long n;
  if (f == NULL) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    /* The extra byte keeps an empty file from asking for 0 bytes, where malloc may return NULL and
       look like a failure. */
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
    /* Room for 256 entries of 3 bytes. */
    unsigned char palette[768];
    unsigned char *pixels, *rgba, *opaque;
    uint64_t written = 0, i;
    CHECK_STATUS(plughost_frame_info_get(picture, f, &fi), PLUGHOST_OK);
    /* The cast comes first so that the whole product is taken in 64 bits. A frame of 100 x 50 at 3
       bytes per pixel gives 15000 here and 20000 as RGBA. */
    CHECK(fi.pixel_bytes == (uint64_t)fi.width * fi.height * fi.bytes_per_pixel);
    CHECK(fi.rgba_bytes == (uint64_t)fi.width * fi.height * 4);
    pixels = malloc(fi.pixel_bytes + 1);
    rgba = malloc(fi.rgba_bytes + 1);
    opaque = malloc(fi.rgba_bytes + 1);
    /* The capacity passed is exactly the size the frame info gave, so a buffer with no spare byte
       must be accepted; the extra byte allocated above is not announced. */
    CHECK_STATUS(plughost_frame_pixels(picture, f, pixels, fi.pixel_bytes, &written), PLUGHOST_OK);
    CHECK(written == fi.pixel_bytes);
    CHECK_STATUS(plughost_frame_rgba(picture, f, 0, rgba, fi.rgba_bytes, &written), PLUGHOST_OK);
    CHECK_STATUS(plughost_frame_rgba(picture, f, PLUGHOST_RGBA_OPAQUE, opaque, fi.rgba_bytes, &written), PLUGHOST_OK);
    if (fi.colour == PLUGHOST_INDEXED) {
      CHECK_STATUS(plughost_frame_palette(picture, f, palette), PLUGHOST_OK);
      for (i = 0; i < fi.pixel_bytes; ++i) {
        /* Three bytes per entry: pixel value 5 has its colour at palette bytes 15 to 17. */
        const unsigned char* entry = palette + 3 * pixels[i];
        /* Only index 0 can be clear, and only when the picture's flag says so. The colour bytes
           must match the palette even for a clear pixel; just the alpha differs. */
        const int clear = info.index_zero_transparent && pixels[i] == 0;
        CHECK(memcmp(rgba + 4 * i, entry, 3) == 0 && rgba[4 * i + 3] == (clear ? 0 : 255));
        CHECK(memcmp(opaque + 4 * i, entry, 3) == 0 && opaque[4 * i + 3] == 255);
        /* Keeps one bad frame from printing a line per pixel. The counter is that of the whole
           run, so once it is above 20 each later loop stops after its first pixel. */
        if (failures > 20) break;
      }
    } else {
      /* A frame without a palette must refuse the request, which leaves the palette array unset;
         this branch does not read it. */
      CHECK_STATUS(plughost_frame_palette(picture, f, palette), PLUGHOST_FORMAT_ERROR);
      for (i = 0; i < (uint64_t)fi.width * fi.height; ++i) {
        const unsigned char* from = pixels + i * fi.bytes_per_pixel;
        CHECK(memcmp(rgba + 4 * i, from, 3) == 0);
        /* The fourth byte is read only for RGBA pixels; with 3 bytes per pixel it would belong to
           the next pixel, or lie past the last one. */
        CHECK(rgba[4 * i + 3] == (fi.colour == PLUGHOST_RGBA ? from[3] : 255));
        if (failures > 20) break;
      }
      /* The opaque flag acts on index 0 alone: a frame with its own alpha keeps it, so both forms
         must be identical. */
      CHECK(memcmp(rgba, opaque, fi.rgba_bytes) == 0);
    }
    free(pixels);
    free(rgba);
    free(opaque);
  }
}

static void testSamplePictures(plughost_session* session) {
  static const struct {
    const char* path;
    const char* plugin;
    int32_t frames;
    /* Expected for the picture as a whole, whatever its colour type; checkFrames applies the flag
       to indexed frames only. */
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
    if (opened.kind != PLUGHOST_KIND_PICTURE || opened.archive != NULL) {
      fprintf(stderr, "%s: not opened as a picture\n", cases[c].path);
      ++failures;
      /* Without a picture handle the checks below have nothing to work on, so the loop goes on to
         the next sample. */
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
  /* The check above only counts the failure; the calls below need the bytes. */
  if (data == NULL) return;
  CHECK_STATUS(plughost_open_file(session, sample("sheets/pulse.dtx"), &fromFile), PLUGHOST_OK);
  /* Bytes in memory still need a name: the tilesheet plugin chooses its reader by the suffix, here
     .dtx. */
  CHECK_STATUS(plughost_open_bytes(session, data, size, "some/folder/pulse.dtx", &fromBytes), PLUGHOST_OK);
  free(data); /* the library keeps its own copy */
  /* Frame 5 is the last of the six that testSamplePictures expects, so the data is used right to
     its end after the caller's buffer is gone. */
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
  /* Frame 0 is asked for with the size of frame 5, so this check relies on the two having the same
     size. The count was set to 0 first, so a match shows that the refused call filled it in. */
  CHECK_STATUS(plughost_frame_rgba(fromBytes.picture, 0, 0, pb, a.rgba_bytes - 1, &written), PLUGHOST_BUFFER_TOO_SMALL);
  CHECK(written == a.rgba_bytes);
  free(pa);
  free(pb);
  plughost_picture_close(fromFile.picture);
  plughost_picture_close(fromBytes.picture);
}

/* Reads each member as raw bytes and then tries it as a picture. A member named broken must be
   refused with an error text, a picture must pass checkFrames, and whatever else there is must be
   reported as unsupported. */
static void testArchive(plughost_session* session, const char* path, int32_t expectedMembers) {
  plughost_opened opened;
  /* Starting at -1, a count that is never delivered fails the comparison and the loop does not
     run. */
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
    /* The library allocated the buffer, so it must be released by the library's own function and
       not by free. */
    plughost_free(data);
    /* The status is kept rather than checked here, since which one is right depends on the member. */
    status = plughost_archive_open_member(opened.archive, i, &picture);
    if (strstr(m.name, "broken") != NULL) {
      plughost_error e;
      CHECK(status == PLUGHOST_FORMAT_ERROR || status == PLUGHOST_UNSUPPORTED);
      plughost_last_error(&e);
      CHECK(e.status == status && e.message[0] != '\0');
    } else if (status == PLUGHOST_OK) {
      plughost_picture_info info;
      CHECK_STATUS(plughost_picture_info_get(picture, &info), PLUGHOST_OK);
      /* The expected count is the picture's own, so for members the value lies in the checks of
         each frame. */
      checkFrames(picture, info.frame_count);
      CHECK_STATUS(plughost_picture_close(picture), PLUGHOST_OK);
      ++pictures;
    } else {
      CHECK(status == PLUGHOST_UNSUPPORTED); /* a member that is no image, as plughost lists it */
    }
  }
  /* Without this, an archive whose members were all refused as unsupported would pass. */
  CHECK(pictures > 0);
  /* The count is the first index past the end. The compound literal is a throwaway place for the
     result. */
  CHECK_STATUS(plughost_archive_member(opened.archive, count, &(plughost_member){0}), PLUGHOST_OUT_OF_RANGE);
  CHECK_STATUS(plughost_archive_close(opened.archive), PLUGHOST_OK);
}

/* A PACK archive whose one member is listed larger than the whole file. */
static void testRunsPastEnd(plughost_session* session) {
  /* An 8-byte head with a member count of 1, then one record of 72 bytes: the name in 64, the
     offset at 72 and the size at 76. The data thus starts at 80 and has 10 bytes. The bytes not
     listed are zero. */
  unsigned char pack[90] = {'P', 'A', 'C', 'K', 1, 0, 0, 0};
  plughost_opened opened;
  plughost_error e;
  void* data = NULL;
  uint64_t size = 0;
  plughost_picture* picture = NULL;
  FILE* f;
  /* Copies the 7 letters alone; the zero that ends the name is already in the array. */
  memcpy(pack + 8, "big.bmp", 7);
  pack[8 + 64] = 80;                             /* offset 80 */
  /* Lowest byte first, so bytes 0, 0x86, 1, 0 make 99840, and the member would end at 99920 in a
     file of 90 bytes. */
  pack[8 + 68 + 1] = 0x86, pack[8 + 68 + 2] = 1; /* size 0x018600 */
  /* The file is made in the samples folder, which must therefore be writable, and it stays there
     afterwards. */
  f = fopen(sample("runs-past.bin"), "wb");
  CHECK(f != NULL && fwrite(pack, 1, sizeof pack, f) == sizeof pack);
  /* Closing writes out the buffered bytes; the library must find all 90 when it opens the file
     next. */
  if (f != NULL) fclose(f);
  /* Opening must succeed: the bad size counts against the member when it is read, not against the
     archive. */
  CHECK_STATUS(plughost_open_file(session, sample("runs-past.bin"), &opened), PLUGHOST_OK);
  if (opened.kind != PLUGHOST_KIND_ARCHIVE) return;
  CHECK_STATUS(plughost_archive_read(opened.archive, 0, &data, &size), PLUGHOST_RUNS_PAST_END);
  /* The pointer began as NULL, so a refused read must not leave a buffer to free. */
  CHECK(data == NULL);
  CHECK_STATUS(plughost_archive_open_member(opened.archive, 0, &picture), PLUGHOST_RUNS_PAST_END);
  plughost_last_error(&e);
  CHECK(strcmp(e.code, "RunsPastEnd") == 0 && strcmp(e.plugin, "flatarchive") == 0);
  plughost_archive_close(opened.archive);
}

/* Takes the status of a call that was made while the arguments were evaluated, so the library's
   last error is still that call's. The error must repeat the status and name the plugin, the
   plugin call and its code. */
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
  expectError(plughost_open_file(session, sample("broken/not-zlib.dtx"), &opened), PLUGHOST_FORMAT_ERROR, "tilesheet",
              "Open", "BadFormat");
  expectError(plughost_open_file(session, sample("broken/cut.bin"), &opened), PLUGHOST_FORMAT_ERROR, "flatarchive",
              "Open", "BadFormat");
  /* The same 16 bytes, terminator included, go in under two names: no plugin takes .png, while
     .spr reaches palimage, which then refuses the content. */
  expectError(plughost_open_bytes(session, garbage, sizeof garbage, "garbage.png", &opened), PLUGHOST_UNSUPPORTED, "",
              "", "");
  expectError(plughost_open_bytes(session, garbage, sizeof garbage, "garbage.spr", &opened), PLUGHOST_FORMAT_ERROR,
              "palimage", "Open", "BadFormat");
  expectError(plughost_open_file(session, sample("data/TEX0.DAT"), &opened), PLUGHOST_UNSUPPORTED, "", "", "");
  expectError(plughost_open_file(session, sample("no-such-file.spr"), &opened), PLUGHOST_UNREADABLE, "", "", "");
  /* A folder must be reported like the missing file above, not as an unsupported format. */
  expectError(plughost_open_file(session, sample("sprites"), &opened), PLUGHOST_UNREADABLE, "", "", "");

  /* Opened, then a frame that does not decode, and frames past the end. */
  CHECK_STATUS(plughost_open_file(session, sample("broken/too-wide.spr"), &opened), PLUGHOST_OK);
  {
    plughost_frame_info fi;
    /* Asking for the size already decodes the frame, which is why the error names GetImage though
       only the info was wanted. */
    expectError(plughost_frame_info_get(opened.picture, 0, &fi), PLUGHOST_FORMAT_ERROR, "palimage", "GetImage",
                "Failed");
    expectError(plughost_frame_info_get(opened.picture, 1, &fi), PLUGHOST_OUT_OF_RANGE, "", "", "");
    expectError(plughost_frame_info_get(opened.picture, -1, &fi), PLUGHOST_OUT_OF_RANGE, "", "", "");
  }
  plughost_picture_close(opened.picture);
#ifndef _WIN32
  { /* A regular file whose path is longer than the 259 units a plugin takes. */
    /* Adds 242 characters to the samples path: a slash, 230 letters and the 11 of "/walker.spr". A
       samples path of 18 characters or more thus goes beyond 259, while the folder name stays
       under the usual limit of 255 for one name. */
    char path[4096], part[231];
    FILE* f;
    memset(part, 'd', 230);
    part[230] = '\0';
    snprintf(path, sizeof path, "%s/%s", samples, part);
    /* The result is not looked at, because the folder may remain from an earlier run; if it is
       really absent, the fopen below fails and is counted. */
    mkdir(path, 0755);
    strcat(path, "/walker.spr");
    /* The empty file must exist, or the refusal could come from a missing file instead of the
       length. */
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
  /* An address the library never gave out: it must be turned down without being followed. */
  plughost_picture* madeUp = (plughost_picture*)(uintptr_t)0x1234;
  int32_t count;
  uint64_t written;
  unsigned char buffer[16];
  CHECK_STATUS(plughost_open_file(session, sample("sprites/walker.spr"), &opened), PLUGHOST_OK);
  CHECK_STATUS(plughost_picture_close(opened.picture), PLUGHOST_OK);
  /* The struct still holds the old handle after the close. These checks come before the next
     picture is opened, since a new one might get the same value. */
  CHECK_STATUS(plughost_picture_close(opened.picture), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_picture_info_get(opened.picture, &info), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_frame_info_get(opened.picture, 0, &fi), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_frame_pixels(madeUp, 0, buffer, sizeof buffer, &written), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_frame_rgba(NULL, 0, 0, buffer, sizeof buffer, &written), PLUGHOST_BAD_HANDLE);
  /* A handle passed as the wrong kind must also be turned down. */
  CHECK_STATUS(plughost_archive_member_count((plughost_archive*)opened.picture, &count), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_archive_close(NULL), PLUGHOST_BAD_HANDLE);
  CHECK_STATUS(plughost_session_close((plughost_session*)madeUp), PLUGHOST_BAD_HANDLE);

  CHECK_STATUS(plughost_open_file(session, NULL, &opened), PLUGHOST_NULL_ARGUMENT);
  CHECK_STATUS(plughost_open_file(session, sample("sprites/walker.spr"), NULL), PLUGHOST_NULL_ARGUMENT);
  CHECK_STATUS(plughost_open_bytes(session, NULL, 4, "x.spr", &opened), PLUGHOST_NULL_ARGUMENT);
  CHECK_STATUS(plughost_open_file(session, sample("sprites/walker.spr"), &opened), PLUGHOST_OK);
  CHECK_STATUS(plughost_frame_info_get(opened.picture, 0, NULL), PLUGHOST_NULL_ARGUMENT);
  /* No buffer with a capacity of 0 counts as too small, not as a null argument; a missing place
     for the count, below, is a null argument. */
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
  /* The refused open is given the same struct, so the lines below also rely on it leaving the
     picture handle there untouched. */
  CHECK_STATUS(plughost_open_file(session, sample("sprites/rings.spr"), &opened), PLUGHOST_BAD_HANDLE);
  /* This frame is first asked for after the session is closed, so the picture must keep what it
     needs to decode by itself. */
  CHECK_STATUS(plughost_frame_info_get(opened.picture, 5, &fi), PLUGHOST_OK);
  CHECK(fi.width > 0 && fi.colour == PLUGHOST_INDEXED);
  CHECK_STATUS(plughost_picture_close(opened.picture), PLUGHOST_OK);
}

static void testSession(plughost_session* session) {
  /* In the order the session must list them, which is alphabetical; the loop compares index by
     index. */
  static const char* names[] = {"dibimage", "flatarchive", "palimage", "splitarchive", "tilesheet"};
  plughost_session* none = NULL;
  int32_t count = 0, i;
  const char* name = NULL;
  CHECK(plughost_api_version() == PLUGHOST_API_VERSION);
  CHECK(strcmp(plughost_status_name(PLUGHOST_RUNS_PAST_END), "RunsPastEnd") == 0);
  /* A value outside the enumeration must still give a printable name, as CHECK_STATUS prints
     whatever it gets. */
  CHECK(strcmp(plughost_status_name((plughost_status)99), "Unknown") == 0);
  CHECK_STATUS(plughost_session_plugin_count(session, &count), PLUGHOST_OK);
  CHECK(count == 5);
  /* The second bound keeps the loop inside names when the library reports more than five plugins. */
  for (i = 0; i < count && i < 5; ++i) {
    CHECK_STATUS(plughost_session_plugin_name(session, i, &name), PLUGHOST_OK);
    CHECK(strcmp(name, names[i]) == 0);
  }
  CHECK_STATUS(plughost_session_plugin_name(session, count, &name), PLUGHOST_OUT_OF_RANGE);
  CHECK_STATUS(plughost_session_open(sample("no-such-folder"), &none), PLUGHOST_NO_PLUGINS);
  CHECK(none == NULL);
  /* This folder exists but holds sprites, so a folder without plugins must give the same status as
     a missing one. */
  CHECK_STATUS(plughost_session_open(sample("sprites"), &none), PLUGHOST_NO_PLUGINS);
}

int main(int argc, char** argv) {
  plughost_session* session = NULL;
  if (argc != 2) {
    fprintf(stderr, "usage: %s SAMPLES_DIR\n", argv[0]);
    return 2;
  }
  samples = argv[1];
  CHECK_STATUS(plughost_session_open(NULL, &session), PLUGHOST_OK);
  /* Each test needs the session, so the run ends here as failed. */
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
  /* Closed before the report, so that a failure here still counts in the exit status. */
  CHECK_STATUS(plughost_session_close(session), PLUGHOST_OK);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  return failures ? 1 : 0;
}
