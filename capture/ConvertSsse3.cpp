/*
 * Offers no SSSE3 kernel table: the result is always null, never to be dereferenced.
 */
#include "ConvertKernels.h"
const ConvertKernels* Ssse3Kernels() { return nullptr; }
