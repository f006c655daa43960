/*
 * Lists a folder's image files, gif and DICOM included, and slips a newly written file into a
 * sorted list of that folder.
 */
#include "viewer/folder_listing.h"

#include "processing/image_utils.h"
#include "toolkit/util.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace Pmx {

std::vector<std::string> folderListing(const std::string& folder)
{
    return listImageFiles(folder, {"gif", "dcm", "dicom"});
}

void addToFolderList(std::vector<std::string>& files, int& index, const std::string& path)
{
    const std::string folder = files.empty() ? std::string() : getParentPath(files.front());
    std::error_code error;
    // The list's folder comes from its first entry: an empty list or a file in another folder
    // leaves everything unchanged.
    if (folder.empty() || !fs::equivalent(folder, getParentPath(path), error))
        return;
    // Named as the listing names it, so that it sorts among the others as it does there.
    const std::vector<std::string> listed = folderListing(folder);
    const std::string name = getFileName(path);
    const auto entry = std::find_if(listed.begin(), listed.end(),
                                    [&name](const std::string& listedPath) { return getFileName(listedPath) == name; });
    if (entry == listed.end() || std::find(files.begin(), files.end(), *entry) != files.end())
        return;
    // lower_bound needs files sorted; inserting at or before index moves the current file right,
    // so index 3 with place 2 becomes 4.
    const auto place = std::lower_bound(files.begin(), files.end(), *entry);
    if (index >= place - files.begin())
        ++index;
    files.insert(place, *entry);
}

} // namespace Pmx
