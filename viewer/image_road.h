#pragma once

#include "toolkit/image_file.h"
#include "toolkit/notifier.h"
#include "toolkit/outer_loop.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace Pmx {

class Xom_Image_Viewer;

// How a file becomes the shown picture: a request, then what arrives, never a wait that
// keeps the window from drawing. The file is read in the background (or was read ahead). A
// JPEG larger than it will be drawn shows first as a reduced decode in the picture's place;
// the picture itself then replaces it and becomes the viewer's original and working image. A
// newer request stops the one before it. Meanwhile the status row says which file is read.
//
// A file that cannot be read (or whose reading cannot even start) leaves the picture before
// as it was and says so: "Couldn't open <name>".
//
// A command given while a picture is read belongs to that picture: it waits for it and runs
// once it is in, after the commands given before it, as if the read had been instant. A
// newer request, or a picture that cannot be read, drops the commands waiting for it with a
// status message: no command ever runs on a picture it was not given for. A command that
// writes a file or changes the desktop is never dropped by what comes after it: a step, an
// open, Cancel, Reset, Delete, a change and closing the window wait behind it, and commands
// given after a step wait for the picture it goes to. The waiting
// commands are the road's alone, and they run only from the program's outer loop
// (toolkit/outer_loop.h): never inside another command, an open menu, a modal window or a
// drag, whose loops serve the reading's news too.
//
// Commands are given from an event's handler (a key, a menu pick, a slider) or from work the
// outer loop runs. Work done elsewhere whose result comes back through a descriptor or a
// time-out, which any loop may serve, gives its command from an AtOuterLoop it asks there:
//
//     AtOuterLoop resultIn_{[this] { viewer.road.give(showResultCommand()); }};
//     // in the worker's news, on the window's thread: resultIn_.ask();
//
// and so runs when the road is idle, at the outer loop, after the commands given before it.
class ImageRoad {
public:
    // Told once a request has ended: true when its picture is shown, false when the file could
    // not be read and the picture before it stays as it was.
    using Ending = std::function<void(bool shown)>;

    struct Command {
        std::function<void()> run;
        // Done instead of running when the command is dropped: what the window already shows
        // of it and must stay true (a slider's value).
        std::function<void()> keep;
        // Commands of one kind given one after another run as the last of them only: a slider
        // dragged during a read previews once, with the value it shows.
        std::string kind;
        // Whether it waits for a picture being read. One that does not (a step, an open, a
        // window's mode) runs at once, and a step drops the commands waiting for that picture;
        // it still waits behind commands whose picture has come and that are yet to run, so
        // that everything runs in the order given.
        bool waitsForPicture = true;
        // What it does about work that brings the picture anew (awaitWork): most commands wait
        // for it. A newer change makes an exact picture still being made needless and takes its
        // place at once, unless commands given before it still wait; a command that neither
        // reads nor changes the picture (showing a panel) runs at once beside it. A command
        // that ends the adjustments (Cancel, Reset) or leaves the picture (Delete) ends the work
        // at once, dropping the commands that waited for it.
        enum class OnWork { Waits, Supersedes, Passes, Ends };
        OnWork onWork = OnWork::Waits;
        // Whether it writes a file or changes the desktop (Save, a quick turn): what it does
        // outlasts the window, so nothing given after it drops it. Whatever would (a step, an
        // open, Cancel, Reset, Delete, a change) waits behind it, and so does closing.
        bool writes = false;
        // Whether it goes to another picture (a step, an open, a paste, a drop).
        bool leaves = false;
        // What the status row says while it waits ("Saving a.jpg"), and what was not done when
        // the picture it waits for could not be made ("a.jpg was not saved").
        std::string doing;
        std::string undone;
        // The name of the picture it was given for; the road fills it in.
        std::string givenFor;
    };

    // What a request does with the commands waiting: a newer file drops them; the same file
    // read again (Reload) keeps them for the picture it reads.
    enum class Waiting { Dropped, Kept };

    explicit ImageRoad(Xom_Image_Viewer& viewer);
    ~ImageRoad();
    ImageRoad(const ImageRoad&) = delete;
    ImageRoad& operator=(const ImageRoad&) = delete;

    // Starts loading the file, stopping a request still pending; the picture is shown before
    // this returns when it had been read ahead. Only requests that are not stopped end.
    void request(const std::string& path, Ending ending = {}, Waiting waiting = Waiting::Dropped);
    // A picture that has no file to be read from takes the shown one's place at once, as a
    // request of its own: `show` puts it in, after the pending read is stopped and the waiting
    // commands are dropped.
    void requestShown(const std::function<void()>& show);
    // Work off the window's thread that brings the picture anew (the exact picture of the
    // adjustments): until workDone or workFailed, which its owner calls from the outer loop
    // once the picture is in or cannot be made, the road is pending and commands given
    // meanwhile wait for it as for a reading; `waitedFor` is told whenever one starts or stops
    // waiting. A newer request, a command that ends the work, or a window that closes abandons
    // it: `abandon` is told, and the work's result must not be shown. Work that a newer change
    // supersedes is replaced by that change's own. `remake` brings the work back when a command
    // that waits for the picture is given after the work failed: true when it did.
    void awaitWork(std::function<void()> abandon, bool supersedable, std::function<void()> waitedFor = {});
    void workDone();
    // The picture could not be made: the commands that waited for it are dropped, with one
    // message that says why and what was not done.
    void workFailed(const std::string& why);
    void remakeFailedWork(std::function<bool()> remake) { remakeWork_ = std::move(remake); }
    bool pending() const { return reading_ != nullptr || static_cast<bool>(abandonWork_); }
    // A picture is being read, or work is under way that no change supersedes: the shown
    // picture is about to go. Work that only makes the shown picture exact does not count.
    bool awaitsPicture() const { return reading_ != nullptr || (abandonWork_ && !workSupersedable_); }
    // Nothing is read and no command waits: the shown picture is all there is.
    bool idle() const { return !pending() && waiting_.empty(); }
    // A command that writes a file or changes the desktop waits.
    bool holdsWrites() const;
    // What the first waiting command that says so is waiting to do ("Saving a.jpg"); "" when
    // none says.
    std::string waitingTo() const;
    // The name of the picture the first command that writes was given for.
    std::string writingFor() const;
    // How commands given now name the picture they are given for: the one being read, else the
    // one shown.
    std::string givenFor() const;
    // Runs the command now when nothing it must wait for is there (above) and no other command
    // runs; otherwise it waits its turn, and runs from the outer loop.
    void give(Command command);

    // Closing the window: the commands that write are carried out first. What no write needs
    // any more (the commands after the last one) is dropped; `closeNow` is told, from the outer
    // loop, once no write waits, at once when none does. Meanwhile the road takes no new
    // command. A write that cannot be done (its picture could not be made) ends the closing, so
    // that the message saying so is seen.
    void closeAfterWrites(std::function<void()> closeNow);
    bool closing() const { return static_cast<bool>(closeNow_); }
    // Stops the pending request, whose ending is not told, and forgets the waiting commands:
    // for a window that closes. A closed window's road takes no more requests or commands.
    void cancel();

private:
    void onNews();
    void showReduced(const ReducedPicture& reduced);
    // The pending reading has finished.
    void finish();
    // The request for the file has ended with what was read.
    void conclude(const std::string& path, const ImageReadResult& read);
    // Puts the read picture in place of the shown one; false when it could not be read.
    bool takePicture(const std::string& path, const ImageReadResult& read);
    void stopReading();
    void stopWork();
    void leaveStandIn();
    // Whether the command runs beside the work being made, or in its place.
    bool passesWork(const Command& command) const;
    // Runs a command given or waiting, counted as writing meanwhile.
    void run(Command& command);
    // Puts the command at the end of the waiting ones.
    void enqueue(Command command);
    // In the order given, from the outer loop, until one of them asks for a file.
    void runWaiting();
    void runNext();
    // Whether the first waiting command may run now.
    bool frontMayRun();
    // Closes the window once no write waits, when closing.
    void closeIfWritten();
    void showClosingNote();
    // Forgets the commands waiting for the picture (those given before a step or an open, which
    // are for the picture it goes to), keeping what each must keep; how many there were.
    size_t forgetWaiting();
    // Because another file was asked for, with a message when there were any.
    void dropWaiting();
    // The file could not be read: says so, and drops the commands waiting for its picture.
    void sayUnreadable(const std::string& path);

    Xom_Image_Viewer& viewer_;
    Xom_Notifier notifier_;
    std::shared_ptr<ImageReading> reading_;
    Ending ending_;
    std::function<void()> abandonWork_;
    bool workSupersedable_ = false;
    std::function<void()> workWaitedFor_;
    std::function<bool()> remakeWork_;
    std::function<void()> closeNow_;
    // A command that writes is running, and the name of the picture it was given for.
    int writing_ = 0;
    std::string writingNow_;
    bool standIn_ = false;
    // What a stand-in replaced, put back when the picture cannot be read.
    double zoomBefore_ = 1.0;
    std::string textBefore_;
    cv::Rect placeBefore_;
    // The commands given for the picture read or shown, and those given after them.
    std::deque<Command> waiting_;
    AtOuterLoop waitingRun_{[this] { runWaiting(); }};
    AtOuterLoop closeRun_{[this] { closeIfWritten(); }};
};

} // namespace Pmx
