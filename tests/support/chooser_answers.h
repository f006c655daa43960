#pragma once

#include "toolkit/modal_seam.h"

#include <string>
#include <vector>

namespace PmxTest {

// Stands in for the person in front of the native file and folder choosers while it lives:
// each chooser is answered with the next path of the list (a chooser beyond the list, or an
// empty path, is cancelled). Keeps what each chooser was asked to show.
class ChooserAnswers {
public:
    explicit ChooserAnswers(std::vector<std::string> paths);
    ~ChooserAnswers();
    ChooserAnswers(const ChooserAnswers&) = delete;
    ChooserAnswers& operator=(const ChooserAnswers&) = delete;

    const std::vector<Pmx::FileChooserRequest>& seen() const { return seen_; }

private:
    std::vector<Pmx::FileChooserRequest> seen_;
};

} // namespace PmxTest
