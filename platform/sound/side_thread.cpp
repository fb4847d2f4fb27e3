/*
 * Runs a callable on a pthread with a chosen stack size and joins it at the latest on destruction.
 * The callable travels to the new thread as a heap object, and joinable_ alone records whether a
 * thread is still to be joined.
 */
#include "platform/sound/side_thread.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "platform/signals/signals.hpp"

namespace crform::platform {
namespace {

extern "C" void* runBody(void* body) {
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  // A crash on this thread is handled on a stack of its own too.
  const signals::CrashStack crashStack;
  (*owned)();
  return nullptr;
}

}  // namespace

SideThread::SideThread(std::function<void()> body, std::size_t stackBytes) {
  auto owned = std::unique_ptr<std::function<void()>>(new (std::nothrow)
                                                          std::function<void()>(std::move(body)));
  pthread_attr_t attributes;
  if (!owned || ::pthread_attr_init(&attributes) != 0) return;
  const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  if (::pthread_attr_setstacksize(&attributes, std::max(stackBytes, least)) == 0) {
    // A new thread inherits its creator's signal mask, so the guard has to be in place across
    // pthread_create.
    const signals::JobControlBlocked onlyTheProgramThread;
    joinable_ = ::pthread_create(&thread_, &attributes, runBody, owned.get()) == 0;
  }
  ::pthread_attr_destroy(&attributes);
  // Released only on success; otherwise owned frees the body here. The thread may already have
  // deleted it, so it must not be touched after creation.
  if (joinable_) (void)owned.release();  // the thread's own now
}

SideThread::SideThread(SideThread&& other) noexcept
    : thread_(other.thread_), joinable_(std::exchange(other.joinable_, false)) {}

SideThread& SideThread::operator=(SideThread&& other) noexcept {
  if (this != &other) {
    // Overwriting thread_ first would lose the handle of a thread still running.
    join();
    thread_ = other.thread_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

SideThread::~SideThread() {
  join();
}

void SideThread::join() {
  if (!joinable_) return;
  ::pthread_join(thread_, nullptr);
  joinable_ = false;
}

}  // namespace crform::platform
