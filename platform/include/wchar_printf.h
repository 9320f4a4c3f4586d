// UTF-16 printf of the Linux layer, with the Microsoft CRT's wide conventions:
// in a wide format %s, %ls and %ws take UTF-16 text, %hs and %S narrow (UTF-8)
// text, %c a UTF-16 unit and %hc or %C a narrow character; a NULL text prints
// "(null)".
// Conversions: %s %c %d %i %u %o %x %X %p %f %F %e %E %g %G %a %A, and %% for '%'.
// Flags - + space # 0, widths and precisions (also *; a negative * width means
// '-'). Length prefixes: h and hh; l and I32 (32 bits, as a Windows long);
// ll, I64 and j (64 bits); z, t and I (pointer-sized); L on a floating
// conversion is ignored (long double is double there). %p prints all hex digits
// of a pointer in upper case. %n and unknown conversions are refused (-1).
#pragma once

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes at most count units. With len the length of the formatted text:
// len < count: the text and a terminator, returns len; len == count: the text
// without a terminator, returns len; len > count: the first count units, no
// terminator, returns -1. buffer NULL with count 0 returns len (a size query).
int _vsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args);
int _snwprintf(char16_t* buffer, size_t count, const char16_t* format, ...);

// Always terminates (for count > 0); returns the units written without the
// terminator, or -1 when the output was cut.
int vswprintf_s16(char16_t* buffer, size_t count, const char16_t* format, va_list args);

#ifdef __cplusplus
}
#endif
