// The host's loop while messages keep coming, as a socket's readable notices keep coming while its
// peer sends faster than it is read: a wait still looks at its condition and its time.
#include <gtest/gtest.h>

#include <chrono>

#include "KivHost.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "kivsys.h"
#endif

namespace kivhost {
namespace {

using Clock = std::chrono::steady_clock;

// Work that posts itself again each time it runs, until its time is over.
class EndlessPosts {
 public:
  explicit EndlessPosts(std::chrono::milliseconds length) : end_(Clock::now() + length) {
#ifdef _WIN32
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = ClassName;
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
#endif
    Post();
  }
  // What is still queued goes with it.
  ~EndlessPosts() {
#ifdef _WIN32
    DestroyWindow(window_);
    UnregisterClassW(ClassName, GetModuleHandleW(nullptr));
#else
    kivsys_cancel_posts(&Run, nullptr);
#endif
  }
  EndlessPosts(const EndlessPosts&) = delete;
  EndlessPosts& operator=(const EndlessPosts&) = delete;

  int Runs() const { return runs_; }
  bool Posting() const { return posting_; }

 private:
  void Post() {
#ifdef _WIN32
    PostMessageW(window_, WM_APP, 0, 0);
#else
    kivsys_post(&Run, this);
#endif
  }

  static void Run(void* context) {
    auto& self = *static_cast<EndlessPosts*>(context);
    ++self.runs_;
    self.posting_ = Clock::now() < self.end_;
    if (self.posting_) self.Post();
  }

#ifdef _WIN32
  static constexpr wchar_t ClassName[] = L"HostLoopTestEndlessPosts";
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_APP) return DefWindowProcW(window, message, wParam, lParam);
    Run(reinterpret_cast<void*>(GetWindowLongPtrW(window, GWLP_USERDATA)));
    return 0;
  }
  HWND window_ = nullptr;
#endif
  const Clock::time_point end_;
  int runs_ = 0;
  bool posting_ = true;
};

TEST(HostLoop, AWaitEndsOnItsConditionOrItsTimeWhileMessagesKeepComing) {
  KivHost host;
  EndlessPosts posts(std::chrono::seconds(3));
  EXPECT_FALSE(host.RunUntil([] { return false; }, 100));
  EXPECT_TRUE(posts.Posting()) << "the wait of 100 ms ended only with the posts, after " << posts.Runs() << " runs";
  int seen = posts.Runs();
  EXPECT_TRUE(host.RunUntil([&] { return posts.Runs() >= seen + 10 || !posts.Posting(); }, 10000));
  EXPECT_TRUE(posts.Posting()) << "the condition was looked at only once the posts ended, after " << posts.Runs()
                               << " runs";
}

}  // namespace
}  // namespace kivhost
