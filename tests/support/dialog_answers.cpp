#include "support/dialog_answers.h"

#include "support/widget_events.h"
#include "support/widget_tree.h"

#include "toolkit/dialogs.h"
#include "toolkit/inputs.h"
#include "toolkit/modal_seam.h"

// Before FLTK: its X11 headers define None, a name gtest uses.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Window.H>

#include <memory>

namespace PmxTest {

DialogAnswers::DialogAnswers(std::vector<double> values, bool accept, std::optional<bool> check)
{
    Pmx::setModalStandIn([this, values, accept, check](Fl_Window& window) {
        SeenDialog dialog;
        dialog.title = window.label() ? window.label() : "";
        const std::vector<Pmx::Xom_Spinner*> spinners = findAll<Pmx::Xom_Spinner>(window);
        // Every spinner's start value is recorded; only the first values.size() spinners get new
        // values, and extra values are ignored.
        for (size_t i = 0; i < spinners.size(); ++i) {
            dialog.startValues.push_back(spinners[i]->value());
            if (i < values.size())
                spinners[i]->value(values[i]);
        }
        const std::vector<Fl_Check_Button*> boxes = findAll<Fl_Check_Button>(window);
        // Only the first check box is read and set.
        if (!boxes.empty()) {
            dialog.checkState = boxes.front()->value() != 0;
            if (check)
                boxes.front()->value(*check);
        }
        for (const Fl_Help_View* view : findAll<Fl_Help_View>(window))
            dialog.text += view->value() ? view->value() : "";
        seen_.push_back(dialog);
        // Windows that are not an Xom_Dialog are recorded but left unanswered.
        if (auto* valueDialog = dynamic_cast<Pmx::Xom_Dialog*>(&window)) {
            Fl_Widget* answer = accept ? static_cast<Fl_Widget*>(valueDialog->okButton)
                                       : static_cast<Fl_Widget*>(valueDialog->cancelButton);
            if (answer)
                answer->do_callback();
        }
    });
}

DialogAnswers::~DialogAnswers()
{
    Pmx::setModalStandIn({});
}

namespace {

void actOnceDrawn(void* data)
{
    Fl_Window* window = Fl::modal();
    // With no modal window yet, or one still damaged, it tries again in 0.02 s. The action runs
    // once, and the unique_ptr then frees the heap function.
    if (!window || window->damage()) {
        Fl::repeat_timeout(0.02, actOnceDrawn, data);
        return;
    }
    const std::unique_ptr<std::function<void(Fl_Window&)>> action(
        static_cast<std::function<void(Fl_Window&)>*>(data));
    (*action)(*window);
    // Events made up inside a time-out do not wake the dialog's Fl::wait, which would sleep
    // until the next real event; the toolkit's awake message does (its pipe is made by the
    // first Fl::lock).
    Fl::awake();
}

} // namespace

void actWhenDrawn(std::function<void(Fl_Window&)> action)
{
    // The time-out carries only a void pointer, so the function is moved to the heap; actOnceDrawn
    // takes ownership of it.
    Fl::add_timeout(0.02, actOnceDrawn, new std::function<void(Fl_Window&)>(std::move(action)));
}

AnswersWhenDrawn::AnswersWhenDrawn(std::function<void(Fl_Window&)> action)
{
    Pmx::setModalStandIn([action](Fl_Window&) { actWhenDrawn(action); });
}

AnswersWhenDrawn::~AnswersWhenDrawn()
{
    Pmx::setModalStandIn({});
}

TypedAnswers::TypedAnswers(int row, Steps steps, Answer answer)
    : answers_([this, row, steps, answer](Fl_Window& window) {
          // at() throws when the dialog has fewer than row + 1 spinners.
          Pmx::Xom_Spinner& field = *findAll<Pmx::Xom_Spinner>(window).at(size_t(row));
          clickOn(window, field.input());
          steps(window, field);
          shown_ = field.input().value();
          auto& dialog = dynamic_cast<Pmx::Xom_Dialog&>(window);
          if (answer == Answer::ClickOk) {
              clickOn(window, *dialog.okButton);
              return;
          }
          bool pressed = false;
          dialog.okButton->callback(
              [](Fl_Widget* ok, void* seen) {
                  *static_cast<bool*>(seen) = true;
                  Fl_Widget::default_callback(ok, nullptr);
              },
              &pressed);
          pressKey(window, FL_Enter);
          dialog.okButton->callback(Fl_Widget::default_callback);
          if (!pressed) {
              // Refused, so that the test goes on.
              ADD_FAILURE() << "Enter did not press OK";
              dialog.cancelButton->do_callback();
          }
      })
{
}

} // namespace PmxTest
