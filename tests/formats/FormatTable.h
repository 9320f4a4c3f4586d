// The format matrix's table (formats.txt) and its known faults
// (known_faults.txt), read from the source tree.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pomrel_formats {

enum class Kind { Video, Audio };

struct FormatCase {
    std::string cell;  // file name, made by make_format_media.sh
    Kind kind;
    bool bDecodes;      // expected: decodes; otherwise refused (no stream of the kind)
    std::string fault;  // the reason it fails today, when it is a known fault
};

// For test names and messages: "cell video" or "cell audio".
void PrintTo(const FormatCase& c, std::ostream* os);

// Two cases per cell of formats.txt, video first; each with its known
// fault's reason, if known_faults.txt lists one.
std::vector<FormatCase> FormatCases();

// The cases of the landed suite: without the known faults, unless
// POMREL_RUN_KNOWN_FAULTS is set in the environment (then every case).
std::vector<FormatCase> SuiteCases();

// The lines of known_faults.txt that name no case of formats.txt.
std::vector<std::string> StrayKnownFaults();

}  // namespace pomrel_formats
