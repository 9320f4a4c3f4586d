// Kernel-streaming audio subformats (declared with WAVEFORMATEXTENSIBLE).
#pragma once

#include <mmreg.h>
