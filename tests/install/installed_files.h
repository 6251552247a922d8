// Where an installation puts the files the desktop, polkit and software
// centres read, and the checks the installed-tree and package tests share.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/system_tools.h"

// Paths under the prefix.
inline const std::string desktop_entry = "/share/applications/com.norvane.PhotoRecovery.desktop";
inline const std::string metainfo_file = "/share/metainfo/com.norvane.PhotoRecovery.metainfo.xml";
inline const std::string copyright_file = "/share/doc/norvane-photo-recovery/copyright";
inline const std::string changelog_file = "/share/doc/norvane-photo-recovery/changelog.gz";
inline const std::string icon_name = "norvane-photo-recovery";
inline const int icon_sizes[] = {48, 64, 128, 256};

inline std::string IconPath(int size)
{
    std::string folder = std::to_string(size) + "x" + std::to_string(size);
    return "/share/icons/hicolor/" + folder + "/apps/" + icon_name + ".png";
}

inline std::string ManualPage(const std::string& program) { return "/share/man/man1/" + program + ".1.gz"; }

inline std::string TrimmedEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

inline bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

inline std::string XPath(const std::string& path, const std::string& query)
{
    program_result result = run_program({"/usr/bin/xmllint", "--xpath", "string(" + query + ")", path});
    return result.status == 0 ? TrimmedEnd(result.out) : "(xmllint: " + TrimmedEnd(result.err) + ")";
}

// The value of `key` in the entry's main group, or "(none)".
inline std::string DesktopKey(const std::string& entry, const std::string& key)
{
    std::ifstream in(entry);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    return "(none)";
}

// What desktop-file-validate says of the entry: empty when it is happy and
// has not even a hint.
inline std::string ValidateDesktopEntry(const std::string& entry)
{
    program_result valid = run_program({"/usr/bin/desktop-file-validate", entry});
    std::string said = valid.out + valid.err;
    if (valid.status != 0 && said.empty())
        said = "exit status " + std::to_string(valid.status);
    return said;
}

// What appstreamcli says of the metainfo, held to every warning and hint but
// the pedantic ones; the network is not asked, so the addresses are not tried.
inline std::string ValidateMetainfo(const std::string& metainfo)
{
    program_result valid = run_program({"/usr/bin/appstreamcli", "validate", "--no-net", "--strict", metainfo});
    return valid.status == 0 ? "" : valid.out + valid.err;
}

// The width and height a PNG file's header gives.
inline bool PngSize(const std::string& path, int* width, int* height)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return false;
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::string(reinterpret_cast<char*>(header), 8) != std::string(reinterpret_cast<const char*>(signature), 8)
        || std::string(reinterpret_cast<char*>(header) + 12, 4) != "IHDR")
        return false;
    auto big_endian = [&header](int at) {
        return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
    };
    *width = big_endian(16);
    *height = big_endian(20);
    return true;
}
