#include "support/temp_dir.h"

#include "support/portable.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
    path_ = portable_make_temp_dir(std::filesystem::temp_directory_path().string(), "glimmerbox-");
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& contents) const {
    std::string full = file(name);
    std::ofstream out(full, std::ios::binary);
    out << contents;
    return full;
}

std::string TempDir::read(const std::string& name) const {
    return read_file_bytes(file(name));
}

bool TempDir::exists(const std::string& name) const {
    return std::filesystem::exists(file(name));
}

std::string read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}
