// UTF-16 printf of the Linux layer, with the Microsoft CRT's wide conventions:
// in a wide format %s and %ls take UTF-16 text, %hs narrow text, %c a UTF-16 unit.
// Supported: %s %hs %ls %c %d %i %u %x %X %p %f %e %g with flags - 0 + space #,
// widths and precisions (also *), and the length prefixes h l ll I64 z. %% prints '%'.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes at most count units. Returns the number of units written without the
// terminator, or -1 when the output did not fit; a terminator is added only when
// there is room for it (as _vsnwprintf does).
int _vsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args);
int _snwprintf(char16_t* buffer, size_t count, const char16_t* format, ...);

// Always terminates (for count > 0); returns the units written without the
// terminator, or -1 when the output was cut.
int vswprintf_s16(char16_t* buffer, size_t count, const char16_t* format, va_list args);

#ifdef __cplusplus
}
#endif
