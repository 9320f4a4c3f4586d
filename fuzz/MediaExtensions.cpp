/*
 * Maps selector bytes to extensions and back through one table, where an entry's index is its
 * selector.
 */
#include "MediaExtensions.h"

#include <strings.h>

namespace pomrel_fuzz {

namespace {

const char* const kExtensions[] = {
    "avi", "mp4", "mov", "mkv", "webm", "mpg", "ts",   "ogg", "flv", "asf",  "wmv",
    "wma", "wav", "aif", "caf", "au",   "wv",  "flac", "mp3", "m4a", "oga",  "opus",
    "ac3", "aac", "mka", "m2v", "3gp",  "nut", "y4m",  "gxf", "vob", "m2ts",
};
const int kCount = (int)(sizeof(kExtensions) / sizeof(kExtensions[0]));

}  // namespace

// The table has 32 entries, so selector 33 wraps to 1 and gives "mp4", while the reverse lookup
// returns 1 for it.
const char* MediaExtensionOf(uint8_t nSelector) { return kExtensions[nSelector % kCount]; }

int MediaExtensionSelector(const char* pszExtension) {
    for (int i = 0; i < kCount; ++i)
        if (strcasecmp(kExtensions[i], pszExtension) == 0) return i;
    return -1;
}

}  // namespace pomrel_fuzz
