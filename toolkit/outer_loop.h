#pragma once

#include <functional>

namespace Pmx {

// The program's own outermost loop. FLTK serves time-outs, descriptors and checks inside every
// loop it turns: an open menu's, a modal window's, Fl::dnd()'s while text is dragged, the
// desktop chooser's, any `while (...) Fl::wait()`. Work that opens a window, asks a question or
// changes the picture must not start in there: a window opened under a menu's grab or a drag
// never gets an event, and the program freezes. So such work, when it falls due in a callback,
// is handed to this loop, which runs it after a turn of its wait has returned: there no other
// loop can be turning. Nothing guesses from outside whether a loop is nested.
//
//     main:        return OuterLoop::run([&window] { return window.closed(); });
//     an owner:    AtOuterLoop step_{[this] { stepOn(); }};
//     a callback:  step_.ask();
class OuterLoop {
public:
    // Turns the loop until no window is shown, as Fl::run does, or until `ended` holds after a
    // turn: the program's window closed, whatever other windows it opened are still shown.
    // Gives what Fl::run gives.
    static int run(const std::function<bool()>& ended);
    // One turn: waits at most `seconds` for events and handles them (Fl::wait), then runs the
    // work asked for meanwhile. Called inside another turn or inside the work, it only waits,
    // as any nested loop does.
    static void turn(double seconds);
};

// Work its owner asks the outer loop to run: after the turn in progress, or after the next one
// when the loop waits (asking wakes it). Asked several times before it runs, it runs once.
// For the user-interface thread only; the work must not outlive what it captures, which its
// owner ensures by owning this.
class AtOuterLoop {
public:
    explicit AtOuterLoop(std::function<void()> work);
    ~AtOuterLoop();
    AtOuterLoop(const AtOuterLoop&) = delete;
    AtOuterLoop& operator=(const AtOuterLoop&) = delete;

    void ask();

private:
    friend class OuterLoop;

    std::function<void()> work_;
    bool asked_ = false;
};

} // namespace Pmx
