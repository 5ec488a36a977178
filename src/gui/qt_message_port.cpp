/*
 * Carries calls from workers to the window thread through a dispatcher object that receives queued
 * invocations. One mutex guards the dispatcher pointer, the list of waiting tasks and their
 * states. Each synchronized step moves from pending to running to done, or from pending to
 * cancelled when shutdown comes first.
 */
#include "gui/qt_message_port.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <condition_variable>

namespace psu {

struct QtMessagePort::Task {
    enum class State { pending, running, done, cancelled };
    std::function<void()> fn;
    State state = State::pending;
    std::condition_variable changed;
};

QtMessagePort::QtMessagePort() : dispatcher_(std::make_unique<QObject>()) {}

QtMessagePort::~QtMessagePort() { shutdown(); }

bool QtMessagePort::onWindowThread() const {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void QtMessagePort::setReceiver(WindowId target, MessageReceiver* receiver) {
    receivers_[static_cast<int>(target)] = receiver;
}

MessageReceiver* QtMessagePort::receiver(WindowId target) const { return receivers_[static_cast<int>(target)]; }

void QtMessagePort::deliver(WindowId target, int code, std::intptr_t lParam) {
    if (auto* r = receiver(target)) r->handleMessage(code, lParam);
}

void QtMessagePort::post(WindowId target, int code, std::intptr_t lParam) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!dispatcher_) return;
    QMetaObject::invokeMethod(
        dispatcher_.get(), [this, target, code, lParam] { deliver(target, code, lParam); }, Qt::QueuedConnection);
}

void QtMessagePort::send(WindowId target, int code, std::intptr_t lParam) { deliver(target, code, lParam); }

void QtMessagePort::synchronize(const std::function<void()>& fn) {
    // Queuing here would deadlock: this thread would wait for a call that only it can run.
    if (onWindowThread()) {
        fn();
        return;
    }
    auto task = std::make_shared<Task>();
    task->fn = fn;
    std::unique_lock<std::mutex> guard(lock_);
    // After shutdown the step is skipped and the caller returns without fn having run.
    if (!dispatcher_) return;
    waiting_.push_back(task);
    QMetaObject::invokeMethod(
        dispatcher_.get(),
        [this, task] {
            {
                // The worker holds the lock until its wait begins, so the step cannot finish
                // unnoticed before that. The lock is released again before fn runs, because fn may
                // call post, which takes it.
                std::lock_guard<std::mutex> g(lock_);
                if (task->state != Task::State::pending) return;
                task->state = Task::State::running;
            }
            task->fn();
            std::lock_guard<std::mutex> g(lock_);
            task->state = Task::State::done;
            task->changed.notify_all();
        },
        Qt::QueuedConnection);
    task->changed.wait(guard,
                       [&] { return task->state == Task::State::done || task->state == Task::State::cancelled; });
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), task), waiting_.end());
}

void QtMessagePort::shutdown() {
    // Declared outside the locked block, so the object is destroyed after the mutex is released.
    std::unique_ptr<QObject> dispatcher;
    {
        std::lock_guard<std::mutex> guard(lock_);
        dispatcher = std::move(dispatcher_);
        receivers_ = {};
        // A step already running on this thread cannot be pending here; the rest never run.
        for (auto& task : waiting_) {
            // A running step keeps its state, and its worker waits on until fn returns.
            if (task->state == Task::State::pending) task->state = Task::State::cancelled;
            task->changed.notify_all();
        }
    }
    // Deleting the dispatcher drops the calls still queued for it.
}

}  // namespace psu
