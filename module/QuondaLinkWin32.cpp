// Windows: the import library made from quonda.def binds these by ordinal;
// the loader has mapped quonda.dll with the module.
#include <windows.h>

#include "QuondaLink.h"

CQuondaLink::CQuondaLink() {
    pfnCreateDescription = &QuondaCreateDescription;
    pfnAddProgram = &QuondaAddProgram;
    pfnAddStream = &QuondaAddStream;
    pfnFreeDescription = &QuondaFreeDescription;
    m_bLinked = true;
}

CQuondaLink::~CQuondaLink() {}
