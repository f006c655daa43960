/*
 * Builds one gradient per file name, of the type that name's picture kind needs, all at the
 * requested size.
 */
#include "support/image_kinds.h"

#include "support/fixtures.h"

namespace PmxTest {

std::vector<ImageKind> imageKinds(int width, int height)
{
    return {
        {"grey.png", makeGradient(width, height, CV_8UC1)},
        {"colour.png", makeGradient(width, height, CV_8UC3)},
        {"alpha.png", makeGradient(width, height, CV_8UC4)},
        {"deep.png", makeGradient(width, height, CV_16UC3)},
        {"float.tiff", makeGradient(width, height, CV_32FC3)},
    };
}

} // namespace PmxTest
