#include "ommix/core/sweep_csv.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/csv_log.h"
#include "common/error.h"
#include "ommix/core/log_row.h"

namespace ommix {
namespace {

// The fields of each record of `text`, quotes undone; the line each began on beside.
struct Record {
  std::vector<std::string> fields;
  int line = 0;
};

std::vector<Record> Records(const std::string& text) {
  std::vector<Record> records;
  std::size_t i = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  int line = 1;
  while (i < text.size()) {
    Record record;
    record.line = line;
    std::string field;
    bool quoted = false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (quoted) {
        if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else if (c == '"') {
          quoted = false;
        } else {
          if (c == '\n') ++line;
          field += c;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        record.fields.push_back(std::move(field));
        field.clear();
      } else if (c == '\r' || c == '\n') {
        break;
      } else {
        field += c;
      }
    }
    record.fields.push_back(std::move(field));
    // The line's end: \r\n or \n.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    ++line;
    if (record.fields.size() == 1 && record.fields[0].empty()) continue;
    records.push_back(std::move(record));
  }
  return records;
}

double Number(const std::string& field, const char* column, int line) {
  double value = 0;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value);
  if (field.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
    throw meters::AppError("line " + std::to_string(line) + ": " + column + " '" + field +
                           "' is not a number");
  }
  return value;
}

}  // namespace

std::vector<SweepPoint> ParseSweepCsv(const std::string& text) {
  const std::vector<Record> records = Records(text);
  std::vector<std::string> header = SweepLogHeader();
  // A log written before the scale had its column holds the scale in sigma_ohm alone.
  const bool has_scale = !records.empty() && records.front().fields == header;
  if (!has_scale) header.pop_back();
  if (records.empty() || records.front().fields != header) {
    throw meters::AppError("line 1: not a sweep's CSV log (its header should be " +
                           meters::CsvRecord(header).substr(0, 40) + "...)");
  }
  const auto column = [&](const char* name) {
    for (std::size_t k = 0; k < header.size(); ++k) {
      if (header[k] == name) return k;
    }
    return header.size();
  };
  const std::size_t f = column("frequency_hz"), r = column("resistance_ohm"),
                    x = column("reactance_ohm"), m = column("magnitude_ohm"),
                    ph = column("phase_deg"), s = column("sigma_ohm"),
                    ps = column("phase_sigma_deg"), u = column("usable");
  std::vector<SweepPoint> points;
  for (std::size_t k = 1; k < records.size(); ++k) {
    const Record& rec = records[k];
    if (rec.fields.size() != header.size()) {
      throw meters::AppError("line " + std::to_string(rec.line) + ": " +
                             std::to_string(rec.fields.size()) + " fields where the header has " +
                             std::to_string(header.size()));
    }
    SweepPoint p;
    p.frequency = Number(rec.fields[f], "frequency_hz", rec.line);
    p.measured = !rec.fields[r].empty();
    p.usable = rec.fields[u] == "1";
    p.issue = p.usable ? SweepIssue::kNone : SweepIssue::kNoTone;
    if (p.measured) {
      p.resistance = Number(rec.fields[r], "resistance_ohm", rec.line);
      p.reactance = Number(rec.fields[x], "reactance_ohm", rec.line);
      p.magnitude = Number(rec.fields[m], "magnitude_ohm", rec.line);
      p.phase = Number(rec.fields[ph], "phase_deg", rec.line);
      p.sigma = Number(rec.fields[s], "sigma_ohm", rec.line);
      p.phase_sigma = Number(rec.fields[ps], "phase_sigma_deg", rec.line);
      if (has_scale) {
        // sigma_ohm is the point's sigma and the scale's part together (MagnitudeSigma).
        p.scale = Number(rec.fields[header.size() - 1], "scale", rec.line);
        const double common = p.scale * p.magnitude;
        p.sigma = std::sqrt(std::max(p.sigma * p.sigma - common * common, 0.0));
      }
    } else {
      p.usable = false;
    }
    if (!(p.frequency > 0)) {
      throw meters::AppError("line " + std::to_string(rec.line) + ": frequency_hz '" +
                             rec.fields[f] + "' is not above 0");
    }
    for (const SweepPoint& q : points) {
      if (q.frequency == p.frequency) {
        throw meters::AppError("line " + std::to_string(rec.line) + ": a second point at " +
                               rec.fields[f] + " Hz");
      }
    }
    points.push_back(p);
  }
  if (points.empty()) throw meters::AppError("the log holds no points");
  // The log lists a point when it became final: those measured again come last.
  std::sort(points.begin(), points.end(),
            [](const SweepPoint& a, const SweepPoint& b) { return a.frequency < b.frequency; });
  return points;
}

std::vector<SweepPoint> ReadSweepCsv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw meters::AppError(std::string("cannot read it: ") + std::strerror(errno), path);
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return ParseSweepCsv(text.str());
  } catch (const meters::AppError& e) {
    throw meters::AppError(e.what(), path);
  }
}

std::vector<std::string> SpeakerCsvHeader() {
  return {"name", "value", "sigma", "unit"};
}

std::vector<std::vector<std::string>> SpeakerCsvRows(const SpeakerModel& model,
                                                     const SpeakerVas* vas) {
  std::vector<std::vector<std::string>> rows;
  const auto add = [&rows](const char* name, const Estimate& e, const char* unit) {
    if (!std::isfinite(e.value)) return;  // f1 or f2 beyond the model's reach
    rows.push_back({name, meters::PlainDecimal(e.value), meters::PlainDecimal(e.sigma), unit});
  };
  if (!model.located) return rows;
  add("Re", model.re, "ohm");
  add("Le", model.le, "H");
  if (model.lossy) {
    add("L2", model.l2, "H");
    add("R2", model.r2, "ohm");
  }
  add("Res", model.res, "ohm");
  add("Lces", model.lces, "H");
  add("Cmes", model.cmes, "F");
  add("fs", model.fs, "Hz");
  add("Qms", model.qms, "");
  add("Qes", model.qes, "");
  add("Qts", model.qts, "");
  add("r0", model.r0, "");
  add("Zmax", model.zmax, "ohm");
  add("f1", model.f1, "Hz");
  add("f2", model.f2, "Hz");
  if (vas != nullptr && vas->located) {
    add("Vas", vas->vas, "m3");
    add("Mms", vas->mms, "kg");
    add("Cms", vas->cms, "m/N");
    add("Rms", vas->rms, "kg/s");
    add("Bl", vas->bl, "T m");
    add("eta0", vas->eta0, "");
    add("sensitivity", vas->sensitivity, "dB");
  }
  return rows;
}

std::string SpeakerCsvPath(const std::string& points_path) {
  const std::filesystem::path path(points_path);
  std::filesystem::path summary = path;
  summary.replace_filename(path.stem().string() + "-speaker" +
                           (path.has_extension() ? path.extension().string() : ".csv"));
  return summary.string();
}

void WriteSpeakerCsv(const std::string& path, const SpeakerModel& model, const SpeakerVas* vas) {
  if (!model.located) return;
  meters::CsvLog summary(path, SpeakerCsvHeader());
  for (const std::vector<std::string>& row : SpeakerCsvRows(model, vas)) summary.Write(row);
  if (summary.failed()) {
    throw meters::AppError::WithWindowText(
        "cannot write the loudspeaker's parameters to '" + meters::EscapeForTerminal(path) + "'",
        "Не удалось записать параметры громкоговорителя в файл " +
            std::filesystem::path(path).filename().string());
  }
}

}  // namespace ommix
