#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace pvbtest {

// The variable the user data folder is made from.
#if defined(_WIN32)
inline constexpr const char* kHomeVariable = "USERPROFILE";
inline void setHomeVariable(const std::string& value) { _putenv_s(kHomeVariable, value.c_str()); }
inline void unsetHomeVariable() { _putenv_s(kHomeVariable, ""); }
#else
inline constexpr const char* kHomeVariable = "HOME";
inline void setHomeVariable(const std::string& value) { setenv(kHomeVariable, value.c_str(), 1); }
inline void unsetHomeVariable() { unsetenv(kHomeVariable); }
#endif

// A new empty folder under the temporary folder, named from the prefix and random digits.
inline std::filesystem::path makeTempFolder(const std::string& prefix) {
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / (prefix + std::to_string(device()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) return candidate;
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// Points HOME (USERPROFILE on Windows) at a fresh empty folder for the object's lifetime, then restores
// it and removes the folder.
class TempHome {
public:
    TempHome() : path_(makeTempFolder("pvb-home-")) {
        if (const char* old = std::getenv(kHomeVariable)) saved_ = old;
        setHomeVariable(path_.string());
    }
    ~TempHome() {
        if (saved_)
            setHomeVariable(*saved_);
        else
            unsetHomeVariable();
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
    std::FILE* f = std::fopen((folder / "update-settings.txt").string().c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write update-settings.txt");
    std::fputs("check=0\n", f);
    std::fclose(f);
}

// Unsets HOME (USERPROFILE), or sets it to the given value (the empty string), for the object's lifetime.
// Windows cannot hold an empty variable: there the empty value unsets it.
class NoHome {
public:
    explicit NoHome(const char* value = nullptr) {
        if (const char* old = std::getenv(kHomeVariable)) saved_ = old;
        if (value)
            setHomeVariable(value);
        else
            unsetHomeVariable();
    }
    ~NoHome() {
        if (saved_)
            setHomeVariable(*saved_);
        else
            unsetHomeVariable();
    }
    NoHome(const NoHome&) = delete;
    NoHome& operator=(const NoHome&) = delete;

private:
    std::optional<std::string> saved_;
};

}
