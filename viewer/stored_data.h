#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <string>

namespace Pmx {

// Bits per channel of the matrix's samples: 8, 16, 32 or 64.
int sampleBits(const cv::Mat& image);

// What the shown picture's file holds where the picture shows less: a file of 16 bits per
// channel is shown stretched to 8 bits, and its data is kept beside the picture, so that the
// picture written over its file keeps the file's depth and values. The data stands behind one
// shown matrix only. Edits make new matrices, so once an edit's result is the picture worked
// on, the 8-bit picture is the only truth and the data goes; quarter and half turns and flips,
// exact at any depth, turn the data with the picture.
class StoredData {
public:
    // A picture read from its file: `stored` as the file holds it, `shown` the picture made of
    // it. The data is kept only when the picture differs from it.
    void read(const cv::Mat& stored, const cv::Mat& shown);
    // A picture that has no file.
    void forget();
    // `turn` made `after` of `before`: data that stood behind `before` is turned alike and
    // stands behind `after`.
    void follow(const cv::Mat& before, const cv::Mat& after, const std::function<cv::Mat(const cv::Mat&)>& turn);
    // `working` is the picture edits start from now; data behind any other picture goes.
    void settle(const cv::Mat& working);
    // What writing `shown` to `path`, its own file or another, writes: the data behind it when
    // a file of that name stores such samples as they are, else the picture itself.
    cv::Mat toWrite(const cv::Mat& shown, const std::string& path) const;
    // Bits per channel of the file's data as last read or written; 0 without a file.
    int fileBits() const { return fileBits_; }
    // The file now holds `written`.
    void wrote(const cv::Mat& written);
    // Whether the data stands behind `shown`: it is the picture read, turned as it was turned.
    bool standsBehind(const cv::Mat& shown) const;

private:
    cv::Mat stored_;
    // The picture the data stands behind, held so that its pixels never become another's.
    cv::Mat shown_;
    int fileBits_ = 0;
};

} // namespace Pmx
