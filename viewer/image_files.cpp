/*
 * Reads a picture off screen, logging the reader's failure and returning an empty matrix when
 * nothing was read.
 */
#include "viewer/image_files.h"

#include "toolkit/image_box.h"
#include "toolkit/image_file.h"

#include <iostream>

namespace Pmx {

cv::Mat readPicture(const std::string& path)
{
    const ImageReadResult read = readImageFile(path);
    if (read.image.empty()) {
        std::cout << "Exception reading image from disk: " << read.failure << "\n";
        return {};
    }
    return stretchTo8Bit(read.image);
}

} // namespace Pmx
