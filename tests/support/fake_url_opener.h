// A recording stand-in for xdg-open, first on PATH while it lives.
#pragma once
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_home.h"

namespace pvbtest {

// Puts a recording xdg-open first on PATH for the object's lifetime.
class FakeOpener {
public:
    explicit FakeOpener(const std::string& delay = "0") {
        const std::filesystem::path script = home.path() / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nsleep " << delay << "\nprintf '%s\\n' \"$#\" \"$1\" > \""
                              << log().string() << ".tmp\"\nmv \"" << log().string() << ".tmp\" \"" << log().string()
                              << "\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        if (const char* old = std::getenv("PATH")) saved = old;
        setenv("PATH", (home.path().string() + ":" + saved).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", saved.c_str(), 1); }

    std::filesystem::path log() const { return home.path() / "opened.txt"; }
    // The recorded argument count and first argument, waiting up to five seconds for them.
    std::string waitForLog() const {
        for (int i = 0; i < 500 && !std::filesystem::exists(log()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(log());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    pvbtest::TempHome home;
    std::string saved;
};

}
