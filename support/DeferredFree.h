// Objects taken out of their list inside one of their own handlers: they must outlive that
// handler, so they are freed by work posted to the main thread, which runs once it has returned.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/MainThread.h"

template <typename Item>
class TDeferredFree {
 public:
  using TPost = std::function<void(std::function<void()>)>;

  explicit TDeferredFree(TPost post = platform::PostToMainThread) : Post_(std::move(post)) {}
  TDeferredFree(const TDeferredFree&) = delete;
  TDeferredFree& operator=(const TDeferredFree&) = delete;

  // Keeps item until the next clean-up. Every item posts one of its own: the platform may drop a
  // post, and an item must not wait for good for a clean-up that never comes.
  void Add(std::unique_ptr<Item> item) {
    Items_.push_back(std::move(item));
    Post_([this, alive = std::weak_ptr<int>(Alive_)] {
      if (!alive.expired()) Items_.clear();
    });
  }
  std::size_t Count() const { return Items_.size(); }
  void Clear() { Items_.clear(); }

 private:
  TPost Post_;
  std::vector<std::unique_ptr<Item>> Items_;
  // Clean-ups still queued when this goes find out through it.
  std::shared_ptr<int> Alive_ = std::make_shared<int>(0);
};
