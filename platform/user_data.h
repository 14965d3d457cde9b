#pragma once
#include <string>

namespace PellionVB {

// The per-user folder for presets, impulses and settings files, as a narrow path:
// $HOME/Documents/PellionVB on Linux. Empty when there is none (HOME unset). Creates nothing.
std::string userDataFolder();

}
