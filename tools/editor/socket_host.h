#pragma once
#include <memory>
#include <string>
#include <vector>

namespace pvbeditor {

// A GTK window with an XEmbed socket as the editor's parent, as GTK hosts show plug-in editors. It
// notes the keys that reached the host itself rather than the editor.
class SocketHost {
public:
    // False from ok() when GTK cannot open the display.
    SocketHost(int width, int height, const std::string& title);
    ~SocketHost();
    SocketHost(const SocketHost&) = delete;
    SocketHost& operator=(const SocketHost&) = delete;

    bool ok() const;
    // The socket's X window, the parent the editor is attached to.
    unsigned long socketWindow() const;
    // Runs GTK's pending events.
    void pump();
    void resize(int width, int height);
    // Gives the keyboard focus to another window of the host, as a click on its main window does.
    void focusElsewhere();
    // Activates the editor's window again, as a click on its title bar does.
    void activate();
    // Key names in arrival order since the last call.
    std::vector<std::string> takeHostKeys();

    struct State;

private:
    std::unique_ptr<State> state;
};

}
