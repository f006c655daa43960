/*
 * Turns what a status bar shows into its text and timer interval, and records each change of that
 * pair from a toolkit check that the constructor adds and the destructor removes.
 */
#include "support/status_messages.h"

#include "toolkit/image_box.h"
#include "toolkit/main_window.h"

#include <FL/Fl.H>

namespace PmxTest {

Message shownMessage(const Pmx::Xom_StatusBar& bar)
{
    return {bar.message ? bar.message->text : std::string(), static_cast<int>(bar.timer.interval)};
}

PostedMessages::PostedMessages(const Pmx::Xom_StatusBar& bar)
    : bar_(bar), before_(shownMessage(bar))
{
    Fl::add_check(record, this);
}

PostedMessages::~PostedMessages()
{
    Fl::remove_check(record, this);
}

void PostedMessages::record(void* data)
{
    auto* self = static_cast<PostedMessages*>(data);
    const Message now = shownMessage(self->bar_);
    // Until something is recorded, the message is compared with the one shown at construction;
    // after that, with the last one recorded.
    if (self->posted_.empty() ? now != self->before_ : self->posted_.back() != now)
        self->posted_.push_back(now);
}

} // namespace PmxTest
