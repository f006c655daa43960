#pragma once

#include <FL/Fl_Group.H>

#include <string>
#include <vector>

namespace PmxTest {

// Every widget of type T inside the group, at any depth, in drawing order.
template <class T>
void collectWidgets(Fl_Group& group, std::vector<T*>& found)
{
    for (int i = 0; i < group.children(); ++i) {
        Fl_Widget* child = group.child(i);
        if (auto* match = dynamic_cast<T*>(child))
            found.push_back(match);
        if (Fl_Group* inner = child->as_group())
            collectWidgets(*inner, found);
    }
}

template <class T>
std::vector<T*> findAll(Fl_Group& group)
{
    std::vector<T*> found;
    collectWidgets(group, found);
    return found;
}

// The first widget of type T inside the group, at any depth, with the label; null for none.
template <class T>
T* findLabelled(Fl_Group& group, const std::string& label)
{
    for (T* widget : findAll<T>(group))
        if (widget->label() && label == widget->label())
            return widget;
    return nullptr;
}

} // namespace PmxTest
