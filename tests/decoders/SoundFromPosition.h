/* The sound of an audio decoder from an exact position, taken through the
 * decoder's table as a host written in C takes it: the steps of "Sound from
 * an exact position" in sdk/pomrel.h, and nothing else. */
#ifndef SOUND_FROM_POSITION_H
#define SOUND_FROM_POSITION_H

#include <stddef.h>
#include <stdint.h>

#include "pomrel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the sound, in pieces of whole sample frames. */
typedef void (*SoundSink)(void* pContext, const uint8_t* pData, size_t cb);

/* Gives pfnSink cFrames sample frames of pDecoder's sound from dStart seconds
 * on, fewer where the stream ends first. pszPath is the open file, for going
 * back to its start. Returns the frames given. */
int64_t ReadSoundFrom(struct AudioDecoder* pDecoder, const PomrelWChar* pszPath, double dStart,
                      int64_t cFrames, SoundSink pfnSink, void* pContext);

#ifdef __cplusplus
}
#endif

#endif /* SOUND_FROM_POSITION_H */
