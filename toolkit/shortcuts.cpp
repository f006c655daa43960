#include "toolkit/shortcuts.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_.H>

namespace Pmx {

namespace {

// What the toolkit's button does on its shortcut: a toggle flips and a radio button is set,
// each calling back on the change; a plain button calls back as on a release.
int pressButton(Fl_Button& button)
{
    const bool matches = button.shortcut() ? Fl::test_shortcut(button.shortcut()) : button.test_shortcut();
    if (!matches)
        return 0;
    int calledOn = FL_WHEN_RELEASE;
    if (button.type() == FL_TOGGLE_BUTTON) {
        button.value(!button.value());
        calledOn |= FL_WHEN_CHANGED;
    } else if (button.type() == FL_RADIO_BUTTON) {
        if (button.value())
            return 1;
        button.setonly();
        calledOn |= FL_WHEN_CHANGED;
    }
    button.set_changed();
    if (button.when() & calledOn)
        button.do_callback();
    return 1;
}

} // namespace

int offerShortcut(Fl_Widget& widget)
{
    if (auto* menu = dynamic_cast<Fl_Menu_*>(&widget))
        return menu->menu() && menu->test_shortcut() ? 1 : 0;
    if (auto* button = dynamic_cast<Fl_Button*>(&widget))
        return pressButton(*button);
    if (Fl_Group* group = widget.as_group())
        for (int i = group->children(); i-- > 0;) {
            Fl_Widget& child = *group->child(i);
            if (child.takesevents() && offerShortcut(child))
                return 1;
        }
    return 0;
}

} // namespace Pmx
