#pragma once

// The transparency dialog of View > Window > Transparency... and its slider's callback.
namespace Pmx {

// Gives the viewer's window the opacity value (0.1..1) at once; `transparency` stays.
void cbOpacitySlider(double value, void* viewer);

// Asks for the window's opacity with a slider that calls cbOpacitySlider with userData on
// every move. 1 after "OK" with the slider's value in `value`; 0 otherwise, `value` unchanged.
int transparencyDialog(double& value, double minimum, double maximum, double step, void* userData);

} // namespace Pmx
