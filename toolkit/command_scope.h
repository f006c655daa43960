#pragma once

namespace Pmx {

// Commands do not nest. The status bar lets pending events through while a command runs, so a
// key, a menu pick or a timer tick could start another command in the middle of the first
// one; each command opens a scope and returns at once when it did not get it.
//
//     const CommandScope command;
//     if (!command.entered())
//         return;
class CommandScope {
public:
    CommandScope();
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

    // False when another command was already running: this one must not run.
    bool entered() const { return entered_; }

    // Whether a command is running.
    static bool busy();

private:
    static bool& running();
    bool entered_;
};

} // namespace Pmx
