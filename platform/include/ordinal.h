// Exports by ordinal on Linux.
//
// A Windows DLL can export an entry by number only. ELF has no such thing, so
// the layer names such an export by one pattern: the export with ordinal N is
// the symbol "win32_ordinal_N" (decimal, no leading zeros). GetProcAddress
// with MAKEINTRESOURCEA(N) looks that symbol up; a module defines it with
// POMREL_EXPORT_ORDINAL. The sdk header states the same pattern for hosts.
#pragma once

#define POMREL_ORDINAL_PREFIX "win32_ordinal_"
#define POMREL_ORDINAL_SYMBOL(n) win32_ordinal_##n

// Defines the ordinal symbol as an alias of an existing extern "C" function.
#define POMREL_EXPORT_ORDINAL(n, function)                                                 \
    extern "C" __attribute__((visibility("default"), alias(#function))) decltype(function) \
    POMREL_ORDINAL_SYMBOL(n)
