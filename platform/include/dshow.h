// Everything a DirectShow client or filter needs, as the Windows dshow.h. As
// there, WAVEFORMATEXTENSIBLE and the wave format tags need <mmreg.h> and
// VIDEOINFOHEADER2 needs <dvdmedia.h>.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <mmsystem.h>
#include <strmif.h>
#include <amvideo.h>
#include <control.h>
#include <evcode.h>
#include <uuids.h>
#include <errors.h>
