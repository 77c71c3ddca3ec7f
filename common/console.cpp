#include "common/console.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>

#include "common/audio/device_errors.h"
#include "common/audio/device_waits.h"
#include "common/audio/standard_error.h"
#include "common/cli_args.h"
#include "common/user_folder.h"

namespace meters {
namespace {

// At file scope because a signal handler gets no pointer to the session.
std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) {
  g_interrupted = true;
  // Stopping the devices may be waiting for a thread that does not answer: it waits no longer.
  CutDeviceWaitsShort();
}

}  // namespace

AudioDevices ConsoleDevices(const std::optional<std::string>& name) {
  try {
    return MakeAudioDevices(name.value_or(""));
  } catch (const AppError& e) {
    // As a UsageError, a bad device name ends in RunCommand with exit status 2 and the usage text,
    // not with 1.
    throw UsageError(std::string("--device: ") + e.what());
  }
}

std::vector<std::string> OwnFiles(std::vector<std::string> data_files,
                                  const std::optional<std::string>& device) {
  // The prefix has five characters: "file:a.wav" adds "a.wav", while a bare "file:" names no file
  // and adds nothing.
  if (device && device->rfind("file:", 0) == 0 && device->size() > 5) {
    data_files.push_back(device->substr(5));
  }
  return data_files;
}

std::optional<std::string> OwnFileAt(const std::string& log, const std::filesystem::path& folder,
                                     const std::vector<std::string>& files) {
  namespace fs = std::filesystem;
  struct stat log_info {};
  const bool log_exists = stat(log.c_str(), &log_info) == 0;
  std::error_code error;
  const fs::path log_path = fs::weakly_canonical(fs::absolute(log, error), error);
  for (const std::string& file : files) {
    // A relative name is taken from the folder, while an absolute one replaces it; the log's own
    // path is relative to the working directory.
    const fs::path path = folder / file;
    struct stat info {};
    const bool exists = stat(path.c_str(), &info) == 0;
    bool same = false;
    if (log_exists && exists) {
      // Device and inode identify the file itself, so a link or another spelling of its path is
      // caught too.
      same = log_info.st_dev == info.st_dev && log_info.st_ino == info.st_ino;
    } else if (!log_exists && !exists) {
      std::error_code other;
      // With neither file there yet, only the resolved paths can be compared: "/d/x/../a.csv" and
      // "a.csv" in folder "/d" both give "/d/a.csv". If just one of the two exists, they cannot be
      // the same file.
      same = !error && fs::weakly_canonical(fs::absolute(path, other), other) == log_path && !other;
    }
    if (same) return file;
  }
  return std::nullopt;
}

std::optional<CsvLog> OpenCommandLog(const CliArgs& cli, const char* program,
                                     const std::vector<std::string>& data_files,
                                     const std::optional<std::string>& device,
                                     const std::vector<std::string>& header) {
  const std::optional<std::string> csv = cli.File("--csv");
  if (!csv) return std::nullopt;
  const std::filesystem::path folder =
      cli.Has("--desktop") ? UserDataFolder(program) : std::filesystem::path(".");
  RefuseLogOverOwnFiles(*csv, folder, OwnFiles(data_files, device));
  return std::optional<CsvLog>(std::in_place, *csv, header);
}

void RefuseLogOverOwnFiles(const std::string& log, const std::filesystem::path& folder,
                           const std::vector<std::string>& files) {
  if (const std::optional<std::string> file = OwnFileAt(log, folder, files)) {
    throw UsageError("option --csv: '" + EscapeForTerminal(log) + "' would overwrite " +
                     EscapeForTerminal(*file) + ", a file the program reads");
  }
}

ConsoleSession::ConsoleSession(std::string program, std::ostream& err)
    : program_(std::move(program)),
      err_(err),
      loop_([this](const AppError& e) { ShowError(e); }),
      last_block_(std::chrono::steady_clock::now()) {
  g_interrupted = false;
  ResumeDeviceWaits();
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // A closed terminal ends the run as SIGTERM does, with what was measured kept; under nohup,
  // which ignores the signal, it stays ignored.
  hangup_ignored_ = std::signal(SIGHUP, OnInterrupt) == SIG_IGN;
  if (hangup_ignored_) std::signal(SIGHUP, SIG_IGN);
}

bool ConsoleSession::interrupted() const {
  return g_interrupted;
}

ConsoleSession::~ConsoleSession() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, hangup_ignored_ ? SIG_IGN : SIG_DFL);
}

void ConsoleSession::Line(const std::string& text) {
  // Never while the sound library has standard error pointed elsewhere.
  const auto lock = LockStandardError();
  // endl flushes while the lock is still held; text left in a buffer could go out after the lock
  // is released.
  err_ << program_ << ": " << text << std::endl;
}

void ConsoleSession::Columns(const std::vector<std::string>& names, bool on_output,
                             std::ostream& out) {
  std::string line;
  for (const std::string& name : names) {
    if (!line.empty()) line += on_output ? "\t" : ", ";
    line += name;
  }
  if (on_output) {
    out << line << std::endl;
  } else {
    Line("columns: " + line);
  }
}

void ConsoleSession::ShowError(const AppError& error) {
  Line(ConsoleErrorText(error));
}

std::function<void(const std::string&)> ConsoleSession::MessageBox() {
  // Line prints its text as it is, so the escaping is done here. The returned function holds this
  // and must not outlive the session.
  return [this](const std::string& text) { Line(EscapeForTerminal(text)); };
}

bool ConsoleSession::Guard(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const AppError& e) {
    ShowError(e);
    return false;
  }
}

void ConsoleSession::BlockDone() {
  last_block_ = std::chrono::steady_clock::now();
  ++blocks_;
  // A limit of 0 or less means no limit; with a limit of 3, the third block quits the loop.
  if ((limit_ > 0 && blocks_ >= limit_) || g_interrupted) loop_.Quit();
}

void ConsoleSession::DeviceFailed(const AppError& error) {
  if (ended_) return;
  ended_ = true;
  status_ = 1;
  ShowError(error);
  loop_.Quit();
}

void ConsoleSession::RecordingEnded() {
  if (ended_) return;
  ended_ = true;
  // A recording that ends after at least one block is a normal end and leaves status_ alone.
  // capture_ is null until Run sets it, so an end that is told earlier prints an empty name.
  if (blocks_ == 0) {
    status_ = 1;
    Line(EscapeForTerminal("recording device '" +
                           (capture_ != nullptr ? capture_->device_name() : std::string()) +
                           "' ended before its first whole block."));
  }
  loop_.Quit();
}

int ConsoleSession::Run(int limit, const CaptureDevice& capture) {
  capture_ = &capture;
  limit_ = limit;
  if (capture.error()) {  // nothing can arrive
    ShowError(*capture.error());
    return 1;
  }
  // Restarts the silence clock, so that the time between construction and this call does not count
  // as silence.
  last_block_ = std::chrono::steady_clock::now();
  // The signal handler only sets a flag; the loop looks at it after every block, and once a
  // second when none comes (a timer that runs more often costs while measuring).
  loop_.AddTimer(std::chrono::milliseconds(1000), [this] {
    if (g_interrupted) loop_.Quit();
    const auto silent = std::chrono::steady_clock::now() - last_block_;
    // The notice is given once per session, even if blocks resume and stop again; the limit below
    // ends the run. Both are noticed up to a second late, at the next tick.
    if (!warned_silence_ && silent > silence_notice_) {
      warned_silence_ = true;
      Line("no sound arrives from the recording device");
    }
    if (!ended_ && silent > silence_limit_) {
      ended_ = true;
      status_ = 1;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silence_limit_);
      ShowError(DeviceSilent(capture_->device_name(), capture_->sample_rate(), seconds.count()));
      loop_.Quit();
    }
  });
  // Blocks count from construction on, so the limit may be reached, or the device may have ended,
  // before the loop starts; then there is nothing to wait for.
  if (limit_ > 0 && blocks_ >= limit_) return status_;
  if (!ended_) loop_.RunUntil(nullptr, std::chrono::steady_clock::time_point::max());
  return status_;
}

// Meant for after the devices are closed, since closing can itself leave a thread behind. One
// report is enough to turn any status into 1; without reports the status passes through unchanged.
int ConsoleSession::Finish(int status) {
  for (const AppError& error : TakeLeftBehindReports()) {
    ShowError(error);
    status = 1;
  }
  return status;
}

ConsoleRun::ConsoleRun(const char* program, const CliArgs& cli,
                       const std::vector<std::string>& data_files,
                       const std::vector<std::string>& log_header, std::ostream& out,
                       std::ostream& err)
    : out_(out),
      device_(cli.Text("--device")),
      header_(cli.Has("--header")),
      devices_(ConsoleDevices(device_)),
      log_(OpenCommandLog(cli, program, data_files, device_, log_header)) {
  if (cli.Has("--desktop")) EnterUserFolder(program);
  session_.emplace(program, err);
}

std::string ConsoleRun::OnDevice(std::int32_t rate) const {
  return " on " + device_.value_or("the default device") + " at " + std::to_string(rate) + " Hz";
}

int ConsoleRun::Run(MeterProgram& program, const ConsoleSteps& steps) {
  ConsoleSession& session = *session_;
  const auto shown = program.blocks.Add([&] {
    if (steps.line) {
      steps.line(out_);
      out_ << std::endl;
      if (!out_) session.loop().Quit();  // the readings are lost; the status tells
    }
    if (steps.log_row && log_ && !log_->failed()) {
      try {
        log_->Write(steps.log_row(std::chrono::system_clock::now()));
      } catch (const AppError& e) {
        session.Line(ConsoleErrorText(e));  // measuring goes on without the log
      }
    }
    session.BlockDone();
  });
  if (!session.Guard([&] { program.FormCreate(); })) return 1;  // nothing can be measured
  program.FormShow();
  if (steps.start && !steps.start()) return 1;
  // The start lines say what is done; a device that did not open has said why instead.
  if (!program.capture().error()) {
    if (steps.start_lines) {
      for (const std::string& line : steps.start_lines()) session.Line(EscapeForTerminal(line));
    }
    if (!steps.columns.empty()) session.Columns(steps.columns, header_, out_);
  }
  if (steps.timers) {
    for (std::size_t timer = 0; timer < program.timer_periods().size(); ++timer) {
      session.loop().AddTimer(program.timer_periods()[timer], [&program, timer] {
        if (program.TimerRunning(timer)) program.TimerTick(timer);
      });
    }
  }
  if (steps.before_run) steps.before_run();
  program.on_device_error = [&session](const AppError& e) { session.DeviceFailed(e); };
  program.on_recording_end = [&session] { session.RecordingEnded(); };
  int status = session.Run(steps.blocks, program.capture());
  program.FormHide();
  program.FormDestroy();
  status = session.Finish(status);  // a device that did not answer as it stopped
  if (log_ && log_->failed()) status = std::max(status, 1);  // the log lacks blocks that came
  return steps.after ? steps.after(status) : status;
}

}  // namespace meters
