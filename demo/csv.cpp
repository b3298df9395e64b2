/*
 * Reads and writes the gyro and frame-time tables as comma-separated text, and parses the axis
 * mapping applied to gyro samples. Both readers go through readCsv, which skips blanks, comments
 * and a header, checks through numbers() that every field is numeric, and hands each row to a
 * callback for the column rules. Any violation is thrown as an Error, for a bad row with path and
 * line number. The writers begin with a '#' line, which the readers skip.
 */
#include "csv.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "yuv.h"

namespace demo {

void AxisMap::apply(double* w) const {
  // The copy is needed because w is overwritten in place. With -y,x,z the vector (1, 2, 3) becomes
  // (-2, 1, 3).
  const double v[3] = {w[0], w[1], w[2]};
  for (int i = 0; i < 3; ++i) w[i] = sign[i] * v[index[i]];
}

AxisMap parseAxisMap(const std::string& text) {
  AxisMap m;
  std::stringstream ss(text);
  std::string item;
  int n = 0;
  bool seen[3] = {false, false, false};
  const Error bad("bad --gyro-axes '" + text + "' (expected a signed permutation such as -y,x,z)");
  while (std::getline(ss, item, ',')) {
    if (n >= 3) throw bad;
    double sign = 1;
    size_t i = 0;
    if (!item.empty() && (item[0] == '-' || item[0] == '+')) {
      sign = item[0] == '-' ? -1 : 1;
      i = 1;
    }
    // The tests run left to right and rely on it: the length check keeps item[i] in range for an
    // empty item or a lone sign, and the letter check keeps the index into seen within 0 to 2. A
    // repeated axis fails, so the result is always a permutation.
    if (item.size() != i + 1 || item[i] < 'x' || item[i] > 'z' || seen[item[i] - 'x']) throw bad;
    seen[item[i] - 'x'] = true;
    m.index[n] = item[i] - 'x';
    m.sign[n] = sign;
    ++n;
  }
  // Catches short lists such as "x,y"; more than three items already failed inside the loop.
  if (n != 3) throw bad;
  return m;
}

namespace {

// Splits a data line into numbers; false when a field is not a number.
bool numbers(const std::string& line, std::vector<std::string>* fields) {
  fields->clear();
  std::stringstream ss(line);
  std::string f;
  while (std::getline(ss, f, ',')) {
    const size_t a = f.find_first_not_of(" \t\r"), b = f.find_last_not_of(" \t\r");
    fields->push_back(a == std::string::npos ? std::string() : f.substr(a, b - a + 1));
  }
  // getline yields no empty field after a final comma, so it is added here. "1,2," then fails as
  // having an empty field instead of passing as two columns.
  if (!line.empty() && line.back() == ',') fields->push_back("");
  for (const std::string& x : *fields) {
    if (x.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(x.c_str(), &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  }
  return true;
}

// Accepts a field only if strtoll consumes all of it, so "1e9" passes numbers() but fails here.
// Parsing as an integer keeps nanosecond stamps exact where a double would round above 2^53. An
// empty string would pass as 0; numbers() has already excluded it.
int64_t integer(const std::string& s, bool* ok) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  *ok = *end == '\0' && errno != ERANGE;
  return v;
}

// Calls row(fields, where) for every data line of the file.
template <typename Row>
void readCsv(const std::string& path, const char* columns, Row row) {
  std::ifstream in(path);
  if (!in) throw Error("cannot open '" + path + "': " + std::strerror(errno));
  std::string line;
  std::vector<std::string> fields;
  int number = 0;
  // Set by the first valid row. Until then a non-numeric line that starts with a letter counts as
  // a header; afterwards the same line is an error.
  bool data = false;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const std::string where = path + ":" + std::to_string(number);
    if (!numbers(line, &fields)) {
      // A header of column names may stand before the first sample.
      if (!data && std::isalpha(static_cast<unsigned char>(line[first]))) continue;
      throw Error(where + ": expected " + columns);
    }
    data = true;
    row(fields, where);
  }
  // The loop ends on a read error as well as at the end of the file, and bad() tells the two
  // apart.
  if (in.bad()) throw Error("cannot read '" + path + "'");
  if (!data) throw Error("'" + path + "' holds no samples (expected " + columns + ")");
}

}  // namespace

std::vector<GyroSample> readGyroCsv(const std::string& path) {
  static const char kColumns[] = "timestamp_ns,wx,wy,wz";
  std::vector<GyroSample> out;
  readCsv(path, kColumns, [&](const std::vector<std::string>& f, const std::string& where) {
    bool ok = f.size() == 4;
    GyroSample s{};
    if (ok) s.t = integer(f[0], &ok);
    if (!ok) throw Error(where + ": expected " + kColumns);
    // No check is needed here, as numbers() has already parsed these fields as finite values.
    for (int i = 0; i < 3; ++i) s.w[i] = std::strtod(f[1 + i].c_str(), nullptr);
    // Equal timestamps are accepted; only a step back is refused.
    if (!out.empty() && s.t < out.back().t) throw Error(where + ": timestamp goes backwards");
    out.push_back(s);
  });
  if (out.size() < 2) throw Error("'" + path + "' holds fewer than two gyro samples");
  return out;
}

// Rows may come in any order, since the frame number is the index into the result. Duplicates fail
// at once, while gaps and order in time can be checked only after the last row.
std::vector<FrameTime> readFrameCsv(const std::string& path) {
  static const char kColumns[] = "frame,start_ns,end_ns[,exposure_ns]";
  std::vector<FrameTime> out;
  std::vector<bool> seen;
  readCsv(path, kColumns, [&](const std::vector<std::string>& f, const std::string& where) {
    bool ok = f.size() == 3 || f.size() == 4;
    // The -1 remains when the row has no fourth column and means that the exposure is unknown. A
    // negative value written in the file is refused below.
    int64_t v[4] = {0, 0, 0, -1};
    for (size_t i = 0; ok && i < f.size(); ++i) v[i] = integer(f[i], &ok);
    if (!ok) throw Error(where + ": expected " + kColumns);
    // The upper bound also limits the resize below, so one mistyped number cannot demand a huge
    // allocation.
    if (v[0] < 0 || v[0] > 10000000) throw Error(where + ": bad frame number");
    if (v[2] < v[1]) throw Error(where + ": the scan ends before it starts");
    if (f.size() == 4 && v[3] < 0) throw Error(where + ": negative exposure");
    const size_t k = size_t(v[0]);
    if (k >= out.size()) {
      // Placeholder for frames not listed yet. The check of seen after reading throws if one is
      // left, so it never reaches the caller.
      out.resize(k + 1, FrameTime{0, 0, -2});
      seen.resize(k + 1, false);
    }
    if (seen[k]) throw Error(where + ": frame " + std::to_string(k) + " is listed twice");
    seen[k] = true;
    out[k] = FrameTime{v[1], v[2], v[3]};
  });
  for (size_t k = 0; k < out.size(); ++k) {
    if (!seen[k]) throw Error("'" + path + "' has no timestamps for frame " + std::to_string(k));
    // Starts must strictly increase, so the frame periods derived from them are positive.
    if (k > 0 && out[k].start <= out[k - 1].start)
      throw Error("'" + path + "': frame " + std::to_string(k) + " does not start after frame " +
                  std::to_string(k - 1));
  }
  return out;
}

void writeGyroCsv(const std::string& path, const std::vector<GyroSample>& samples) {
  std::ofstream out(path);
  if (!out) throw Error("cannot create '" + path + "'");
  out << "# gyro: timestamp_ns,wx,wy,wz (rad/s; camera axes x right, y down, z forward)\n";
  char line[128];
  for (const GyroSample& s : samples) {
    std::snprintf(line, sizeof line, "%lld,%.9f,%.9f,%.9f\n", (long long)s.t, s.w[0], s.w[1], s.w[2]);
    out << line;
  }
  if (!out) throw Error("cannot write '" + path + "'");
}

void writeFrameCsv(const std::string& path, const std::vector<FrameTime>& frames) {
  std::ofstream out(path);
  if (!out) throw Error("cannot create '" + path + "'");
  out << "# frames: frame,start_ns,end_ns,exposure_ns (start and end of the scan)\n";
  // An unknown exposure is written as 0, because readFrameCsv refuses negative values in that
  // column.
  for (size_t k = 0; k < frames.size(); ++k)
    out << k << ',' << frames[k].start << ',' << frames[k].end << ','
        << (frames[k].exposure < 0 ? 0 : frames[k].exposure) << '\n';
  if (!out) throw Error("cannot write '" + path + "'");
}

}  // namespace demo
