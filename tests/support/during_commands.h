#pragma once

#include <functional>

namespace PmxTest {

// While it lives, the toolkit's loop calls attempt every 10 ms whenever a command is running
// (as a person pressing keys while a long command works would), and counts those calls.
class DuringCommands {
public:
    explicit DuringCommands(std::function<void()> attempt);
    ~DuringCommands();
    DuringCommands(const DuringCommands&) = delete;
    DuringCommands& operator=(const DuringCommands&) = delete;

    int count() const { return count_; }

private:
    static void tick(void* data);

    std::function<void()> attempt_;
    int count_ = 0;
};

} // namespace PmxTest
