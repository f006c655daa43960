// A drag source as file managers are one: a small window that, dragged from with the first
// button, offers the files named on its command line to the window under the pointer by the
// XDND protocol, as text/uri-list and as text. As GTK does, it lets its pointer grab go
// before it sends the drop. On standard output it tells, a line each, what a person would
// see: "dragging" once the drag has the pointer, "accepted X,Y" or "refused X,Y" when the
// window under the pointer has answered for that place on the screen; and last, once the drop
// is over and the program ends, "dropped" when the target took the data, otherwise why not.
//
// Usage: pmx_drag_source X Y FILE...   (the window's place on the screen; absolute paths)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr long ourVersion = 5;
constexpr int dragThreshold = 4;
// How long the target may take to answer once the button is let go.
constexpr std::chrono::seconds answerTime{120};

std::string fileUri(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// One line a file, each ending in CR LF, as text/uri-list has it.
std::string uriList(const std::vector<std::string>& files)
{
    std::string list;
    for (const auto& file : files)
        list += fileUri(file) + "\r\n";
    return list;
}

class DragSource {
public:
    DragSource(Display* display, int x, int y, std::string data);
    // Runs until the drop is over; the process's exit code.
    int run();

private:
    enum class Phase { Idle, Pressed, Dragging, Released, Dropped };

    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }
    void handle(const XEvent& event);
    void press(const XButtonEvent& event);
    void motion(const XMotionEvent& event);
    void release(const XButtonEvent& event);
    void clientMessage(const XClientMessageEvent& event);
    void answer(const XSelectionRequestEvent& request);
    // The XDND-aware window under the point and the version it speaks, or None.
    Window targetAt(int rootX, int rootY, long& version) const;
    long awareVersion(Window window) const;
    void moveTo(int rootX, int rootY, Time time);
    void sendPosition();
    // Drops once the target has answered the last position: leaves when it refused.
    void dropWhenAnswered();
    void send(Window target, Atom message, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0) const;
    void say(const std::string& line) const;
    void finish(const char* outcome, int code);

    Display* display_;
    Window window_;
    std::string data_;
    std::vector<Atom> types_;
    Atom aware_, enter_, position_, status_, leave_, drop_, finished_, selection_, typeList_, copy_, targets_;
    Phase phase_ = Phase::Idle;
    int pressX_ = 0;
    int pressY_ = 0;
    Window target_ = None;
    long version_ = 0;
    bool waitingForStatus_ = false;
    bool positionPending_ = false;
    bool accepted_ = false;
    int rootX_ = 0;
    int rootY_ = 0;
    // The place of the position last sent.
    std::string sentAt_;
    Time time_ = CurrentTime;
    bool dataSent_ = false;
    bool over_ = false;
    int exitCode_ = 1;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

DragSource::DragSource(Display* display, int x, int y, std::string data)
    : display_(display)
    , data_(std::move(data))
    , aware_(atom("XdndAware"))
    , enter_(atom("XdndEnter"))
    , position_(atom("XdndPosition"))
    , status_(atom("XdndStatus"))
    , leave_(atom("XdndLeave"))
    , drop_(atom("XdndDrop"))
    , finished_(atom("XdndFinished"))
    , selection_(atom("XdndSelection"))
    , typeList_(atom("XdndTypeList"))
    , copy_(atom("XdndActionCopy"))
    , targets_(atom("TARGETS"))
{
    // More than three types, as file managers offer: the target reads them from the list.
    types_ = {atom("text/uri-list"), atom("text/plain;charset=utf-8"), atom("UTF8_STRING"), atom("text/plain")};
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y, 160, 120, 0,
                                  BlackPixel(display_, screen), WhitePixel(display_, screen));
    XStoreName(display_, window_, "Drag source");
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(display_, window_, &hints);
    XChangeProperty(display_, window_, typeList_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types_.data()), static_cast<int>(types_.size()));
    XSelectInput(display_, window_, ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XFlush(display_);
}

int DragSource::run()
{
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    while (!over_) {
        while (!over_ && XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
        if (over_)
            break;
        if (std::chrono::steady_clock::now() >= deadline_) {
            finish("no answer", 1);
            break;
        }
        poll(&connection, 1, 100);
    }
    return exitCode_;
}

void DragSource::handle(const XEvent& event)
{
    switch (event.type) {
    case ButtonPress:
        press(event.xbutton);
        break;
    case MotionNotify:
        motion(event.xmotion);
        break;
    case ButtonRelease:
        release(event.xbutton);
        break;
    case ClientMessage:
        clientMessage(event.xclient);
        break;
    case SelectionRequest:
        answer(event.xselectionrequest);
        break;
    default:
        break;
    }
}

void DragSource::press(const XButtonEvent& event)
{
    if (event.button != Button1 || phase_ != Phase::Idle)
        return;
    phase_ = Phase::Pressed;
    pressX_ = event.x_root;
    pressY_ = event.y_root;
}

void DragSource::motion(const XMotionEvent& event)
{
    if (phase_ == Phase::Pressed && std::abs(event.x_root - pressX_) + std::abs(event.y_root - pressY_) > dragThreshold) {
        phase_ = Phase::Dragging;
        XSetSelectionOwner(display_, selection_, window_, event.time);
        const int grabbed = XGrabPointer(display_, window_, False,
                                         ButtonMotionMask | PointerMotionMask | ButtonReleaseMask, GrabModeAsync,
                                         GrabModeAsync, None, None, event.time);
        say(grabbed == GrabSuccess ? "dragging" : "no grab");
    }
    if (phase_ == Phase::Dragging)
        moveTo(event.x_root, event.y_root, event.time);
}

void DragSource::release(const XButtonEvent& event)
{
    if (event.button != Button1)
        return;
    if (phase_ != Phase::Dragging) {
        phase_ = Phase::Idle;
        return;
    }
    moveTo(event.x_root, event.y_root, event.time);
    // The grab goes first, then the drop: the target sees the pointer come back to it before
    // the drop arrives.
    XUngrabPointer(display_, event.time);
    XFlush(display_);
    phase_ = Phase::Released;
    deadline_ = std::chrono::steady_clock::now() + answerTime;
    if (target_ == None)
        finish("no target", 1);
    else
        dropWhenAnswered();
}

void DragSource::moveTo(int rootX, int rootY, Time time)
{
    rootX_ = rootX;
    rootY_ = rootY;
    time_ = time;
    long version = 0;
    const Window target = targetAt(rootX, rootY, version);
    if (target != target_) {
        if (target_ != None)
            send(target_, leave_);
        target_ = target;
        version_ = std::min(version, ourVersion);
        waitingForStatus_ = false;
        accepted_ = false;
        if (target_ != None)
            send(target_, enter_, version_ << 24 | (types_.size() > 3 ? 1 : 0), static_cast<long>(types_[0]),
                 static_cast<long>(types_[1]), static_cast<long>(types_[2]));
    }
    if (target_ == None)
        return;
    // One position at a time: the next goes when the last is answered.
    positionPending_ = true;
    if (!waitingForStatus_)
        sendPosition();
}

void DragSource::sendPosition()
{
    positionPending_ = false;
    waitingForStatus_ = true;
    sentAt_ = std::to_string(rootX_) + "," + std::to_string(rootY_);
    send(target_, position_, 0, static_cast<long>(rootX_) << 16 | rootY_, static_cast<long>(time_),
         static_cast<long>(copy_));
}

void DragSource::dropWhenAnswered()
{
    if (waitingForStatus_)
        return;
    if (positionPending_) {
        sendPosition();
        return;
    }
    if (!accepted_) {
        send(target_, leave_);
        finish("refused", 1);
        return;
    }
    send(target_, drop_, 0, static_cast<long>(time_));
    phase_ = Phase::Dropped;
}

void DragSource::clientMessage(const XClientMessageEvent& event)
{
    if (static_cast<Window>(event.data.l[0]) != target_ || target_ == None)
        return;
    if (event.message_type == status_ && waitingForStatus_) {
        waitingForStatus_ = false;
        accepted_ = (event.data.l[1] & 1) != 0;
        say((accepted_ ? "accepted " : "refused ") + sentAt_);
        if (phase_ == Phase::Released)
            dropWhenAnswered();
        else if (positionPending_)
            sendPosition();
    } else if (event.message_type == finished_ && phase_ == Phase::Dropped) {
        finish(dataSent_ ? "dropped" : "finished without taking the data", dataSent_ ? 0 : 1);
    }
}

void DragSource::answer(const XSelectionRequestEvent& request)
{
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    const Atom property = request.property != None ? request.property : request.target;
    reply.property = None;
    if (request.selection == selection_ && request.target == targets_) {
        std::vector<Atom> offered = types_;
        offered.push_back(targets_);
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
        reply.property = property;
    } else if (request.selection == selection_) {
        for (const Atom type : types_) {
            if (type != request.target)
                continue;
            XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data_.data()), static_cast<int>(data_.size()));
            reply.property = property;
            dataSent_ = true;
        }
    }
    XEvent event{};
    event.xselection = reply;
    XSendEvent(display_, request.requestor, False, NoEventMask, &event);
    XFlush(display_);
}

Window DragSource::targetAt(int rootX, int rootY, long& version) const
{
    const Window root = DefaultRootWindow(display_);
    Window window = root;
    // Down from the root to the first window that speaks XDND: under a window manager that
    // is a client window inside its frame.
    for (int depth = 0; depth < 16; ++depth) {
        int x = 0;
        int y = 0;
        Window child = None;
        if (!XTranslateCoordinates(display_, root, window, rootX, rootY, &x, &y, &child) || child == None ||
            child == window_)
            return None;
        version = awareVersion(child);
        if (version >= 3)
            return child;
        window = child;
    }
    return None;
}

long DragSource::awareVersion(Window window) const
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* value = nullptr;
    long version = 0;
    if (XGetWindowProperty(display_, window, aware_, 0, 1, False, XA_ATOM, &type, &format, &count, &rest, &value) ==
            Success &&
        value && type == XA_ATOM && format == 32 && count == 1)
        version = static_cast<long>(*reinterpret_cast<Atom*>(value));
    if (value)
        XFree(value);
    return version;
}

void DragSource::send(Window target, Atom message, long l1, long l2, long l3, long l4) const
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display_;
    event.xclient.window = target;
    event.xclient.message_type = message;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(window_);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display_, target, False, NoEventMask, &event);
    XFlush(display_);
}

void DragSource::say(const std::string& line) const
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void DragSource::finish(const char* outcome, int code)
{
    say(outcome);
    exitCode_ = code;
    over_ = true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s X Y FILE...\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    int code = 1;
    {
        DragSource source(display, std::atoi(argv[1]), std::atoi(argv[2]),
                          uriList(std::vector<std::string>(argv + 3, argv + argc)));
        code = source.run();
    }
    XCloseDisplay(display);
    return code;
}
