// A list of whoever wants to hear of an event (a measured block, a sweep's progress), each
// told in the order it subscribed, on the one thread that tells them. A subscription ends when
// its handle goes, or is cancelled; one that ends while the others are being told is not told
// after that, and a handle may outlive the list it subscribed to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace meters {

template <typename... Args>
class Subscribers {
  struct Entry {
    std::uint64_t id;
    std::function<void(Args...)> call;
  };
  struct State {
    std::vector<Entry> entries;
    std::uint64_t next = 1;
    bool Has(std::uint64_t id) const {
      return std::any_of(entries.begin(), entries.end(),
                         [id](const Entry& e) { return e.id == id; });
    }
  };

 public:
  // One subscriber's place in the list, for as long as the handle lives.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept
        : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept {
      if (this != &other) {
        Cancel();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
      }
      return *this;
    }
    ~Subscription() { Cancel(); }

    void Cancel() {
      if (const std::shared_ptr<State> state = state_.lock()) {
        std::erase_if(state->entries, [this](const Entry& e) { return e.id == id_; });
      }
      state_.reset();
      id_ = 0;
    }
    bool active() const { return id_ != 0 && !state_.expired(); }

   private:
    friend class Subscribers;
    Subscription(std::weak_ptr<State> state, std::uint64_t id)
        : state_(std::move(state)), id_(id) {}
    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
  };

  [[nodiscard]] Subscription Add(std::function<void(Args...)> call) {
    const std::uint64_t id = state_->next++;
    state_->entries.push_back({id, std::move(call)});
    return Subscription(state_, id);
  }

  // Tells every subscriber, in the order they subscribed. One that subscribes meanwhile is
  // told from the next time on.
  void Notify(Args... args) const {
    const std::shared_ptr<State> state = state_;  // a subscriber may drop the list's owner
    const std::vector<Entry> now = state->entries;
    for (const Entry& entry : now) {
      if (state->Has(entry.id)) entry.call(args...);
    }
  }
  bool empty() const { return state_->entries.empty(); }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace meters
