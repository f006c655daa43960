#include "support/dialog_answers.h"

#include "support/widget_tree.h"

#include "toolkit/dialogs.h"
#include "toolkit/inputs.h"
#include "toolkit/modal_seam.h"

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Window.H>

namespace PmxTest {

DialogAnswers::DialogAnswers(std::vector<double> values, bool accept, std::optional<bool> check)
{
    Pmx::setModalStandIn([this, values, accept, check](Fl_Window& window) {
        SeenDialog dialog;
        dialog.title = window.label() ? window.label() : "";
        const std::vector<Pmx::Xom_Spinner*> spinners = findAll<Pmx::Xom_Spinner>(window);
        for (size_t i = 0; i < spinners.size(); ++i) {
            dialog.startValues.push_back(spinners[i]->value());
            if (i < values.size())
                spinners[i]->value(values[i]);
        }
        const std::vector<Fl_Check_Button*> boxes = findAll<Fl_Check_Button>(window);
        if (!boxes.empty()) {
            dialog.checkState = boxes.front()->value() != 0;
            if (check)
                boxes.front()->value(*check);
        }
        for (const Fl_Help_View* view : findAll<Fl_Help_View>(window))
            dialog.text += view->value() ? view->value() : "";
        seen_.push_back(dialog);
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

} // namespace PmxTest
