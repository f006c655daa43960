#include "support/chooser_answers.h"

namespace PmxTest {

ChooserAnswers::ChooserAnswers(std::vector<std::string> paths)
{
    Pmx::setFileChooserStandIn([this, paths](const Pmx::FileChooserRequest& request) {
        const size_t index = seen_.size();
        seen_.push_back(request);
        Pmx::FileChooserAnswer answer;
        // An empty result goes back, which is the cancelled answer, unless the list has a path for
        // this turn.
        if (index < paths.size() && !paths[index].empty()) {
            answer.showResult = 0;
            answer.files = {paths[index]};
        }
        return answer;
    });
}

ChooserAnswers::~ChooserAnswers()
{
    Pmx::setFileChooserStandIn({});
}

} // namespace PmxTest
