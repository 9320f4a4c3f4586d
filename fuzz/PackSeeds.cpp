// pack_seeds OUTDIR FILE...: writes each media file as a module target's
// input, its extension's selector byte followed by its bytes
// (MediaExtensions.h), under the file's own name in OUTDIR.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MediaExtensions.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: pack_seeds OUTDIR FILE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        std::string path = argv[i];
        size_t dot = path.rfind('.');
        size_t slash = path.rfind('/');
        int nSelector =
            dot == std::string::npos ? -1 : pomrel_fuzz::MediaExtensionSelector(path.c_str() + dot + 1);
        if (nSelector < 0) {
            fprintf(stderr, "pack_seeds: no selector for %s\n", path.c_str());
            return 1;
        }
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out.put((char)nSelector);
        out.write(bytes.data(), (std::streamsize)bytes.size());
        if (!in || !out) {
            fprintf(stderr, "pack_seeds: cannot pack %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
