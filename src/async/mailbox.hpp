#pragma once

// A one-slot mailbox served by its own thread. Only the newest job matters: a job not yet
// started when a newer one arrives is replaced, unrun. The producer never waits for the
// thread; the lock is held only to put a job in or take it out.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "src/async/thread_name.hpp"

namespace karvo {

template <class Job>
class Mailbox {
  public:
    // Puts `job` in the slot; true when it replaced a job that had not been taken yet. After
    // `close` the job is dropped.
    bool put(Job job) {
        std::optional<Job> replaced;  // dropped after the lock is released
        {
            std::scoped_lock lock(mutex_);
            if (closed_) return false;
            replaced.swap(slot_);
            slot_.emplace(std::move(job));
        }
        wakeup_.notify_one();
        return replaced.has_value();
    }

    // Like `put`, but a job replaced unrun first hands what must not be lost to the newer one:
    // `fold(replaced, newer)` runs under the lock, so it must be quick and must not throw.
    template <class Fold>
    bool put(Job job, Fold&& fold) {
        std::optional<Job> replaced;
        {
            std::scoped_lock lock(mutex_);
            if (closed_) return false;
            if (slot_) fold(*slot_, job);
            replaced.swap(slot_);
            slot_.emplace(std::move(job));
        }
        wakeup_.notify_one();
        return replaced.has_value();
    }

    // Blocks until a job is there and takes it. After `close`, a job still in the slot is
    // given out first; then nullopt.
    std::optional<Job> take() {
        std::unique_lock lock(mutex_);
        wakeup_.wait(lock, [this] { return slot_.has_value() || closed_; });
        std::optional<Job> job;
        job.swap(slot_);
        return job;
    }

    // Like `take`, but not before `not_before`. Jobs put meanwhile wait in the slot (the newest
    // replacing the others) without waking the thread; `close` ends the wait at once.
    std::optional<Job> take_not_before(std::chrono::steady_clock::time_point not_before) {
        {
            std::unique_lock lock(mutex_);
            closing_.wait_until(lock, not_before, [this] { return closed_; });
        }
        return take();
    }

    void close() {
        {
            std::scoped_lock lock(mutex_);
            closed_ = true;
        }
        wakeup_.notify_all();
        closing_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wakeup_;
    std::condition_variable closing_;  // told only by `close`
    std::optional<Job> slot_;
    bool closed_ = false;
};

// The thread that runs each job of its mailbox, one at a time, in a handler that must not
// throw. Stopping (or destroying) it closes the mailbox, lets the running job and a job still
// waiting in the slot finish, and joins the thread.
template <class Job>
class MailboxThread {
  public:
    using Handler = std::move_only_function<void(Job)>;

    // Starts the thread; `name` (at most 15 bytes are kept) is what the system shows for it.
    // With a `spacing`, a job starts no sooner than that after the start of the one before
    // (stopping ends the wait): jobs put meanwhile fold into one.
    static std::expected<MailboxThread, std::error_code> start(
        std::string name, Handler handler,
        std::chrono::steady_clock::duration spacing = std::chrono::steady_clock::duration::zero()) {
        auto mailbox = std::make_shared<Mailbox<Job>>();
        try {
            std::thread thread([mailbox, name = std::move(name), handler = std::move(handler),
                                spacing]() mutable noexcept {
                name_this_thread(std::move(name));
                std::chrono::steady_clock::time_point next{};
                while (std::optional<Job> job = spacing > spacing.zero()
                                                    ? mailbox->take_not_before(next)
                                                    : mailbox->take()) {
                    next = std::chrono::steady_clock::now() + spacing;
                    handler(std::move(*job));
                }
            });
            return MailboxThread(std::move(mailbox), std::move(thread));
        } catch (const std::system_error& e) {
            return std::unexpected(e.code());
        }
    }

    MailboxThread(MailboxThread&&) noexcept = default;
    MailboxThread& operator=(MailboxThread&& other) noexcept {
        if (this != &other) {
            stop();
            mailbox_ = std::move(other.mailbox_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~MailboxThread() { stop(); }

    // Hands a job to the thread; true when it replaced one that had not started.
    bool put(Job job) { return mailbox_ ? mailbox_->put(std::move(job)) : false; }
    template <class Fold>
    bool put(Job job, Fold&& fold) {
        return mailbox_ ? mailbox_->put(std::move(job), std::forward<Fold>(fold)) : false;
    }

    void stop() {
        if (!thread_.joinable()) return;
        mailbox_->close();
        thread_.join();
    }

  private:
    MailboxThread(std::shared_ptr<Mailbox<Job>> mailbox, std::thread thread)
        : mailbox_(std::move(mailbox)), thread_(std::move(thread)) {}

    std::shared_ptr<Mailbox<Job>> mailbox_;
    std::thread thread_;
};

}  // namespace karvo
