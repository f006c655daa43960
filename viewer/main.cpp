#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

int main(int argc, char** argv)
{
    Fl_Double_Window window(960, 520, "Pelmox Photo Viewer (1.5.2)");
    window.end();
    window.show(argc, argv);
    return Fl::run();
}
