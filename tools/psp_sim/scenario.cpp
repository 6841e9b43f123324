/*
 * Turns the text of a scenario into a Scenario, one line at a time. ParseScenario cuts a line into
 * tokens with Tokenize and looks at its first two: an event name followed by a trigger word goes
 * to ParseEvent and is appended to the events, and other lines are matched against the settings.
 * The helpers return false and, where the caller can't word the message itself, put the reason in
 * why; ParseScenario adds the line number and goes on with the next line. Settings not named in
 * the text keep the defaults declared in Scenario.
 */
#include "psp_sim/scenario.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace pspsim {
namespace {

// quoted records how the word was written, because the text alone can't tell: a text event insists
// on a quoted token, and a line may not start with one. Elsewhere the flag is ignored, so fps "30"
// reads like fps 30.
struct Token {
  std::string text;
  bool quoted = false;
};

// Returns -1 for anything else, so callers use it both to test a character and to convert it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a line into words and quoted texts; stops at an unquoted '#'.
bool Tokenize(const std::string& line, std::vector<Token>* out, std::string* why) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      i++;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      // The closing quote ends the token even without a space after it. Inside the quotes '#' and
      // blanks are plain characters, and "" gives an empty token.
      Token t;
      t.quoted = true;
      i++;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < line.size()) {
          const char e = line[i++];
          if (e == 'n') {
            d = '\n';
          } else if (e == 'x' && i + 1 < line.size() && HexDigit(line[i]) >= 0 &&
                     HexDigit(line[i + 1]) >= 0) {
            d = char(HexDigit(line[i]) * 16 + HexDigit(line[i + 1]));
            i += 2;
          } else {
            d = e;
          }
        }
        t.text.push_back(d);
      }
      if (!closed) {
        *why = "unterminated text";
        return false;
      }
      out->push_back(t);
    } else {
      Token t;
      // A bare word runs to the next blank, so a '#' or '"' in the middle of it belongs to the
      // word: a#b is one token, while a #b is a followed by a comment.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        t.text.push_back(line[i++]);
      }
      out->push_back(t);
    }
  }
  return true;
}

// Reads a whole token as decimal or 0x hex with an optional sign: -0x10 gives -16, and 010 is
// decimal 10. *v is written only on success.
bool ParseInt(const std::string& s, int64_t* v) {
  if (s.empty() || s.size() > 24) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  int base = 10;
  if (s.size() > i + 1 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Catches a lone sign or a bare 0x, which would otherwise pass as 0.
  if (i >= s.size()) return false;
  uint64_t acc = 0;
  for (; i < s.size(); i++) {
    const int d = base == 16 ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return false;
    acc = acc * uint64_t(base) + uint64_t(d);
    // The 40-bit limit is tested after each digit, so acc is below 2^40 before the next step, and
    // times 16 plus 15 can't overflow 64 bits. It leaves room above 32 bits for callers to make
    // their own range checks.
    if (acc > 0xFFFFFFFFFFull) return false;
  }
  *v = neg ? -int64_t(acc) : int64_t(acc);
  return true;
}

// Tries ParseInt first, so that hex and whole numbers read the same here as in integer fields;
// fractions such as 16.7 fall through to strtod.
bool ParseNumber(const std::string& s, double* v) {
  int64_t i;
  if (ParseInt(s, &i)) {
    *v = double(i);
    return true;
  }
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // strtod must have used up the whole token, which turns away 5ms. An empty string also leaves
  // end at the terminating zero, hence its own test; isfinite drops inf and nan, which strtod
  // accepts.
  if (s.empty() || *end != '\0' || !std::isfinite(d)) return false;
  *v = d;
  return true;
}

bool ParseOnOff(const std::string& s, bool* v) {
  if (s == "on" || s == "1" || s == "yes") {
    *v = true;
    return true;
  }
  if (s == "off" || s == "0" || s == "no") {
    *v = false;
    return true;
  }
  return false;
}

// One table serves both to recognise an event name and to map it to its kind. format, flags, mode
// and hello are also names of settings, so a name found here doesn't by itself make a line an
// event.
const std::map<std::string, EventKind>& EventNames() {
  static const std::map<std::string, EventKind> names = {
      {"unplug", EventKind::Unplug},         {"read_error", EventKind::ReadError},
      {"idle", EventKind::Idle},             {"short", EventKind::Short},
      {"oversize", EventKind::Oversize},     {"big_p", EventKind::BigP},
      {"p_over_sent", EventKind::POverSent}, {"bad_hello", EventKind::BadHello},
      {"short_hello", EventKind::ShortHello}, {"hello", EventKind::Hello},
      {"short_async", EventKind::ShortAsync}, {"async_word3", EventKind::AsyncWord3},
      {"short_bulk", EventKind::ShortBulk},  {"empty_bulk", EventKind::EmptyBulk},
      {"raw", EventKind::Raw},               {"text", EventKind::Text},
      {"format", EventKind::SetFormat},      {"flags", EventKind::SetFlags},
      {"mode", EventKind::SetMode},          {"cut", EventKind::Cut},
      {"stall", EventKind::Stall},           {"stop_commands", EventKind::StopCommands},
      {"take_commands", EventKind::TakeCommands}};
  return names;
}

// Reads "at_ms T", "at_frame K" or "at_pad K" at tokens[*i].
bool ParseTrigger(const std::vector<Token>& t, size_t* i, Event* e, std::string* why) {
  // Both the trigger word and its value must be present, since t[*i + 1] is read below. On success
  // *i moves past the two, to the event's own arguments.
  if (*i + 1 >= t.size()) {
    *why = "missing trigger (at_ms T, at_frame K or at_pad K)";
    return false;
  }
  const std::string& key = t[*i].text;
  if (key == "at_ms") {
    double v;
    if (!ParseNumber(t[*i + 1].text, &v) || v < 0) {
      *why = "bad at_ms value";
      return false;
    }
    e->atMs = v;
  } else if (key == "at_frame") {
    int64_t v;
    if (!ParseInt(t[*i + 1].text, &v) || v < 0) {
      *why = "bad at_frame value";
      return false;
    }
    e->atFrame = true;
    e->atFrameCount = v;
  } else if (key == "at_pad") {
    int64_t v;
    if (!ParseInt(t[*i + 1].text, &v) || v < 0) {
      *why = "bad at_pad value";
      return false;
    }
    e->atPad = true;
    e->atPadCount = v;
  } else {
    *why = "expected at_ms, at_frame or at_pad";
    return false;
  }
  *i += 2;
  return true;
}

// Works in three steps: trigger, then the positional arguments of the kinds that have them, then
// name and value pairs. Defaults and ranges come last, when it is known what the line gave. On
// failure e may be half filled, and the caller must drop it.
bool ParseEvent(EventKind kind, const std::vector<Token>& t, Event* e, std::string* why) {
  e->kind = kind;
  size_t i = 1;
  if (!ParseTrigger(t, &i, e, why)) return false;
  if (kind == EventKind::Text) {
    if (i >= t.size() || !t[i].quoted) {
      *why = "text needs a quoted text";
      return false;
    }
    e->bytes.assign(t[i].text.begin(), t[i].text.end());
    i++;
    if (i < t.size() && t[i].text == "noterm") {
      e->noTerm = true;
      i++;
    }
  } else if (kind == EventKind::Raw) {
    // Takes all remaining tokens as bytes, so a raw event has no named arguments: raw at_ms 500 08
    // 12 stores 0x08 and 0x12.
    for (; i < t.size(); i++) {
      const std::string& s = t[i].text;
      if (s.size() != 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) {
        *why = "raw takes two-digit hex bytes";
        return false;
      }
      e->bytes.push_back(uint8_t(HexDigit(s[0]) * 16 + HexDigit(s[1])));
    }
    if (e->bytes.empty()) {
      *why = "raw needs at least one byte";
      return false;
    }
  } else if (kind == EventKind::SetFormat || kind == EventKind::SetFlags ||
             kind == EventKind::SetMode) {
    if (i >= t.size() || !ParseInt(t[i].text, &e->value) || e->value < 0 ||
        e->value > 0xFFFFFFFFll || (kind == EventKind::SetFormat && e->value > 15)) {
      *why = "bad value";
      return false;
    }
    e->hasValue = true;
    i++;
  }
  // Named arguments.
  while (i < t.size()) {
    const std::string& key = t[i].text;
    if (i + 1 >= t.size()) {
      *why = "argument " + key + " needs a value";
      return false;
    }
    if (key == "for_ms") {
      double v;
      if (!ParseNumber(t[i + 1].text, &v) || v < 0) {
        *why = "bad for_ms value";
        return false;
      }
      // Negative durations are refused above, so a forMs below 0 can only be the default and means
      // that none was given. The idle check below relies on this.
      e->forMs = v;
    } else if (key == "code" || key == "bytes" || key == "n" || key == "p" || key == "word1" ||
               key == "value") {
      // The six names are synonyms that all land in e->value; if several are given, the last one
      // wins.
      if (!ParseInt(t[i + 1].text, &e->value)) {
        *why = "bad " + key + " value";
        return false;
      }
      e->hasValue = true;
    } else {
      *why = "unknown argument " + key;
      return false;
    }
    i += 2;
  }
  // A default filled in here leaves hasValue false, so a value the line gave can still be told
  // from a default. The range checks run on both.
  switch (kind) {
    case EventKind::Idle:
      if (e->forMs < 0) {
        *why = "idle needs for_ms";
        return false;
      }
      break;
    case EventKind::ReadError:
      if (!e->hasValue) e->value = -5;
      if (e->value >= 0 || e->value == -116) {
        *why = "read_error code must be negative and not -116";
        return false;
      }
      break;
    case EventKind::Short:
      if (!e->hasValue) e->value = 2;
      // At most 3 bytes, so the read can't hold even one 32-bit word.
      if (e->value < 0 || e->value > 3) {
        *why = "short bytes must be 0-3";
        return false;
      }
      break;
    case EventKind::Oversize:
      if (!e->hasValue) e->value = 2 * 1024 * 1024;
      if (e->value < 16 || e->value > 64 * 1024 * 1024) {
        *why = "oversize n must be 16 to 64 MiB";
        return false;
      }
      break;
    case EventKind::BigP:
      if (!e->hasValue) e->value = 0x7FFFFFF0;
      if (e->value < 0 || e->value > 0xFFFFFFFFll) {
        *why = "bad p";
        return false;
      }
      break;
    case EventKind::BadHello:
      if (!e->hasValue) e->value = 0x12345678;
      break;
    case EventKind::Cut:
    case EventKind::Stall:
      if (!e->hasValue) e->value = 1016;
      if (e->value < 0 || e->value > 16 * 1024 * 1024) {
        *why = "cut bytes must be 0 to 16 MiB";
        return false;
      }
      break;
    case EventKind::AsyncWord3:
      if (!e->hasValue) e->value = 2;
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

// Later lines override earlier ones for single settings, while skip numbers and events add up in
// the order written.
Scenario ParseScenario(const std::string& text, std::vector<std::string>* errors) {
  Scenario s;
  size_t start = 0;
  int lineNo = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are passed over, so the number in an error matches
    // the text, starting from 1.
    lineNo++;
    std::vector<Token> t;
    std::string why;
    bool ok = Tokenize(line, &t, &why);
    if (ok && t.empty()) {
      if (end == text.size()) break;
      continue;
    }
    if (ok) {
      const std::string& key = t[0].text;
      const std::string arg = t.size() > 1 ? t[1].text : std::string();
      int64_t v = 0;
      double d = 0;
      bool b = false;
      // Checks that the line has exactly one argument in range and leaves it in v. The callers
      // assign the result to ok inside the if, so a bad value leaves the setting as it was.
      auto oneInt = [&](int64_t lo, int64_t hi) {
        if (t.size() != 2 || !ParseInt(arg, &v) || v < lo || v > hi) {
          why = key + " takes one number from " + std::to_string(lo) + " to " + std::to_string(hi);
          return false;
        }
        return true;
      };
      auto oneBool = [&]() {
        if (t.size() != 2 || !ParseOnOff(arg, &b)) {
          why = key + " takes on or off";
          return false;
        }
        return true;
      };
      // Tested before the settings because some names are both: format 3 sets the starting format,
      // whereas format at_frame 100 3 becomes an event with trigger count 100 and value 3.
      const bool triggered =
          t.size() > 1 && (arg == "at_ms" || arg == "at_frame" || arg == "at_pad");
      if (t[0].quoted) {
        ok = false;
        why = "a line starts with a directive";
      } else if (triggered && EventNames().count(key)) {
        Event e;
        ok = ParseEvent(EventNames().at(key), t, &e, &why);
        if (ok) s.events.push_back(e);
      } else if (key == "fps") {
        ok = t.size() == 2 && ParseNumber(arg, &d) && d >= 0 && d <= 1000;
        if (ok) s.fps = d;
        else why = "fps takes one number from 0 to 1000";
      } else if (key == "format") {
        if ((ok = oneInt(0, 15))) s.format = uint32_t(v);
      } else if (key == "display_format") {
        if ((ok = oneInt(0, 15))) s.displayFormat = int32_t(v);
      } else if (key == "flags") {
        if ((ok = oneInt(0, 0xFFFFFFFFll))) s.flags = uint32_t(v);
      } else if (key == "mode") {
        if ((ok = oneInt(0, 0xFFFFFFFFll))) {
          s.hasMode = true;
          s.mode = uint32_t(v);
        }
      } else if (key == "start_frame") {
        if ((ok = oneInt(0, 0xFFFFFFFFll))) s.startFrame = uint32_t(v);
      } else if (key == "step") {
        if ((ok = oneInt(0, 0xFFFFFFFFll))) s.step = uint32_t(v);
      } else if (key == "skip") {
        ok = t.size() >= 2;
        for (size_t i = 1; ok && i < t.size(); i++) {
          ok = ParseInt(t[i].text, &v) && v >= 0 && v <= 0xFFFFFFFFll;
          if (ok) s.skip.push_back(uint32_t(v));
        }
        if (!ok) why = "skip takes frame numbers";
      } else if (key == "gap") {
        int64_t k = 0, m = 0;
        // M is at least 1, so gapEvery stays 0 only while no gap line has been accepted.
        ok = t.size() == 3 && ParseInt(t[1].text, &k) && ParseInt(t[2].text, &m) && m >= 1 &&
             m <= 1000000 && k >= 0 && k < m;
        if (ok) {
          s.gapSkip = uint32_t(k);
          s.gapEvery = uint32_t(m);
        } else {
          why = "gap takes K M with 0 <= K < M";
        }
      } else if (key == "frames") {
        // The upper bound is one above the largest number ParseInt returns, so in effect ParseInt
        // sets the limit.
        if ((ok = oneInt(0, int64_t(1) << 40))) s.frameLimit = v;
      } else if (key == "transfer") {
        if ((ok = oneBool())) s.transferInitial = b;
      } else if (key == "hello" && t.size() == 2 && (arg == "on" || arg == "off")) {
        // Only the exact words on and off are taken here; hello with anything else, and no
        // trigger, ends at the message that an event needs one.
        s.hello = arg == "on";
      } else if (key == "hello_delay_ms") {
        ok = t.size() == 2 && ParseNumber(arg, &d) && d >= 0 && d <= 3600000;
        if (ok) s.helloDelayMs = d;
        else why = "hello_delay_ms takes one number of milliseconds";
      } else if (key == "probe_fail" || key == "open_fail" || key == "config_fail" ||
                 key == "claim_fail" || key == "open_denied") {
        if ((ok = oneInt(0, 1000000))) {
          // The five directives share one range check and differ only in the counter they set. The
          // last choice needs no test, as only claim_fail is left.
          int* counter = key == "probe_fail"  ? &s.probeFail
                         : key == "open_fail" ? &s.openFail
                         : key == "config_fail" ? &s.configFail
                         : key == "open_denied" ? &s.openDenied
                                                : &s.claimFail;
          *counter = int(v);
        }
      } else if (key == "log") {
        // The path is the rest of the line, as written (Windows paths have backslashes).
        size_t p = line.find("log") + 3;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) p++;
        // The tokens can't be used for the path, because Tokenize would turn the \n in "C:\new"
        // into a line break. The first token is the bare word log, so the first match in the line
        // is the directive itself.
        std::string path = line.substr(p);
        while (!path.empty() && (path.back() == '\r' || path.back() == ' ' || path.back() == '\t'))
          path.pop_back();
        if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
          path = path.substr(1, path.size() - 2);
        ok = !path.empty();
        if (ok) {
          s.logSet = true;
          // off is stored as an empty path with logSet true, which differs from having no log line
          // at all, where logSet stays false.
          s.logPath = path == "off" ? std::string() : path;
        } else {
          why = "log takes a path or off";
        }
      } else if (key == "log_frames") {
        if ((ok = oneBool())) s.logFrames = b;
      } else if (key == "log_frame_read") {
        if ((ok = oneBool())) s.logFrameRead = b;
      } else if (key == "count_refreshes") {
        if ((ok = oneBool())) s.countRefreshes = b;
      } else if (key == "pace_by_pads") {
        int64_t n = 0;
        ok = (t.size() == 2 || (t.size() == 4 && t[2].text == "max_ms")) &&
             ParseInt(t[1].text, &n) && n >= 1 && n <= 1000;
        if (ok && t.size() == 4) ok = ParseNumber(t[3].text, &d) && d >= 0 && d <= 3600000;
        if (ok) {
          s.paceByPads = int(n);
          // Without max_ms the limit keeps its present value, 250 unless an earlier line changed
          // it.
          if (t.size() == 4) s.paceMaxMs = d;
        } else {
          why = "pace_by_pads takes N (1-1000) and optionally max_ms M";
        }
      } else if (key == "log_pad") {
        ok = t.size() == 2 && (arg == "all" || arg == "changes" || arg == "off");
        if (ok) s.logPad = arg == "all" ? LogPad::All : arg == "changes" ? LogPad::Changes : LogPad::Off;
        else why = "log_pad takes all, changes or off";
      } else if (EventNames().count(key)) {
        ok = false;
        why = key + " needs a trigger (at_ms T, at_frame K or at_pad K)";
      } else {
        ok = false;
        why = "unknown directive " + key;
      }
    }
    // A failed line gives one message and parsing goes on. errors may be null, in which case bad
    // lines are dropped silently.
    if (!ok && errors) errors->push_back("line " + std::to_string(lineNo) + ": " + why);
    if (end == text.size()) break;
  }
  return s;
}

}  // namespace pspsim
