// The module boundary: every export of pomrel, each a few lines over the
// subsystems. Windows: pomrel.def gives the ordinals (all but GetFileDecInfo
// without a name); Linux: the ordinal symbols, and pomrel.map keeps everything
// else local.
#include "DecoderFactory.h"
#include "ExportOrdinal.h"
#include "MediaProbe.h"
#include "PluginInfo.h"
#include "QuondaLink.h"

// Ordinal 1, also by name: the plug-in's identification record.
POMREL_EXTERN_C POMREL_EXPORT const FileDecInfo* POMREL_CDECL GetFileDecInfo(void) { return GetPluginInfo(); }
POMREL_MODULE_ORDINAL(1, GetFileDecInfo);

// Ordinal 100: a video decoder opened on the file. The fourth value is not used.
POMREL_EXTERN_C VideoDecoder* POMREL_CDECL CreateVideoFileDecoder(LPCWSTR pszPath, int32_t nParam1,
                                                                  int32_t nParam2, int32_t /*nUnused*/) {
    return CreateVideoDecoder(pszPath, nParam1, nParam2);
}
POMREL_MODULE_ORDINAL(100, CreateVideoFileDecoder);

// Ordinals 101 and 201: one entry, which destroys a decoder of either kind.
POMREL_EXTERN_C void POMREL_CDECL DestroyFileDecoder(void* pDecoder) { DestroyDecoder(pDecoder); }
POMREL_MODULE_ORDINAL(101, DestroyFileDecoder);
POMREL_MODULE_ORDINAL(201, DestroyFileDecoder);

// Ordinal 200: an audio decoder opened on the file. The fourth value is not used.
POMREL_EXTERN_C AudioDecoder* POMREL_CDECL CreateAudioFileDecoder(LPCWSTR pszPath, int32_t nParam1,
                                                                  int32_t nParam2, int32_t /*nUnused*/) {
    return CreateAudioDecoder(pszPath, nParam1, nParam2);
}
POMREL_MODULE_ORDINAL(200, CreateAudioFileDecoder);

// Ordinal 300: the media description of a file; the second value is not used.
POMREL_EXTERN_C QuondaDescription* POMREL_CDECL GetMediaDescription(LPCWSTR pszPath, int32_t /*nUnused*/) {
    return GetMediaDescriptionOf(pszPath);
}
POMREL_MODULE_ORDINAL(300, GetMediaDescription);

// Ordinal 301, FreeMediaDescription: a description from ordinal 300 goes back
// to quonda.dll. The ordinal is the library's ordinal 106 itself, which thus
// receives exactly what the host passed.
POMREL_MODULE_FORWARD(301, QuondaFreeDescriptionEntry);
