/*
 * Offers no AVX2 kernel table: callers always get null and must test it before use.
 */
#include "ConvertKernels.h"
const ConvertKernels* Avx2Kernels() { return nullptr; }
