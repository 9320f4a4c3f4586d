// quonda.dll, the media-description library: descriptions, their programs and
// their streams, each record the public part of quonda.h followed by the
// library's own list of children.
#define QUONDA_BUILDING
#include "quonda.h"

#include <stdlib.h>
#include <string.h>

namespace {

// A growable list of child records owned by their parent.
template <class T>
struct ChildList {
    // All-zero bytes are a valid empty list, which lets records come straight from calloc. There
    // is no destructor: whoever frees the record must free the items and this array first.
    T** ppItems;
    int32_t nCount;
    int32_t nCapacity;

    // Capacity grows 0, 4, 8, 16 and so on. On false the list is unchanged and the caller still
    // owns pItem.
    bool Append(T* pItem) {
        if (nCount == nCapacity) {
            int32_t nNew = nCapacity == 0 ? 4 : nCapacity * 2;
            // The result goes to a separate variable because a failed realloc leaves the old array
            // allocated, and ppItems must go on pointing to it.
            T** ppNew = static_cast<T**>(realloc(ppItems, sizeof(T*) * (size_t)nNew));
            if (ppNew == NULL) return false;
            ppItems = ppNew;
            nCapacity = nNew;
        }
        ppItems[nCount++] = pItem;
        return true;
    }
    T* At(int32_t nIndex) const { return nIndex >= 0 && nIndex < nCount ? ppItems[nIndex] : NULL; }
};

// Each record starts with its public part, so the address handed out is the
// record's own (all three are standard-layout).
struct StreamRecord {
    QuondaStream pub;
};

struct ProgramRecord {
    QuondaProgram pub;
    ChildList<StreamRecord> streams;
};

struct DescriptionRecord {
    QuondaDescription pub;
    ChildList<ProgramRecord> programs;
};

template <class T>
T* NewZeroed() {
    // No constructor runs, so T must be usable as plain zero bytes.
    return static_cast<T*>(calloc(1, sizeof(T)));  // zero public fields, empty lists
}

// Frees the streams, then their array, then the program itself. It doesn't unlink the program from
// a description, so it fits only a program that was never appended or one whose whole description
// is going.
void FreeProgram(ProgramRecord* pProgram) {
    for (int32_t i = 0; i < pProgram->streams.nCount; ++i) free(pProgram->streams.ppItems[i]);
    free(pProgram->streams.ppItems);
    free(pProgram);
}

// Works only for addresses handed out by this library, and only while pub stays the first member
// of the record. Dropping const lets the read-only walk functions use the same cast.
DescriptionRecord* AsRecord(const QuondaDescription* p) {
    return reinterpret_cast<DescriptionRecord*>(const_cast<QuondaDescription*>(p));
}
ProgramRecord* AsRecord(const QuondaProgram* p) {
    return reinterpret_cast<ProgramRecord*>(const_cast<QuondaProgram*>(p));
}

}  // namespace

extern "C" {

QuondaDescription* QUONDA_CDECL QuondaCreateDescription(void) {
    DescriptionRecord* pRecord = NewZeroed<DescriptionRecord>();
    return pRecord ? &pRecord->pub : NULL;
}

QuondaProgram* QUONDA_CDECL QuondaAddProgram(QuondaDescription* pDescription, int32_t nNumber,
                                             int32_t nFlags) {
    if (pDescription == NULL) return NULL;
    ProgramRecord* pProgram = NewZeroed<ProgramRecord>();
    if (pProgram == NULL) return NULL;
    pProgram->pub.nNumber = nNumber;
    pProgram->pub.nFlags = nFlags;
    // The list stores pointers, so when a later append moves the array, program addresses already
    // given to the host stay valid. If the append fails, nothing else refers to the new program
    // and it is freed here.
    if (!AsRecord(pDescription)->programs.Append(pProgram)) {
        FreeProgram(pProgram);
        return NULL;
    }
    return &pProgram->pub;
}

QuondaStream* QUONDA_CDECL QuondaAddStream(QuondaProgram* pProgram, int32_t nKind, int32_t nCode,
                                           int32_t nFlags) {
    if (pProgram == NULL) return NULL;
    StreamRecord* pStream = NewZeroed<StreamRecord>();
    if (pStream == NULL) return NULL;
    pStream->pub.nKind = nKind;
    pStream->pub.nCode = nCode;
    pStream->pub.nFlags = nFlags;
    // A stream has no children, so a plain free is enough to undo a failed append.
    if (!AsRecord(pProgram)->streams.Append(pStream)) {
        free(pStream);
        return NULL;
    }
    return &pStream->pub;
}

int32_t QUONDA_CDECL QuondaFreeDescription(QuondaDescription* pDescription) {
    if (pDescription == NULL) return -1;
    DescriptionRecord* pRecord = AsRecord(pDescription);
    // Children go first, since the list that leads to them lies inside the record freed last.
    for (int32_t i = 0; i < pRecord->programs.nCount; ++i) FreeProgram(pRecord->programs.ppItems[i]);
    free(pRecord->programs.ppItems);
    free(pRecord);
    return 0;
}

int32_t QUONDA_CDECL QuondaGetProgramCount(const QuondaDescription* pDescription) {
    return pDescription ? AsRecord(pDescription)->programs.nCount : 0;
}

QuondaProgram* QUONDA_CDECL QuondaGetProgram(const QuondaDescription* pDescription, int32_t nIndex) {
    // At turns a negative index or one past the end into NULL, so the host can walk until NULL
    // without asking for the count.
    ProgramRecord* pProgram = pDescription ? AsRecord(pDescription)->programs.At(nIndex) : NULL;
    return pProgram ? &pProgram->pub : NULL;
}

int32_t QUONDA_CDECL QuondaGetStreamCount(const QuondaProgram* pProgram) {
    return pProgram ? AsRecord(pProgram)->streams.nCount : 0;
}

QuondaStream* QUONDA_CDECL QuondaGetStream(const QuondaProgram* pProgram, int32_t nIndex) {
    StreamRecord* pStream = pProgram ? AsRecord(pProgram)->streams.At(nIndex) : NULL;
    return pStream ? &pStream->pub : NULL;
}

}  // extern "C"

// Exported by ordinal only: quonda.def on Windows, the ordinal symbols on Linux.
#ifndef _WIN32
#include <ordinal.h>
// These numbers must match QuondaOrdinal in quonda.h; 104 and 105 are not assigned.
POMREL_EXPORT_ORDINAL(101, QuondaCreateDescription);
POMREL_EXPORT_ORDINAL(102, QuondaAddProgram);
POMREL_EXPORT_ORDINAL(103, QuondaAddStream);
POMREL_EXPORT_ORDINAL(106, QuondaFreeDescription);
POMREL_EXPORT_ORDINAL(107, QuondaGetProgramCount);
POMREL_EXPORT_ORDINAL(108, QuondaGetProgram);
POMREL_EXPORT_ORDINAL(109, QuondaGetStreamCount);
POMREL_EXPORT_ORDINAL(110, QuondaGetStream);
#endif
