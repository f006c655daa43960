#pragma once

#include <string>
#include <vector>

// The folder the viewer steps through, as its listing has it.
namespace Pmx {

// The image files of the folder, gif and DICOM included, in the listing's order.
std::vector<std::string> folderListing(const std::string& folder);

// A file written into the folder whose listing `files` is, stepped through from `index`, joins
// the list where the listing has it, when the listing takes it and the list lacks it; `index`
// stays on its file, and a place outside the list stays outside it.
void addToFolderList(std::vector<std::string>& files, int& index, const std::string& path);

} // namespace Pmx
