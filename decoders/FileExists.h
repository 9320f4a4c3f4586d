// The file test that both decoders run on a path before they open it.
#pragma once

#include <windows.h>

// FILE_ATTRIBUTE_ARCHIVE (0x20) when the first directory entry that matches
// pszPath (wildcards allowed in its last component) carries the archive
// attribute; 0 when it does not (a plain directory), when nothing matches, and
// for a NULL or empty path. Never writes a message.
DWORD FileExists(LPCWSTR pszPath);
