// Base types and calling-convention macros of the Win32 subset (ILP32 x86 only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Maps the Win32 type names, calling conventions and helper macros onto the compiler's own types,
// so that the headers built on it get the platform's binary layout. The widths rest on 32-bit
// pointers and a 32-bit long, so this check comes first and refuses any other pointer size. The
// calling-convention macros feed the STDMETHOD family, from which the COM interfaces are declared.
// The assertions at the end confirm the widths that the record layouts depend on.
static_assert(sizeof(void*) == 4, "the Win32 subset is for 32-bit x86 builds (g++ -m32)");

#ifndef __stdcall
// Defined as an attribute where the compiler has no such macro already; caller and callee must
// agree on it, because a stdcall function removes its own arguments from the stack.
#define __stdcall __attribute__((stdcall))
#endif
#ifndef __cdecl
#define __cdecl __attribute__((cdecl))
#endif

#define WINAPI __stdcall
#define WINAPIV __cdecl
#define APIENTRY WINAPI
#define CALLBACK __stdcall
#define STDMETHODCALLTYPE __stdcall
#define STDAPICALLTYPE __stdcall

#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
// STDMETHOD(Revert)() PURE becomes virtual HRESULT __stdcall Revert() = 0.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0

#define FAR
#define NEAR
#define CONST const
#define VOID void

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef unsigned char BYTE;
typedef unsigned short WORD;
// long is 4 bytes on this target but 8 on 64-bit Linux, which is one reason for the pointer-size
// check above.
typedef unsigned long DWORD;
typedef long LONG;
typedef unsigned long ULONG;
typedef unsigned short USHORT;
typedef short SHORT;
typedef int INT;
typedef unsigned int UINT;
// An int, so true may be any nonzero value; test against FALSE instead of comparing with TRUE.
typedef int BOOL;
typedef unsigned char BOOLEAN;
typedef char CHAR;
typedef unsigned char UCHAR;
// Literals for this type are written u"..."; an L"..." literal has the wrong element type.
typedef char16_t WCHAR; // UTF-16 code unit, as on Windows (wchar_t is 32-bit here)
typedef WCHAR OLECHAR;
typedef long long LONGLONG;
typedef unsigned long long ULONGLONG;
typedef unsigned long long DWORDLONG;
typedef float FLOAT;

typedef int INT_PTR;
typedef unsigned int UINT_PTR;
typedef long LONG_PTR;
typedef unsigned long ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef ULONG_PTR SIZE_T;
typedef LONG_PTR SSIZE_T;

typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* LPCCH;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* LPCWCH;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef BOOL* LPBOOL;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* LPLONG;
typedef LONG* PLONG;
typedef ULONG* PULONG;
typedef INT* LPINT;
typedef UINT* PUINT;

// Signed on purpose of the test for failure: codes with the top bit set are negative, and success
// codes such as S_FALSE need not be 0.
typedef LONG HRESULT;
typedef LONG SCODE;
typedef LONG LSTATUS;
typedef LONG_PTR LRESULT;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK REGSAM;

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;

// Distinct handle types, as Windows declares them with STRICT.
#define DECLARE_HANDLE(name)                                                                                 \
    struct name##__ {                                                                                        \
        int unused;                                                                                          \
    };                                                                                                       \
    typedef struct name##__* name
// Each use makes a pointer to its own structure, so passing an HKEY where an HWND is expected does
// not compile. They still convert to HANDLE, which is void*.
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HWND);
typedef HINSTANCE HMODULE;
typedef HKEY* PHKEY;

// The signature is a placeholder; cast to the function's real type, calling convention included,
// before calling.
typedef INT_PTR(WINAPI* FARPROC)();

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Counts the terminating zero, leaving 259 characters for the path.
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFF
// All bits set rather than null, so a null check does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// 0x12345678 splits into LOWORD 0x5678 and HIWORD 0x1234.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// The low byte comes first: MAKEWORD(0x34, 0x12) is 0x1234. MAKELONG takes its words in the same
// order.
#define MAKEWORD(a, b)                                                                                       \
    ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
#define MAKELONG(a, b)                                                                                       \
    ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))

// Carries a 16-bit id in a pointer, which must not be dereferenced. IS_INTRESOURCE recognises it
// by the zero upper half, and so accepts null too.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

#define ZeroMemory(dest, len) memset((dest), 0, (len))
#define FillMemory(dest, len, fill) memset((dest), (fill), (len))
// The ranges must not overlap; MoveMemory allows that.
#define CopyMemory(dest, src, len) memcpy((dest), (src), (len))
#define MoveMemory(dest, src, len) memmove((dest), (src), (len))

static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4 && sizeof(LONG) == 4);
static_assert(sizeof(ULONG) == 4 && sizeof(WCHAR) == 2 && sizeof(BOOL) == 4 && sizeof(BOOLEAN) == 1);
static_assert(sizeof(ULONG_PTR) == 4 && sizeof(SIZE_T) == 4 && sizeof(HANDLE) == 4 && sizeof(HKEY) == 4);
static_assert(sizeof(HRESULT) == 4 && sizeof(LONGLONG) == 8 && sizeof(FARPROC) == 4);
static_assert(sizeof(SECURITY_ATTRIBUTES) == 12);
