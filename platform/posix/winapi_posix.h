// Declarations of the Win32 subset that libwinapi implements on POSIX systems.
// Only what the plugins and the host call is here, with the Windows semantics
// they rely on. Text is UTF-16 (char16_t) wherever it crosses the boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define APIENTRY

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits, as is LONG, because long is 64 bits on common 64-bit POSIX systems.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef size_t SIZE_T;
// Must stay 2 bytes, where wchar_t is often 4 on POSIX: the offsets asserted for FileEntry count
// on it.
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const char* LPCSTR;
typedef char CHAR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef void* HINSTANCE;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260

// CreateFileW reports failure with this value, not with null, so a null check alone misses it.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
// Also the low half of a valid position such as 4294967295; SetFilePointer sets the last error to
// 0 on success, which tells the two apart.
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
// CreateFileW accepts no other disposition, so it never creates a file.
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
#define GPTR 0x0040u
// Not the same bit as GMEM_ZEROINIT; HeapAlloc translates it before sharing the allocation path of
// GlobalAlloc.
#define HEAP_ZERO_MEMORY 0x00000008u

#define CP_ACP 0u
#define MB_PRECOMPOSED 0x00000001u

#define DLL_PROCESS_ATTACH 1
#define DLL_PROCESS_DETACH 0

#define ERROR_SUCCESS 0u
#define NO_ERROR 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_READ_FAULT 30u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_NEGATIVE_SEEK 131u

#if defined(__GNUC__)
#define ORVA_WINAPI_EXPORT __attribute__((visibility("default")))
#else
#define ORVA_WINAPI_EXPORT
#endif

extern "C" {

ORVA_WINAPI_EXPORT HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                                      DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
ORVA_WINAPI_EXPORT BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, void* overlapped);
// With a high half, both halves form one signed 64-bit distance: high 1 and low 0 move by 4 GiB.
ORVA_WINAPI_EXPORT DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod);
ORVA_WINAPI_EXPORT DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
ORVA_WINAPI_EXPORT BOOL CloseHandle(HANDLE object);
ORVA_WINAPI_EXPORT DWORD GetLastError(void);
ORVA_WINAPI_EXPORT void SetLastError(DWORD errorCode);

ORVA_WINAPI_EXPORT HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
ORVA_WINAPI_EXPORT LPVOID GlobalLock(HGLOBAL memory);
ORVA_WINAPI_EXPORT BOOL GlobalUnlock(HGLOBAL memory);
// Returns null on success and the handle itself on failure. Blocks from HeapAlloc are in another
// table and are refused here.
ORVA_WINAPI_EXPORT HGLOBAL GlobalFree(HGLOBAL memory);
ORVA_WINAPI_EXPORT SIZE_T GlobalSize(HGLOBAL memory);

ORVA_WINAPI_EXPORT HANDLE GetProcessHeap(void);
// A null result leaves the last error untouched.
ORVA_WINAPI_EXPORT LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
ORVA_WINAPI_EXPORT BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);

// A wideCharCount of 0 only asks for the length; with a negative multiByteCount the terminator
// counts, so "abc" gives 4.
ORVA_WINAPI_EXPORT int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteCount,
                                           LPWSTR wideCharStr, int wideCharCount);
// No size is passed, so buffer needs room for the longest result, up to 1023 units and the
// terminator.
ORVA_WINAPI_EXPORT int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);

}  // extern "C"
