#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Pmx {
class Xom_StatusBar;
}

namespace PmxTest {

// A status-bar message and the seconds it stays.
using Message = std::pair<std::string, int>;

// The message a status bar shows now.
Message shownMessage(const Pmx::Xom_StatusBar& bar);

// Records the messages posted on a status bar while it lives. Posting lets the toolkit run
// its checks once, which is where each message is taken down; checks that run while nothing
// new was posted add nothing, so a message posted twice in a row is recorded once, and the
// message shown before is not recorded until another came.
class PostedMessages {
public:
    explicit PostedMessages(const Pmx::Xom_StatusBar& bar);
    ~PostedMessages();
    PostedMessages(const PostedMessages&) = delete;
    PostedMessages& operator=(const PostedMessages&) = delete;

    const std::vector<Message>& list() const { return posted_; }
    void clear() { posted_.clear(); }

private:
    static void record(void* data);

    const Pmx::Xom_StatusBar& bar_;
    const Message before_;
    std::vector<Message> posted_;
};

} // namespace PmxTest
