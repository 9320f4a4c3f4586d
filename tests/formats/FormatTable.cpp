/*
 * Turns two text tables into the cases of the format tests. Both go through one line reader; each
 * usable row of formats.txt becomes a video case and an audio case, and each case takes its fault
 * reason from the known-fault row with the same cell and kind. SuiteCases filters that list and
 * StrayKnownFaults checks it the other way round. These functions read the files again on each
 * call, so no state is shared between them.
 */
#include "FormatTable.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace pomrel_formats {

namespace {

// A file that cannot be opened gives an empty list, the same as one that holds only comments.
std::vector<std::string> TableLines(const char* pszName) {
    std::vector<std::string> lines;
    std::ifstream in(std::string(POMREL_SOURCE_DIR) + "/tests/formats/" + pszName);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

const char* KindName(Kind kind) { return kind == Kind::Video ? "video" : "audio"; }

struct KnownFault {
    std::string cell, kind, reason, line;
};

std::vector<KnownFault> KnownFaults() {
    std::vector<KnownFault> faults;
    for (const std::string& line : TableLines("known_faults.txt")) {
        std::istringstream in(line);
        KnownFault f;
        in >> f.cell >> f.kind;
        // std::ws skips the blanks before the reason, and getline then keeps the rest of the line
        // with its inner spaces.
        std::getline(in >> std::ws, f.reason);
        f.line = line;
        faults.push_back(f);
    }
    return faults;
}

}  // namespace

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.cell << " " << KindName(c.kind); }

std::vector<FormatCase> FormatCases() {
    const std::vector<KnownFault> faults = KnownFaults();
    std::vector<FormatCase> cases;
    for (const std::string& line : TableLines("formats.txt")) {
        std::istringstream in(line);
        std::string cell, video, audio;
        if (!(in >> cell >> video >> audio)) continue;
        for (Kind kind : {Kind::Video, Kind::Audio}) {
            FormatCase c{cell, kind, (kind == Kind::Video ? video : audio) == "decodes", ""};
            for (const KnownFault& f : faults)
                if (f.cell == cell && f.kind == KindName(kind)) c.fault = f.reason;
            cases.push_back(c);
        }
    }
    return cases;
}

std::vector<FormatCase> SuiteCases() {
    const bool bAll = getenv("POMREL_RUN_KNOWN_FAULTS") != nullptr;
    std::vector<FormatCase> cases;
    for (const FormatCase& c : FormatCases())
        if (bAll || c.fault.empty()) cases.push_back(c);
    return cases;
}

std::vector<std::string> StrayKnownFaults() {
    const std::vector<FormatCase> cases = FormatCases();
    std::vector<std::string> stray;
    for (const KnownFault& f : KnownFaults()) {
        bool bFound = false;
        for (const FormatCase& c : cases) bFound = bFound || (c.cell == f.cell && KindName(c.kind) == f.kind);
        // A row without a reason counts as stray too: an empty fault string means no known fault,
        // so SuiteCases would run that case anyway.
        if (!bFound || f.reason.empty()) stray.push_back(f.line);
    }
    return stray;
}

}  // namespace pomrel_formats
