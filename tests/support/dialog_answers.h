#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Fl_Window;

namespace Pmx {
class Xom_Spinner;
}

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

// Acts on the modal window shown by then, from a time-out inside its loop once it has been
// drawn, as a person does: the packing layouts place their children when they draw.
void actWhenDrawn(std::function<void(Fl_Window&)> action);

// Stands in for the person in front of the modal dialogs while it lives: each one shown is
// answered by `action`, with real keys and clicks, once it has been drawn.
class AnswersWhenDrawn {
public:
    explicit AnswersWhenDrawn(std::function<void(Fl_Window&)> action);
    ~AnswersWhenDrawn();
    AnswersWhenDrawn(const AnswersWhenDrawn&) = delete;
    AnswersWhenDrawn& operator=(const AnswersWhenDrawn&) = delete;
};

// How a person ends a value dialog.
enum class Answer { Enter, ClickOk };

// Stands in for the person in front of the value dialogs while it lives: in each one, once
// drawn, clicks into the number field of the given row, does `steps` there with real keys and
// clicks, notes the text the field shows then and answers.
class TypedAnswers {
public:
    using Steps = std::function<void(Fl_Window& dialog, Pmx::Xom_Spinner& field)>;
    TypedAnswers(int row, Steps steps, Answer answer);

    // The field's text just before the answer.
    const std::string& shown() const { return shown_; }

private:
    std::string shown_;
    AnswersWhenDrawn answers_;
};

} // namespace PmxTest
