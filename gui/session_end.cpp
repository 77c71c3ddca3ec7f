#include "gui/session_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "common/error.h"

namespace meters::gui {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the live session's pipe, for the signal handler.
std::atomic<int> signal_fd{-1};

void OnStopSignal(int) {
  const int saved_errno = errno;
  const int fd = signal_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

// What the exit handler runs while a session is open and its window not closed yet.
std::mutex save_mutex;
std::function<void()> pending_save;
Qt::HANDLE window_thread = nullptr;

void SaveAtExit() {
  std::function<void()> save;
  {
    std::lock_guard lock(save_mutex);
    // Only on the window thread: the window's state belongs to it.
    if (!pending_save || QThread::currentThreadId() != window_thread) return;
    save = std::exchange(pending_save, {});
  }
  if (save) save();
}

void InstallHandlers(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) sigaction(number, &action, nullptr);
}

}  // namespace

SessionEnd::SessionEnd(QWidget* window, const char* program, std::function<void()> save)
    : window_(window) {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
    signal_fd.store(pipe_[1]);
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { OnSignal(); });
    InstallHandlers(OnStopSignal);
  }
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(SaveAtExit); });
  std::lock_guard lock(save_mutex);
  pending_save = [program, save = std::move(save)] {
    try {
      save();
    } catch (const AppError& error) {
      std::fprintf(stderr, "%s: %s\n", program, ConsoleErrorText(error).c_str());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", program, error.what());
    }
  };
  window_thread = QThread::currentThreadId();
}

SessionEnd::~SessionEnd() {
  {
    std::lock_guard lock(save_mutex);
    pending_save = {};
  }
  if (pipe_[0] >= 0) {
    InstallHandlers(SIG_DFL);
    signal_fd.store(-1);
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
}

void SessionEnd::OnSignal() {
  char bytes[64];
  while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
  }
  // An open box would hold the close back: each is closed as its Cancel would.
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == window_) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  }
  window_->close();
}

}  // namespace meters::gui
