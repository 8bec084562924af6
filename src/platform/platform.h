/*
** platform.h: the few operating-system services the driver uses.
**
** Windows has them all (kernel32, user32); on POSIX they are stand-ins that
** behave the way the driver relies on. The build picks one implementation
** (posix/ or win/); no other file asks which platform it is on.
*/
#ifndef KZODB_PLATFORM_H
#define KZODB_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

typedef void *PLAT_MODULE;  /* a loaded library */
typedef void *PLAT_HGLOBAL; /* a movable global memory block: the one
                                handle type of the driver; the system's
                                (HGLOBAL, KZ_HGLOBAL) and the host's
                                (OD_HMEMO) are checked to be the same */
typedef void *PLAT_HWND;    /* a window, null for none */

/* Global memory flags, with the values of the Windows service. */
#define PLAT_GMEM_MOVEABLE 0x0002u
#define PLAT_GMEM_ZEROINIT 0x0040u

/* The system's code for memory exhaustion (ERROR_NOT_ENOUGH_MEMORY), also
   what the driver reports when it runs out of memory itself. */
#define PLAT_ERROR_NOT_ENOUGH_MEMORY 8

/* The Driver Manager's file names, tried in order; null after the last. */
const char *Plat_DriverManagerName(int i);

/* Loads a library by bare file name, so the system's search order applies,
   without letting the system show an error box. On failure returns null
   and stores the system's error code through plError. */
PLAT_MODULE Plat_LoadLibrary(const char *pszFile, int32_t *plError);
void *Plat_GetProcAddress(PLAT_MODULE hModule, const char *pszName);
void Plat_FreeLibrary(PLAT_MODULE hModule);
/* The calling thread's last error of the platform's own services. */
int32_t Plat_GetLastError(void);

/* Global memory, as the Windows service defines it. Unlock returns
   non-zero while a lock remains; Free returns null once freed. */
PLAT_HGLOBAL Plat_GlobalAlloc(unsigned int uFlags, uint32_t dwBytes);
void *Plat_GlobalLock(PLAT_HGLOBAL hMem);
int Plat_GlobalUnlock(PLAT_HGLOBAL hMem);
PLAT_HGLOBAL Plat_GlobalReAlloc(PLAT_HGLOBAL hMem, uint32_t dwBytes, unsigned int uFlags);
PLAT_HGLOBAL Plat_GlobalFree(PLAT_HGLOBAL hMem);
PLAT_HGLOBAL Plat_GlobalHandle(const void *pMem);
uint32_t Plat_GlobalSize(PLAT_HGLOBAL hMem);

/* Private-profile (INI) strings. A file name without a directory is looked
   up in the Windows directory. Returns the number of characters copied. */
uint32_t Plat_GetPrivateProfileString(const char *pszSection, const char *pszKey,
                                      const char *pszDefault, char *pszBuf, uint32_t cbBuf,
                                      const char *pszFile);

/* The Windows directory, without a trailing separator. Returns its length,
   or the size needed when the buffer is too small, or 0 on failure. */
uint32_t Plat_GetWindowsDirectory(char *pszBuf, uint32_t cbBuf);

/* The calling thread's active window, null when there is none. */
PLAT_HWND Plat_GetActiveWindow(void);

/* A modal message box with one OK button. */
void Plat_MessageBox(PLAT_HWND hOwner, const char *pszText, const char *pszCaption);

/* Bounded formatted print: never writes more than cbBuf bytes and always
   terminates (when cbBuf > 0). Returns the number of characters written. */
int Plat_Format(char *pszBuf, size_t cbBuf, const char *pszFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* ---- Text conversion between a host code page and UTF-8 ----------------
   Through the platform's own services (iconv on POSIX, MultiByteToWideChar
   and WideCharToMultiByte on Windows). A converter is opened once for a
   connection and used for every text of it; it keeps no state between
   calls. */
typedef struct PLAT_TEXTCONV PLAT_TEXTCONV;

/* Why a conversion stopped. */
#define PLAT_CONV_DONE    0 /* the whole input was converted */
#define PLAT_CONV_FULL    1 /* the next character does not fit the output */
#define PLAT_CONV_PARTIAL 2 /* the input ends inside a character */
#define PLAT_CONV_UNDEFINED \
    3 /* the byte at cbIn is not a character of the
                                  host's code page (host to UTF-8 only) */

typedef struct PLAT_CONVRESULT {
    size_t cbIn;   /* input bytes converted: always a character boundary */
    size_t cbOut;  /* output bytes written; no terminator is added */
    int bReplaced; /* 1 when a character arrived as "?" (UTF-8 to host
                         only: one the code page cannot hold, or bytes that
                         are not UTF-8) */
    int nStop;     /* PLAT_CONV_... */
} PLAT_CONVRESULT;

/* A converter for a code page named as the settings name it: "1252",
   "1250", "1251", "28591" (Latin-1), the double-byte "932" (Japanese),
   "936" (Simplified Chinese), "949" (Korean) and "950" (Traditional
   Chinese), "65001" (UTF-8) or "ACP", the process's own (the active code
   page on Windows, the code set of the LC_CTYPE locale on POSIX), when it
   is one of these. Null when the name is none of these or the platform
   cannot convert it: an "ACP" that is ASCII (a POSIX process that never
   called setlocale, the active code page 20127) is not served, as every
   other character would arrive as "?". *pbNoMemory is set when a code
   page it serves could not be opened for want of memory.

   A UTF-8 converter converts nothing: the host's text passes as it
   stands, and the database's passes as it stands too, but a stop for a
   full output falls after the last whole character, as with the
   others. */
PLAT_TEXTCONV *Plat_TextConvOpen(const char *pszCodePage, int *pbNoMemory);
void Plat_TextConvClose(PLAT_TEXTCONV *pConv);

/* 1 when the converter's code page is UTF-8 itself. */
int Plat_TextConvIsUtf8(const PLAT_TEXTCONV *pConv);

/* The lead bytes of a double-byte code page: 256 flags, non-zero for a
   byte that starts a character of two bytes. Null for any other code
   page, whose characters a byte-wise scan of the host's text never
   splits. */
const unsigned char *Plat_TextLeadBytes(const PLAT_TEXTCONV *pConv);

/* Host code page to UTF-8, and UTF-8 to the host code page. Neither ever
   writes part of a character. */
void Plat_TextToUtf8(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, char *pOut,
                     size_t cbOut, PLAT_CONVRESULT *pRes);
void Plat_TextFromUtf8(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, char *pOut,
                       size_t cbOut, PLAT_CONVRESULT *pRes);

#endif /* KZODB_PLATFORM_H */
