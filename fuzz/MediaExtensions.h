// The file name extensions of the module targets' inputs. An input is one
// selector byte and a file: the byte picks the extension (modulo the table's
// size), so that FFmpeg's probe gets the same hint that a user's file name
// gives it. The table only grows at its end, so that kept inputs keep their
// meaning.
#pragma once

#include <stdint.h>

namespace pomrel_fuzz {

// The extension, without its dot, that a selector byte picks.
const char* MediaExtensionOf(uint8_t nSelector);

// The selector byte of an extension (without its dot, any case), or -1 when
// the table lacks it.
int MediaExtensionSelector(const char* pszExtension);

}  // namespace pomrel_fuzz
