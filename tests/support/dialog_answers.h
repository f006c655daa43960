#pragma once

#include <optional>
#include <string>
#include <vector>

namespace PmxTest {

// What a modal dialog showed when it was answered.
struct SeenDialog {
    std::string title;
    std::vector<double> startValues;  // its number fields, top to bottom
    std::optional<bool> checkState;   // its check box, when it has one
    std::string text;                 // its HTML texts, one after another
};

// Stands in for the person in front of the value dialogs while it lives: every modal dialog
// gets its number fields set to `values` (as many as given), its check box set when `check`
// holds a state, and is then accepted with "OK" (or refused with "Cancel").
class DialogAnswers {
public:
    explicit DialogAnswers(std::vector<double> values = {}, bool accept = true, std::optional<bool> check = {});
    ~DialogAnswers();
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    const std::vector<SeenDialog>& seen() const { return seen_; }

private:
    std::vector<SeenDialog> seen_;
};

} // namespace PmxTest
