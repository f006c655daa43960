#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace PmxTest {

// A kind of picture the viewer loads, as a file name and the image stored in it.
struct ImageKind {
    std::string name;
    cv::Mat stored;
};

// One picture of each kind the viewer loads, width x height: grey, colour, colour with
// alpha, 16-bit colour (shown stretched to 8 bits) and floating-point colour (kept as read).
std::vector<ImageKind> imageKinds(int width, int height);

} // namespace PmxTest
