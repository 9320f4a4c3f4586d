// What open decoders hold in memory, beside plain libav decoders over the same
// file, and what stays after they are destroyed.
//
//   memory_bench [--media=FILE] [--decoders=N] [--pictures=N]
//
// Opens N video decoders on one file (the 1080p H.264 file of video_bench by
// default), one after the other, and takes some pictures from each; then
// destroys them all. Prints the resident set (RSS, from /proc/self/statm)
// after each step, and the same for N plain libavformat + libavcodec decoders
// with all threads, which decode and copy their pictures as a user's loop
// would; each side runs in a child process of its own. The figures of merit: the RSS each further decoder
// adds, against a libav decoder's, and the RSS left after the last destroy, against the RSS before the first
// open.
#include <windows.h>
#include <objbase.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "LibavVideoDecoder.h"
#include "OwnedVideoDecoder.h"
#include "ResidentMemory.h"

namespace {

using Decoder = OwnedVideoDecoder;

// A user's loop: demux, decode with all threads, copy each picture out.
struct Libav : LibavVideoDecoder {
    std::vector<uint8_t> copy;

    bool Next() {
        if (!LibavVideoDecoder::Next()) return false;
        CopyPicture(frame, copy);
        av_frame_unref(frame);
        return true;
    }
};

template <class T>
void Run(const char* pszSide, int cDecoders, int cPictures, bool (*pfnOpen)(T*), bool (*pfnNext)(T*)) {
    const double dBefore = ResidentMb();
    printf("%-8s before          %8.1f MB\n", pszSide, dBefore);
    std::vector<T*> open;
    double dLast = dBefore;
    for (int i = 0; i < cDecoders; ++i) {
        T* p = new T();
        if (!pfnOpen(p)) {
            printf("%-8s cannot open the file\n", pszSide);
            delete p;
            break;
        }
        for (int k = 0; k < cPictures && pfnNext(p); ++k) {
        }
        open.push_back(p);
        const double d = ResidentMb();
        printf("%-8s %d open           %8.1f MB  (+%.1f MB)\n", pszSide, i + 1, d, d - dLast);
        dLast = d;
    }
    for (T* p : open) delete p;
    const double dAfter = ResidentMb();
    printf("%-8s all destroyed   %8.1f MB  (%+.1f MB against before)\n", pszSide, dAfter, dAfter - dBefore);
}

std::string g_path;

bool OpenDecoder(Decoder* p) { return p->Open(g_path); }
bool NextDecoder(Decoder* p) { return p->p->GetFrame() != nullptr; }
bool OpenLibav(Libav* p) { return p->Open(g_path, 0); }
bool NextLibav(Libav* p) { return p->Next(); }

}  // namespace

int main(int argc, char** argv) {
    setenv("IVOLOG_FILE", "/dev/null", 1);
    setenv("ZEMBLO_FILE", "/dev/null", 1);
    g_path = std::string(POMREL_BENCH_MEDIA_DIR) + "/video_bench_1080p.mp4";
    int cDecoders = 4, cPictures = 50;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--media=", 8) == 0)
            g_path = argv[i] + 8;
        else if (strncmp(argv[i], "--decoders=", 11) == 0)
            cDecoders = atoi(argv[i] + 11);
        else if (strncmp(argv[i], "--pictures=", 11) == 0)
            cPictures = atoi(argv[i] + 11);
    }
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    printf("%s: %d decoders, %d pictures each\n", g_path.c_str(), cDecoders, cPictures);
    // Each side in a process of its own, so that neither finds the other's
    // leftovers.
    for (int iSide = 0; iSide < 2; ++iSide) {
        fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            if (iSide == 0)
                Run<Libav>("libav", cDecoders, cPictures, OpenLibav, NextLibav);
            else
                Run<Decoder>("decoder", cDecoders, cPictures, OpenDecoder, NextDecoder);
            fflush(stdout);
            _exit(0);
        }
        if (pid > 0) waitpid(pid, NULL, 0);
    }
    CoUninitialize();
    return 0;
}
