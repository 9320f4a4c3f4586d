// What the host tests share: running a command line as a shell would, and
// reading back what it wrote.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace host_test {

inline const std::string kHost = std::string(POMREL_BIN_DIR) + "/pomrel";

// Runs a command line with sh; its standard output in *pOutput, the exit status back.
inline int RunCommand(const std::string& strCommand, std::string* pOutput) {
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == NULL) return -1;
    char buffer[4096];
    size_t cb;
    while ((cb = fread(buffer, 1, sizeof(buffer), pPipe)) > 0) pOutput->append(buffer, cb);
    int nStatus = pclose(pPipe);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// key=value lines (ffprobe's default writer without wrappers) as a map.
inline std::map<std::string, std::string> KeyValues(const std::string& strText) {
    std::map<std::string, std::string> values;
    size_t pos = 0;
    while (pos < strText.size()) {
        size_t end = strText.find('\n', pos);
        if (end == std::string::npos) end = strText.size();
        const std::string line = strText.substr(pos, end - pos);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
        pos = end + 1;
    }
    return values;
}

// The path quoted for sh.
inline std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace host_test
