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
    // Whether the loop is at its top: no command runs, no menu is open and no modal window is
    // up. The toolkit serves time-outs and descriptors inside the loops of menus and modal
    // windows too, and a window opened there never gets an event while the menu holds the
    // grab; what opens a window, asks or changes the picture waits for this.
    static bool atTopOfLoop();

private:
    static bool& running();
    bool entered_;
};

} // namespace Pmx
