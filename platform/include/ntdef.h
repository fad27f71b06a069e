// Base types shared by the kernel layer (wdm.h) and the Win32 layer (windows.h).
// Widths are those of 64-bit Windows: LONG/ULONG/DWORD are 32 bits, WCHAR is UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void VOID;
typedef void* PVOID;
typedef const void* PCVOID;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
// One byte, while BOOL below takes four, so the two are not interchangeable in structures.
typedef uint8_t BOOLEAN;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint16_t WORD;
// Built on int32_t because long is 64 bits on 64-bit Linux, which would change structure layouts.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t ULONG64;
typedef uint64_t DWORD64;
typedef int64_t LONG64;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t SIZE_T;
typedef intptr_t SSIZE_T;
typedef ULONG_PTR KAFFINITY;
// wchar_t is 32 bits on Linux, so string literals for this type need the u"" prefix, not L"".
typedef char16_t WCHAR;

typedef CHAR* PCHAR;
typedef CHAR* PSTR;
typedef const CHAR* PCSTR;
typedef UCHAR* PUCHAR;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef USHORT* PUSHORT;
typedef ULONG* PULONG;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef ULONG64* PULONG64;
typedef WCHAR* PWCHAR;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
typedef BOOLEAN* PBOOLEAN;
typedef SIZE_T* PSIZE_T;
typedef ULONG_PTR* PULONG_PTR;
typedef PVOID HANDLE;
typedef HANDLE* PHANDLE;

typedef LONG NTSTATUS;
typedef NTSTATUS* PNTSTATUS;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Tests the sign bit: 0x00000103 passes, while 0xC0000005 becomes negative as a LONG and fails.
#define NT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)

// Two views of the same 8 bytes. On a little-endian machine QuadPart 0x100000002 reads as HighPart
// 1 and LowPart 2.
typedef union _LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct {
    ULONG LowPart;
    ULONG HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef LARGE_INTEGER PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;

typedef struct _GUID {
  ULONG Data1;
  USHORT Data2;
  USHORT Data3;
  UCHAR Data4[8];
} GUID, *LPGUID;
typedef const GUID* LPCGUID;

// Stops the build if a compiler lays these types out in other sizes.
static_assert(sizeof(ULONG) == 4 && sizeof(WCHAR) == 2 && sizeof(LARGE_INTEGER) == 8 && sizeof(GUID) == 16);

#define UNREFERENCED_PARAMETER(P) ((void)(P))
