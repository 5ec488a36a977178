#pragma once
// Window messages on Qt: "post" queues a call to the window thread, "send" calls
// the receiver at once, "synchronize" runs a step on the window thread while the
// calling worker waits. After shutdown() nothing is delivered any more and waiting
// workers are released, so a worker that outlives the windows never hangs.

#include <QObject>
#include <QPointer>
#include <array>
#include <memory>
#include <mutex>

#include "gui/window_messages.h"

namespace psu {

class QtMessagePort : public MessagePort {
public:
    // Create and use on the window thread (the thread of the running QApplication).
    QtMessagePort();
    ~QtMessagePort() override;

    // The window "handle": null while the window does not exist.
    void setReceiver(WindowId target, MessageReceiver* receiver);
    MessageReceiver* receiver(WindowId target) const;

    void post(WindowId target, int code, std::intptr_t lParam) override;
    void send(WindowId target, int code, std::intptr_t lParam) override;
    void synchronize(const std::function<void()>& fn) override;

    // Window thread: stop delivering; workers in synchronize() return.
    void shutdown();

private:
    struct Task;
    bool onWindowThread() const;
    void deliver(WindowId target, int code, std::intptr_t lParam);

    mutable std::mutex lock_;
    std::unique_ptr<QObject> dispatcher_;  // lives on the window thread; null after shutdown
    std::array<MessageReceiver*, 2> receivers_{};
    std::vector<std::shared_ptr<Task>> waiting_;
};

}  // namespace psu
