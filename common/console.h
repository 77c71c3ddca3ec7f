// The shared frame of the programs' live console modes: the event loop with the error shown
// where a window would show its error box, message boxes as lines on standard error, and an
// end on Ctrl-C (SIGINT, SIGTERM or SIGHUP), after a number of blocks, at the end of a recording,
// or with status 1 when the recording device does not open, is lost, or delivers nothing (a notice
// first, then, a few seconds later, the end). Stopping the devices afterwards never waits without
// bound: a device that does not answer is told, and the run ends with status 1 (Finish).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/audio/audio_device.h"
#include "common/capture_device.h"
#include "common/cli_args.h"
#include "common/csv_log.h"
#include "common/event_loop.h"
#include "common/meter_program.h"

namespace meters {

// The devices of a --device option (the system's default ones without it); a malformed name
// is bad usage (UsageError).
AudioDevices ConsoleDevices(const std::optional<std::string>& name);

// The files a console run reads or writes besides its log: the program's data files (bare
// names, opened in the folder the run works in) and, for a "file:PATH" device, its recording.
std::vector<std::string> OwnFiles(std::vector<std::string> data_files,
                                  const std::optional<std::string>& device);

// Refuses (UsageError) a log at `log` that is one of `files`, which creating the log would
// empty before they are read. `folder` is where the run opens its files (relative names are
// taken from there), the log's own name is taken from the current directory. Files are
// compared, not names: an existing log is the same file as an existing one of `files` when
// both lead to the same device and inode (through links, "./", another path), and a log not
// made yet is one of them when both resolve to the same path. Nothing is opened.
void RefuseLogOverOwnFiles(const std::string& log, const std::filesystem::path& folder,
                           const std::vector<std::string>& files);
// The one of `files` that a log at `log` would be, compared as above; none if it is none.
std::optional<std::string> OwnFileAt(const std::string& log, const std::filesystem::path& folder,
                                     const std::vector<std::string>& files);

// The log of a command's --csv option, made with `header`, or none without the option. Its
// name is taken from where the command was given, before --desktop moves into `program`'s
// per-user folder, and it is refused over any of `data_files` or the device's recording, which
// creating it would empty first.
std::optional<CsvLog> OpenCommandLog(const CliArgs& cli, const char* program,
                                     const std::vector<std::string>& data_files,
                                     const std::optional<std::string>& device,
                                     const std::vector<std::string>& header);

class ConsoleSession {
 public:
  // `program` leads every line on `err`.
  ConsoleSession(std::string program, std::ostream& err);
  ~ConsoleSession();

  EventLoop& loop() { return loop_; }
  // A line of its own on `err`, led by the program's name. Other lines written to standard
  // error while sound devices are open should go this way (or hold LockStandardError), since
  // the sound back end points standard error at /dev/null for moments.
  void Line(const std::string& text);
  // The names of the columns of the readings on standard output, told as measuring starts:
  // with `on_output` (--header) as the first line of `out`, separated by tabs as the readings
  // are, otherwise as one line on `err` ("ommix: columns: U1, U2, ..."), so that `out` holds
  // readings only.
  void Columns(const std::vector<std::string>& names, bool on_output, std::ostream& out);
  // A message box: its text on a line of its own.
  std::function<void(const std::string&)> MessageBox();
  // Runs a handler; an error ends it and is shown as the error box would show it. Returns
  // whether the handler completed.
  bool Guard(const std::function<void()>& handler);
  // Counts a block; the session ends after `limit` blocks (0: until interrupted).
  void BlockDone();
  // A sound device has stopped working: the error is shown and the session ends with status 1.
  // Later failures are not shown.
  void DeviceFailed(const AppError& error);
  // The recording has come to its end: the session ends, with status 1 when not one block
  // came.
  void RecordingEnded();
  // Runs the loop until the block limit is reached, Ctrl-C (or SIGTERM, or SIGHUP from a closed
  // terminal) arrives, or one of the ends above; returns the exit status: 0, or 1 after a device
  // error. A capture whose device did not open ends it at once.
  int Run(int limit, const CaptureDevice& capture);
  // Whether Ctrl-C (or SIGTERM) has arrived since the session began.
  bool interrupted() const;
  // After the devices have been stopped: a line for each device whose thread did not answer
  // and was left behind (device_waits.h); returns `status`, or 1 after such a line.
  int Finish(int status);

  // When silence is noticed, and when it ends the session (5 s and 10 s).
  void set_silence_limits(std::chrono::milliseconds notice, std::chrono::milliseconds give_up) {
    silence_notice_ = notice;
    silence_limit_ = give_up;
  }

 private:
  void ShowError(const AppError& error);

  std::string program_;
  std::ostream& err_;
  EventLoop loop_;
  const CaptureDevice* capture_ = nullptr;
  int blocks_ = 0;
  int limit_ = 0;
  int status_ = 0;
  std::chrono::steady_clock::time_point last_block_;
  std::chrono::milliseconds silence_notice_{5000};
  std::chrono::milliseconds silence_limit_{kSilenceLimit};
  bool warned_silence_ = false;
  bool ended_ = false;
  bool hangup_ignored_ = false;  // SIGHUP was ignored before the session (nohup)
};

// What a console command adds to the run that every console command shares (ConsoleRun). Only
// `blocks` must be given; a step left empty does nothing.
struct ConsoleSteps {
  // How many blocks to run (0: until interrupted or the run's own end).
  int blocks = 0;
  // The command's own start, after the program's start-up (FormCreate, FormShow): a mode or a
  // rate switched, a calibration or a sweep begun. Its errors go through the session; false
  // ends the run with status 1.
  std::function<bool()> start;
  // The lines that say what is done, told when the recording device opened (one that did not
  // open has said why), then the columns' names (none: no columns line).
  std::function<std::vector<std::string>()> start_lines;
  std::vector<std::string> columns;
  // One block's fields on the output, without the line's end; none: no line for a block.
  std::function<void(std::ostream& out)> line;
  // One block's record in the --csv log.
  std::function<std::vector<std::string>(std::chrono::system_clock::time_point when)> log_row;
  // Whether the program's timers run (MeterProgram::timer_periods).
  bool timers = true;
  // Just before the loop runs.
  std::function<void()> before_run;
  // After the run that started: the exit status from the run's own.
  std::function<int(int status)> after;
};

// One console command's run of a meter, alike for every command of both programs. Building it
// opens the devices of --device, the log of --csv (refused over the program's data files or
// the recording), moves into the per-user folder with --desktop and begins the session; Run
// then starts the program up as its window does, tells the start, prints and logs every block,
// ends on Ctrl-C (SIGINT, SIGTERM, SIGHUP: status 0), the block count or a device's end, and
// stops the program as the window closes. A log that fails is told once and the run goes on
// without it, with status 1 at the end.
class ConsoleRun {
 public:
  ConsoleRun(const char* program, const CliArgs& cli, const std::vector<std::string>& data_files,
             const std::vector<std::string>& log_header, std::ostream& out, std::ostream& err);

  // The devices, once, for the program.
  AudioDevices TakeDevices() { return std::move(devices_); }
  ConsoleSession& session() { return *session_; }
  std::optional<CsvLog>& log() { return log_; }
  // " on DEVICE at RATE Hz", the device as --device gave it.
  std::string OnDevice(std::int32_t rate) const;
  // Runs `program` through `steps`; returns the exit status.
  int Run(MeterProgram& program, const ConsoleSteps& steps);

 private:
  std::ostream& out_;
  std::optional<std::string> device_;
  bool header_;
  AudioDevices devices_;
  std::optional<CsvLog> log_;
  std::optional<ConsoleSession> session_;
};

}  // namespace meters
