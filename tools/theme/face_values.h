// The values of the default theme's face.xml.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace theme {

struct FaceEntry {
    std::string key; // path below the root element, e.g. "toolwindow/logo"
    std::vector<std::pair<std::string, int>> attributes;
};

std::vector<FaceEntry> FaceEntries();

// The face file for the entries: nested elements under the root "face".
std::string FaceXml(const std::vector<FaceEntry>& entries);

} // namespace theme
