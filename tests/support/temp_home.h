#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace pvbtest {

// Points HOME at a fresh empty folder for the object's lifetime, then restores HOME and removes the folder.
class TempHome {
public:
    TempHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pvb-home-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        if (const char* old = std::getenv("HOME")) saved_ = old;
        setenv("HOME", path_.c_str(), 1);
    }
    ~TempHome() {
        if (saved_)
            setenv("HOME", saved_->c_str(), 1);
        else
            unsetenv("HOME");
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> saved_;
};

// Writes update-settings.txt with checks off into the user data folder under the given home, so that a bundle
// whose editor opens there never asks the maker's version service.
inline void switchOffUpdateChecks(const std::filesystem::path& home) {
    const std::filesystem::path folder = home / "Documents" / "PellionVB";
    std::filesystem::create_directories(folder);
    std::FILE* f = std::fopen((folder / "update-settings.txt").c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write update-settings.txt");
    std::fputs("check=0\n", f);
    std::fclose(f);
}

// Unsets HOME, or sets it to the given value (the empty string), for the object's lifetime.
class NoHome {
public:
    explicit NoHome(const char* value = nullptr) {
        if (const char* old = std::getenv("HOME")) saved_ = old;
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
    }
    ~NoHome() {
        if (saved_)
            setenv("HOME", saved_->c_str(), 1);
        else
            unsetenv("HOME");
    }
    NoHome(const NoHome&) = delete;
    NoHome& operator=(const NoHome&) = delete;

private:
    std::optional<std::string> saved_;
};

}
