// Names for parameterised tests' cases.
#pragma once

#include <cctype>
#include <string>

// A case's name from a file name: the test framework takes letters, digits
// and '_' only.
inline std::string ParamNameOfFile(std::string name) {
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}
