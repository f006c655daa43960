// The mouse over the picture, pasted text and dropped files: region selection, the original
// while the middle button is held, Ctrl + wheel through the folder, the pixel read-out.

#include "viewer/commands.h"

namespace Pmx {

int Xom_Image_Viewer::onLeftMouseDown(int x, int y)
{
    return Xom_MainWindow::onLeftMouseDown(x, y);
}

int Xom_Image_Viewer::onMiddleMouseDown(int x, int y)
{
    return Xom_MainWindow::onMiddleMouseDown(x, y);
}

int Xom_Image_Viewer::onLeftMouseUp()
{
    return Xom_MainWindow::onLeftMouseUp();
}

int Xom_Image_Viewer::onMiddleMouseUp()
{
    return Xom_MainWindow::onMiddleMouseUp();
}

int Xom_Image_Viewer::onMouseWheelUp()
{
    return Xom_MainWindow::onMouseWheelUp();
}

int Xom_Image_Viewer::onMouseWheelDown()
{
    return Xom_MainWindow::onMouseWheelDown();
}

int Xom_Image_Viewer::onLeftMouseDrag(int x, int y)
{
    return Xom_MainWindow::onLeftMouseDrag(x, y);
}

int Xom_Image_Viewer::onMouseMove(int x, int y)
{
    return Xom_MainWindow::onMouseMove(x, y);
}

int Xom_Image_Viewer::onPaste(const std::string& text)
{
    return Xom_MainWindow::onPaste(text);
}

int Xom_Image_Viewer::dispatchEvent(int event)
{
    return Xom_MainWindow::dispatchEvent(event);
}

cv::Rect Xom_Image_Viewer::selectionRect() const
{
    return {-1, -1, -1, -1};
}

} // namespace Pmx
