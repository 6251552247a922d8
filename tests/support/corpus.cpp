/*
 * Locates the corpus through an environment override or a built-in directory, parses manifest.tsv
 * into entries for one image, and cuts a file's bytes out of its image at the manifest's offset
 * and length. Lookups by name search raw.img only. A file that cannot be found or read fails the
 * test without stopping it, and a value is still returned.
 */
#include "support/corpus.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

std::string corpus_dir()
{
    const char* env = std::getenv("NORVANE_CORPUS_DIR");
    // An empty variable counts as unset and falls back to the build-time directory.
    return env && *env ? env : NORVANE_CORPUS_DIR;
}

std::string corpus_image_path(const std::string& image)
{
    return corpus_dir() + "/" + image;
}

bool corpus_available()
{
    // Only checks that the manifest opens; the images themselves are not looked for.
    return std::ifstream(corpus_dir() + "/manifest.tsv").good();
}

std::vector<corpus_file> corpus_manifest(const std::string& image)
{
    std::vector<corpus_file> files;
    std::ifstream in(corpus_dir() + "/manifest.tsv");
    std::string line;
    // The manifest is read again on every call; when it cannot be opened the result is empty.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        corpus_file file;
        std::string offset, length;
        // Columns in order: image, name, format, offset, length, sha256, state.
        std::getline(fields, file.image, '\t');
        std::getline(fields, file.name, '\t');
        std::getline(fields, file.format, '\t');
        std::getline(fields, offset, '\t');
        std::getline(fields, length, '\t');
        std::getline(fields, file.sha256, '\t');
        std::getline(fields, file.state, '\t');
        // Rows of other images are dropped before their numbers are parsed; in a kept row a
        // non-numeric offset or length makes stoull throw.
        if (file.image != image)
            continue;
        file.offset = std::stoull(offset);
        file.length = std::stoull(length);
        files.push_back(file);
    }
    return files;
}

corpus_file corpus_entry(const std::string& name)
{
    // With duplicate names the first row in manifest order is returned.
    for (const corpus_file& file : corpus_manifest("raw.img"))
        if (file.name == name)
            return file;
    ADD_FAILURE() << "no corpus file named " << name;
    // The empty entry has length 0, so corpus_bytes of it gives an empty vector without a second
    // failure.
    return {};
}

std::vector<uint8_t> corpus_bytes(const corpus_file& file)
{
    std::vector<uint8_t> bytes(file.length);
    std::ifstream in(corpus_image_path(file.image), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(file.offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // On a short read the vector keeps its full length, with zeros where nothing was read.
    if (static_cast<uint64_t>(in.gcount()) != file.length)
        ADD_FAILURE() << "could not read " << file.name << " from " << file.image;
    return bytes;
}

std::vector<uint8_t> corpus_bytes(const std::string& name)
{
    return corpus_bytes(corpus_entry(name));
}

std::string write_raw_image_twice(const std::string& path, uint64_t second_at)
{
    std::ifstream in(corpus_image_path("raw.img"), std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(path, std::ios::binary);
    out << raw;
    // If `second_at` is before the end of the first copy, the second copy overwrites its tail.
    out.seekp(std::streamoff(second_at));
    out << raw;
    return path;
}
