// What the graphs' threads free goes back to the system.
//
// glibc gives every thread that allocates an arena of its own, and after the
// first large block is freed it raises its mapping threshold to that block's
// size (up to 32 MB), so that later pictures and packets come from the arenas
// too. Freed, they stay resident: an arena hands back only the top of its heap,
// and only past a trim threshold raised along with the mapping threshold. A
// destroyed 1080p decoder left most of its 80 MB behind that way.
//
// The layer therefore fixes the threshold at glibc's own starting value when it
// is loaded (a block of 128 KiB or more gets a mapping of its own, unmapped
// when freed, as the Windows heap does with its large blocks), unless the
// process's environment sets malloc's tunables itself, and gives back the free
// pages of every arena when a filter graph manager is destroyed.
#pragma once

namespace pomrel {

// Returns the free pages of the C library's heap to the system.
void ReturnFreedMemory();

}  // namespace pomrel
