#pragma once
// The worker threads an owner has started and that are still running, so that the owner can wait
// for the last one to finish before it goes (its workers post results that refer to it). The count
// is shared with the workers: each holds a Token for as long as it runs, and a worker may end after
// the owner's WorkerCount is gone. Any thread.

#include <condition_variable>
#include <memory>
#include <mutex>

class WorkerCount {
    struct State {
        std::mutex lock;
        std::condition_variable idle;
        int running = 0;
    };

public:
    // One running worker: counted from enter() until the token is destroyed.
    class Token {
    public:
        Token(Token&& other) noexcept = default;
        Token& operator=(Token&&) = delete;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token()
        {
            if (!state_)
                return;
            std::lock_guard hold(state_->lock);
            if (--state_->running == 0)
                state_->idle.notify_all();
        }

    private:
        friend class WorkerCount;
        explicit Token(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // Counts a worker that is about to start; it stays counted while the token lives.
    Token enter()
    {
        {
            std::lock_guard hold(state_->lock);
            ++state_->running;
        }
        return Token(state_);
    }

    int running() const
    {
        std::lock_guard hold(state_->lock);
        return state_->running;
    }

    // Blocks until no counted worker runs.
    void waitIdle() const
    {
        std::unique_lock hold(state_->lock);
        state_->idle.wait(hold, [this] { return state_->running == 0; });
    }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
