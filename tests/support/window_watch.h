// The windows a program makes on an X server, seen by a client that watches
// the server's root window for them: none can slip past between two looks.
#pragma once

#include <memory>
#include <string>

namespace testsupport {

class WindowWatch {
public:
    // Watches display (":N") from now on.
    explicit WindowWatch(const std::string& display);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    bool watching() const;
    // Top-level windows created since the watch began or the last call.
    int created();

private:
    struct Connection;
    std::unique_ptr<Connection> x_;
};

}  // namespace testsupport
