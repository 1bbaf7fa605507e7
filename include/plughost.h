/* libplughost: the image and archive formats of the Orva plugins from any
 * language, through a plain C interface.
 *
 * Conventions, for every function below:
 * - Every call returns a plughost_status; PLUGHOST_OK is 0. On any other
 *   status the out arguments are left as they were (but for the byte count
 *   of PLUGHOST_BUFFER_TOO_SMALL), and plughost_last_error() gives the
 *   details of the failure on the calling thread.
 * - Handles are opaque. A null, closed or made-up handle is reported as
 *   PLUGHOST_BAD_HANDLE and never dereferenced; a null pointer argument is
 *   PLUGHOST_NULL_ARGUMENT.
 * - Text is UTF-8 (paths included; the library turns them into UTF-16 on
 *   Windows itself).
 * - Buffers are either the caller's (the call writes into `buffer`, of
 *   `capacity` bytes, and says how many bytes it wrote or would need), or
 *   allocated by the library and released with plughost_free(). Each call
 *   says which.
 * - Threads: the calls may be made from several threads at once. A session
 *   may be shared; pictures and archives may be used from any thread, and
 *   calls on one handle are serialised by the library (use one handle per
 *   thread to decode in parallel). A handle stays usable until it is closed,
 *   whatever happens to the session or archive it came from.
 * - No call throws, aborts or prints.
 */
#ifndef PLUGHOST_H
#define PLUGHOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(PLUGHOST_BUILDING)
#define PLUGHOST_API __declspec(dllexport)
#else
#define PLUGHOST_API __declspec(dllimport)
#endif
#else
#define PLUGHOST_API __attribute__((visibility("default")))
#endif

/* The version of the library (the project's release) and of this interface.
 * A binding checks that plughost_api_version() of the library it loaded is
 * at least the version it was written for: calls are only ever added, and a
 * record keeps its layout within an API version. */
#define PLUGHOST_VERSION_MAJOR 1
#define PLUGHOST_VERSION_MINOR 0
#define PLUGHOST_VERSION_PATCH 0
#define PLUGHOST_VERSION_STRING "1.0.0"
#define PLUGHOST_API_VERSION 2

typedef enum plughost_status {
  PLUGHOST_OK = 0,
  PLUGHOST_NULL_ARGUMENT = 1,    /* a pointer argument was null */
  PLUGHOST_BAD_HANDLE = 2,       /* null, closed or never opened */
  PLUGHOST_OUT_OF_RANGE = 3,     /* a frame or member index past the end */
  PLUGHOST_BUFFER_TOO_SMALL = 4, /* the caller's buffer: *written says how many bytes are needed */
  PLUGHOST_NO_PLUGINS = 5,       /* the plugin folder cannot be read or holds no plugin */
  PLUGHOST_UNREADABLE = 6,       /* the file does not exist, cannot be read, or is no regular file */
  PLUGHOST_PATH_TOO_LONG = 7,    /* longer than the 259 UTF-16 units a plugin can take */
  PLUGHOST_UNSUPPORTED = 8,      /* no plugin takes it: not an image or archive we read */
  PLUGHOST_FORMAT_ERROR = 9,     /* a plugin that serves it failed, or handed out what breaks the contract */
  PLUGHOST_NOT_A_PICTURE = 10,   /* an archive member that is itself an archive */
  PLUGHOST_TOO_LARGE = 11,       /* a member or image larger than the library hands out */
  PLUGHOST_RUNS_PAST_END = 12,   /* a member larger than the files it can come from */
  PLUGHOST_OUT_OF_MEMORY = 13,
  PLUGHOST_INTERNAL_ERROR = 14,
  PLUGHOST_REFUSED = 15,  /* a write or rebuild the format cannot hold, or whose check failed: the message says why */
  PLUGHOST_NOT_FOUND = 16 /* no member of that name */
} plughost_status;

/* PNG's colour type numbers. */
typedef enum plughost_colour {
  PLUGHOST_RGB = 2,     /* 3 bytes a pixel: red, green, blue */
  PLUGHOST_INDEXED = 3, /* 1 byte a pixel: an index into the frame's 256-entry palette */
  PLUGHOST_RGBA = 6     /* 4 bytes a pixel: red, green, blue, alpha */
} plughost_colour;

typedef struct plughost_session plughost_session;
typedef struct plughost_picture plughost_picture;
typedef struct plughost_archive plughost_archive;

/* What an open call gives: exactly one of the two handles is set, the other
 * is null. */
typedef enum plughost_kind { PLUGHOST_KIND_PICTURE = 1, PLUGHOST_KIND_ARCHIVE = 2 } plughost_kind;
typedef struct plughost_opened {
  plughost_kind kind;
  plughost_picture* picture;
  plughost_archive* archive;
} plughost_opened;

/* The details of the last call on this thread that did not return
 * PLUGHOST_OK. Strings are UTF-8, 0-terminated, cut to fit. */
typedef struct plughost_error {
  plughost_status status;
  char plugin[64];   /* the plugin that answered ("tilesheet"), or "" */
  char call[32];     /* the plugin's entry point ("Open", "GetImage", ...), or "" */
  char code[32];     /* the plugin's result code ("BadFormat") or the library's reason ("BadImage"), or "" */
  char message[512]; /* a sentence for people */
} plughost_error;

/* PLUGHOST_API_VERSION of the library. */
PLUGHOST_API int32_t plughost_api_version(void);
/* PLUGHOST_VERSION_STRING of the library; never null. */
PLUGHOST_API const char* plughost_version(void);

/* The status as a constant word ("Ok", "BadHandle", ...); never null. */
PLUGHOST_API const char* plughost_status_name(plughost_status status);

/* Copies this thread's last error into *out (status PLUGHOST_OK and empty
 * strings when no call has failed on this thread). Returns out->status. */
PLUGHOST_API plughost_status plughost_last_error(plughost_error* out);

/* Releases a buffer the library allocated; null is allowed. */
PLUGHOST_API void plughost_free(void* buffer);

/* --- Sessions: the plugins of one folder ---------------------------------
 * plugin_folder: a folder of plugin libraries (.so / .dll), or null for the
 * plugins installed with the library, found as plughost finds its own:
 * plugins/ beside the library (the Windows bundle, the Python package),
 * ../lib/orva-plugins (an installed prefix), else ../plugins (a build tree).
 * The plugins are offered a file in the order of their file names. */
PLUGHOST_API plughost_status plughost_session_open(const char* plugin_folder, plughost_session** out);
/* Pictures and archives opened through the session stay usable. */
PLUGHOST_API plughost_status plughost_session_close(plughost_session* session);
PLUGHOST_API plughost_status plughost_session_plugin_count(plughost_session* session, int32_t* count);
/* *name is the plugin's name ("palimage"), owned by the session. */
PLUGHOST_API plughost_status plughost_session_plugin_name(plughost_session* session, int32_t index, const char** name);

/* --- Opening ---------------------------------------------------------------
 * A file is offered to each plugin in turn, as the viewer does. Refused: a
 * path that is no regular file (PLUGHOST_UNREADABLE) or longer than a plugin
 * can take (PLUGHOST_PATH_TOO_LONG). When no plugin takes it the status is
 * PLUGHOST_FORMAT_ERROR if a plugin that serves such files refused it as
 * damaged, else PLUGHOST_UNSUPPORTED. */
PLUGHOST_API plughost_status plughost_open_file(plughost_session* session, const char* path, plughost_opened* out);
/* Bytes held in memory, under a file name whose end decides what some formats
 * are (".dtx", ".dtx.zip"); only the name's last part is used and no file of
 * that name is read. The library copies the bytes: the caller may free them
 * as soon as the call returns. */
PLUGHOST_API plughost_status plughost_open_bytes(plughost_session* session, const void* data, size_t size,
                                                 const char* name, plughost_opened* out);

/* --- Pictures --------------------------------------------------------------
 */
typedef struct plughost_picture_info {
  int32_t frame_count;
  int32_t index_zero_transparent; /* 1 when plughost makes index 0 of indexed frames transparent */
  char plugin[64];                /* the plugin that took it */
} plughost_picture_info;

typedef struct plughost_frame_info {
  uint32_t width;
  uint32_t height;
  plughost_colour colour;
  uint32_t bytes_per_pixel; /* 1, 3 or 4 */
  uint64_t pixel_bytes;     /* width * height * bytes_per_pixel: what plughost_frame_pixels writes */
  uint64_t rgba_bytes;      /* width * height * 4: what plughost_frame_rgba writes */
} plughost_frame_info;

PLUGHOST_API plughost_status plughost_picture_close(plughost_picture* picture);
PLUGHOST_API plughost_status plughost_picture_info_get(plughost_picture* picture, plughost_picture_info* out);
/* The frame's size and colour. A frame is decoded once and kept until another
 * frame of the picture is asked for. */
PLUGHOST_API plughost_status plughost_frame_info_get(plughost_picture* picture, int32_t frame,
                                                     plughost_frame_info* out);
/* An indexed frame's palette: 256 entries of red, green, blue into the
 * caller's 768 bytes. PLUGHOST_FORMAT_ERROR (code "NoPalette") for frames of
 * another colour type. */
PLUGHOST_API plughost_status plughost_frame_palette(plughost_picture* picture, int32_t frame, uint8_t palette[768]);
/* The pixels as the plugin delivered them (rows top first, unpadded) into
 * the caller's buffer; *written gets pixel_bytes (also when the buffer is too
 * small, with PLUGHOST_BUFFER_TOO_SMALL and nothing written). */
PLUGHOST_API plughost_status plughost_frame_pixels(plughost_picture* picture, int32_t frame, void* buffer,
                                                   size_t capacity, uint64_t* written);

/* plughost_frame_rgba's flags. By default index 0 of an indexed frame is
 * transparent where plughost_picture_info's index_zero_transparent says so
 * (sprites and indexed sheets), as plughost convert writes it. */
#define PLUGHOST_RGBA_OPAQUE 1u /* every pixel opaque, as plughost convert --opaque */
/* The pixels as red, green, blue, alpha, 8 bits each, into the caller's
 * buffer; *written as for plughost_frame_pixels (rgba_bytes). */
PLUGHOST_API plughost_status plughost_frame_rgba(plughost_picture* picture, int32_t frame, uint32_t flags, void* buffer,
                                                 size_t capacity, uint64_t* written);

/* plughost_frame_rows's flags. */
#define PLUGHOST_ROWS_RGB_AS_4 1u /* RGB pixels written as 4 bytes, the 4th 255 (as image libraries keep RGB) */
/* The pixels as plughost_frame_pixels gives them, but each row into its own
 * place: rows[y] for y below the height (row_count must be the height), each
 * of width x bytes per pixel (4 for RGB under PLUGHOST_ROWS_RGB_AS_4). For
 * decoding straight into another library's image memory, in one pass. */
PLUGHOST_API plughost_status plughost_frame_rows(plughost_picture* picture, int32_t frame, uint32_t flags,
                                                 uint8_t* const* rows, uint32_t row_count);

/* --- Archives --------------------------------------------------------------
 */
typedef struct plughost_member {
  int32_t index;    /* the position in the list, what the calls below take */
  uint64_t size;    /* as listed */
  const char* name; /* UTF-8 as listed (not made safe for a file system); owned by the archive */
} plughost_member;

PLUGHOST_API plughost_status plughost_archive_close(plughost_archive* archive);
PLUGHOST_API plughost_status plughost_archive_member_count(plughost_archive* archive, int32_t* count);
/* *out's name stays valid until the archive is closed. */
PLUGHOST_API plughost_status plughost_archive_member(plughost_archive* archive, int32_t index, plughost_member* out);
/* The member's bytes in a buffer the library allocates: *data (release with
 * plughost_free) and *size. Refused as PLUGHOST_RUNS_PAST_END when the member
 * is larger than the files it can come from, PLUGHOST_TOO_LARGE past 1 GiB. */
PLUGHOST_API plughost_status plughost_archive_read(plughost_archive* archive, int32_t index, void** data,
                                                   uint64_t* size);
/* The index of the member listed under this name (UTF-8; '/' and '\\' are the
 * same separator), the first of several of that name; PLUGHOST_NOT_FOUND
 * when none is. */
PLUGHOST_API plughost_status plughost_archive_find(plughost_archive* archive, const char* name, int32_t* index);
/* The member opened as a picture (or PLUGHOST_NOT_A_PICTURE for an archive
 * inside the archive), as plughost convert opens members. */
PLUGHOST_API plughost_status plughost_archive_open_member(plughost_archive* archive, int32_t index,
                                                          plughost_picture** out);

/* --- Writing new files ------------------------------------------------------
 * Every file written is decoded by the plugins before it is handed back, and
 * each frame compared with what was meant (as the format holds it); any
 * difference is PLUGHOST_REFUSED with the frame and place in the message. */
typedef enum plughost_format {
  PLUGHOST_FORMAT_SPRITE = 1, /* .spr: indexed frames sharing one palette, sides up to 32,767 */
  PLUGHOST_FORMAT_BITMAP = 2, /* .bmp: one frame, 8-bit from indexed, 24-bit from RGB */
  PLUGHOST_FORMAT_SHEET = 3   /* .dtx (and .dtx.zip): frames of one colour type; indexed: 8-bit span
                               * frames with a 5-6-5 palette; RGB: 5-6-5 span frames; RGBA: a
                               * 4-4-4-4 atlas (colours rounded to what the format holds) */
} plughost_format;

/* A picture in the caller's memory: width x height pixels of the colour
 * type's bytes (1, 3 or 4), rows top first, unpadded (pixel_bytes must be
 * exactly that). palette: 768 bytes of red, green, blue for indexed pixels,
 * else null. */
typedef struct plughost_image {
  uint32_t width;
  uint32_t height;
  plughost_colour colour;
  const void* pixels;
  uint64_t pixel_bytes;
  const uint8_t* palette;
} plughost_image;

/* A new file of the format from count frames, in a buffer the library
 * allocates (*data, release with plughost_free; *size). */
PLUGHOST_API plughost_status plughost_write(plughost_session* session, plughost_format format,
                                            const plughost_image* frames, int32_t count, void** data, uint64_t* size);

/* --- Rebuilding: edits written into the opened file, as plughost import does
 * Every byte the readers do not interpret is kept and frames not edited keep
 * their bytes. Colours are mapped into the format by its rule (a palette by
 * colour, never by index; 5-6-5 and 4-4-4-4 rounded); what the format cannot
 * hold (a colour the palette lacks, a size a kind-0 rectangle cannot change,
 * partial alpha where there is none) is PLUGHOST_REFUSED with import's
 * reason, unless PLUGHOST_REBUILD_NEAREST maps such colours to the nearest
 * the format holds. An indexed edit with a null palette takes the frame's
 * own palette, and its index 0 is transparent where the picture's
 * index_zero_transparent says so. */
#define PLUGHOST_REBUILD_NEAREST 1u
typedef struct plughost_frame_edit {
  int32_t frame;
  plughost_image image;
} plughost_frame_edit;
/* The whole new file in a buffer the library allocates (plughost_free). */
PLUGHOST_API plughost_status plughost_picture_rebuild(plughost_picture* picture, const plughost_frame_edit* edits,
                                                      int32_t count, uint32_t flags, void** data, uint64_t* size);

/* Members replaced in an archive opened from a file (a PACK archive also
 * from bytes), in the form plughost_archive_read gives them; members keep
 * their order and names. */
typedef struct plughost_member_edit {
  int32_t index;
  const void* data;
  uint64_t size;
} plughost_member_edit;
typedef struct plughost_file {
  char* name; /* UTF-8: the archive's file name, or a TEX data file's ("TEX1.DAT") */
  void* data;
  uint64_t size;
} plughost_file;
/* The files that make the new archive, in an array the library allocates
 * (release with plughost_files_free): a PACK archive gives one file; a TEX
 * archive its index and the data files that changed (the others stay as
 * they are), the data files first. */
PLUGHOST_API plughost_status plughost_archive_rebuild(plughost_archive* archive, const plughost_member_edit* edits,
                                                      int32_t count, plughost_file** files, int32_t* file_count);
/* Releases what plughost_archive_rebuild handed out; null is allowed. */
PLUGHOST_API void plughost_files_free(plughost_file* files, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* PLUGHOST_H */
