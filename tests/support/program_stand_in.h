#pragma once

#include "support/temp_files.h"

#include <string>

namespace PmxTest {

// Stands in for a program that the code under test starts by name (a browser opener, a
// settings tool): while it lives, a script of that name comes first on PATH and writes the
// arguments of each call as one line, joined by '|', into its log.
class ProgramStandIn {
public:
    explicit ProgramStandIn(const std::string& name);
    ~ProgramStandIn();
    ProgramStandIn(const ProgramStandIn&) = delete;
    ProgramStandIn& operator=(const ProgramStandIn&) = delete;

    // Every call so far, one line each.
    std::string calls() const;

private:
    TempDir bin_;
    std::string path_;
};

} // namespace PmxTest
