#pragma once
#include <string>

namespace PellionVB {

// The per-user folder for presets, impulses and settings files, as a narrow path:
// $HOME/Documents/PellionVB on Linux, %USERPROFILE%\Documents\PellionVB on Windows. Empty when there is
// none (HOME or USERPROFILE unset). Creates nothing.
std::string userDataFolder();

// What joins a folder and a name in the user data folder's paths.
#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}
