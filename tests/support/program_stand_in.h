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

// Stands in for the desktop's shell while it lives (Platform::setShellStandIn): records what
// it is asked to open, one "verb target" line each, and answers that a program was started,
// or with `starts` false that none could be.
class ShellAnswers {
public:
    explicit ShellAnswers(bool starts = true);
    ~ShellAnswers();
    ShellAnswers(const ShellAnswers&) = delete;
    ShellAnswers& operator=(const ShellAnswers&) = delete;

    const std::string& asked() const { return asked_; }

private:
    std::string asked_;
};

} // namespace PmxTest
