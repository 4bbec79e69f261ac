#include "console/terminal/terminal_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/line_spans.h"

namespace kc {

namespace {

// A pen, the style SGR leaves, packed: the foreground in bits 0-25 (its kind in 24-25, the index
// or RGB below), the background in 26-51, the flags in 52-57. All zero is the default. `mask`
// holds the bits that are known: all of them once the state is known, fewer while a chunk read
// on its own core does not yet know the style the chunk before it left (the pen is then what
// the sequences so far changed of it).
constexpr std::uint64_t kColourBits = (std::uint64_t{1} << 26) - 1;
constexpr std::uint64_t kForeground = kColourBits;
constexpr std::uint64_t kBackground = kColourBits << 26;
constexpr int kFlagShift = 52;
constexpr std::uint64_t kAllBits = (std::uint64_t{1} << 58) - 1;

struct Pen {
  std::uint64_t value = 0;
  std::uint64_t mask = kAllBits;

  bool Known() const { return mask == kAllBits; }
  void Set(std::uint64_t field, std::uint64_t bits) {
    value = (value & ~field) | (bits & field);
    mask |= field;
  }
  // This pen drawn over what was there before it.
  std::uint64_t Over(std::uint64_t before) const { return (before & ~mask) | value; }
  friend bool operator==(const Pen&, const Pen&) = default;
};

constexpr std::uint64_t FlagBits(std::uint8_t flags) {
  return static_cast<std::uint64_t>(flags) << kFlagShift;
}

constexpr std::uint64_t Colour(TerminalColour::Kind kind, std::uint32_t data) {
  return (static_cast<std::uint64_t>(kind) << 24) | data;
}

TerminalColour Unpack(std::uint64_t bits) {
  TerminalColour colour;
  colour.kind = static_cast<TerminalColour::Kind>((bits >> 24) & 3);
  colour.index = static_cast<std::uint8_t>(bits);
  if (colour.kind == TerminalColour::Kind::Rgb) {
    colour.red = static_cast<std::uint8_t>(bits >> 16);
    colour.green = static_cast<std::uint8_t>(bits >> 8);
    colour.blue = static_cast<std::uint8_t>(bits);
    colour.index = 0;
  }
  return colour;
}

TerminalStyle StyleOf(std::uint64_t value) {
  TerminalStyle style;
  style.foreground = Unpack(value & kColourBits);
  style.background = Unpack((value >> 26) & kColourBits);
  style.flags = static_cast<std::uint8_t>(value >> kFlagShift);
  return style;
}

// Style ids as a chunk hands them out: an index into its known styles, or, with kRelative, into
// its pens that depend on what came before the chunk.
constexpr std::uint32_t kRelative = std::uint32_t{1} << 23;
constexpr std::uint32_t kUnchanged = kRelative;  // the pen that changes nothing of what was

struct PenHash {
  std::size_t operator()(const Pen& pen) const {
    return std::hash<std::uint64_t>()(pen.value * 0x9E3779B97F4A7C15 ^ pen.mask);
  }
};

// The distinct styles of a chunk, with a small cache in front: output that sets a style every
// few bytes sets a few styles over and over.
class StyleTable {
 public:
  StyleTable() {
    known_.push_back(0);
    knownIndex_.emplace(0, 0);
    relative_.push_back(Pen{0, 0});
    relativeIndex_.emplace(Pen{0, 0}, 0);
  }

  std::uint32_t Id(const Pen& pen) {
    Slot& slot = cache_[PenHash()(pen) % cache_.size()];
    if (slot.filled && slot.pen == pen) return slot.id;
    const std::uint32_t id = pen.Known() ? Known(pen.value) : (Relative(pen) | kRelative);
    slot = {pen, id, true};
    return id;
  }
  // A known style's id; past the most ids there are, the default's.
  std::uint32_t Known(std::uint64_t value) { return Intern(known_, knownIndex_, value); }
  const std::vector<std::uint64_t>& KnownValues() const { return known_; }
  const std::vector<Pen>& RelativePens() const { return relative_; }

 private:
  std::uint32_t Relative(const Pen& pen) { return Intern(relative_, relativeIndex_, pen); }

  // The id of `key` among `keys`, added if new; past the most ids there are, the first's.
  template <class Key, class Index>
  static std::uint32_t Intern(std::vector<Key>& keys, Index& index, const Key& key) {
    auto [it, added] = index.try_emplace(key, static_cast<std::uint32_t>(keys.size()));
    if (added) {
      if (keys.size() >= kRelative - 1) {
        index.erase(it);
        return 0;
      }
      keys.push_back(key);
    }
    return it->second;
  }

  struct Slot {
    Pen pen;
    std::uint32_t id = 0;
    bool filled = false;
  };
  std::vector<std::uint64_t> known_;
  std::unordered_map<std::uint64_t, std::uint32_t> knownIndex_;
  std::vector<Pen> relative_;
  std::unordered_map<Pen, std::uint32_t, PenHash> relativeIndex_;
  std::array<Slot, 64> cache_{};
};

struct LocalLine {
  std::uint64_t line;
  std::uint64_t firstRun;
};

// What one chunk of the bytes, from a line's start to just after an LF (or the end), reads as.
struct Chunk {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t written = 0;  // where its text ends in the buffer
  LineIndex spans;
  std::vector<LocalLine> lines;  // the lines that have runs, by their index in the chunk
  std::vector<StyleRun> runs;
  StyleTable table;
  Pen startPen;
  Pen endPen;
  // Lines before this one started while the pen was not yet known, and may hold relative ids.
  std::size_t knownFromLine = 0;
  bool printable = true;
};

// Bytes the plain reading stops at.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> stops{};
  for (unsigned char c : {'\n', '\r', '\b', '\0', '\x1b'}) stops[c] = true;
  return stops;
}();

// The length of the character at `p`: a well-formed UTF-8 sequence, or else one byte.
std::size_t CharLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  if (lead < 0xC2 || lead > 0xF4) return 1;
  const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (static_cast<std::size_t>(end - p) < length) return 1;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (p[1] < low || p[1] > high) return 1;
  for (std::size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 1;
  }
  return length;
}

// A CSI's parameters: numbers, each either a parameter of its own or, after ':', a part of the
// one before. Terminals keep a few dozen and drop the rest; so do we.
struct Params {
  static constexpr std::size_t kMost = 64;
  std::array<std::uint32_t, kMost> value{};
  std::array<bool, kMost> part{};
  std::size_t count = 0;

  void Add(std::uint32_t number, bool isPart) {
    if (count == kMost) return;
    value[count] = number;
    part[count] = isPart;
    ++count;
  }
};

// The SGR codes that set or clear flags.
struct FlagCode {
  std::uint32_t code;
  std::uint8_t flags;
  bool on;
};
constexpr FlagCode kFlagCodes[] = {
    {1, TerminalStyle::kBold, true},
    {2, TerminalStyle::kFaint, true},
    {3, TerminalStyle::kItalic, true},
    {7, TerminalStyle::kInverse, true},
    {9, TerminalStyle::kStrike, true},
    {21, TerminalStyle::kUnderline, true},
    {22, TerminalStyle::kBold | TerminalStyle::kFaint, false},
    {23, TerminalStyle::kItalic, false},
    {24, TerminalStyle::kUnderline, false},
    {27, TerminalStyle::kInverse, false},
    {29, TerminalStyle::kStrike, false},
};

const FlagCode* FlagCodeOf(std::uint32_t code) {
  for (const FlagCode& c : kFlagCodes) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

// Reads one chunk in place. The text is written over the bytes read, never ahead of them; a
// line that only ever grows at its end is written as it is read, one whose cursor goes back (CR,
// BS, erasing) is kept as cells until its end and then written.
class Reader {
 public:
  Reader(char* buffer, Chunk& out)
      : buf_(reinterpret_cast<unsigned char*>(buffer)), out_(out), pen_(out.startPen) {}

  void Read() {
    std::size_t r = out_.begin;
    const std::size_t end = out_.end;
    end_ = end;
    lineStart_ = w_ = out_.begin;
    StartLine();
    while (r < end) {
      if (!cellMode_) {
        std::size_t p = r;
        while (p < end && !kStops[buf_[p]]) ++p;
        if (p > r) {
          if (home_) {
            ToCells();
            continue;
          }
          const std::uint32_t id = PenId();
          if (id != lastId_) {
            lineRuns_.push_back({w_ - lineStart_, id});
            lastId_ = id;
          }
          if (w_ != r) std::memmove(buf_ + w_, buf_ + r, p - r);
          w_ += p - r;
          r = p;
          if (r == end) break;
        }
      }
      const unsigned char c = buf_[r];
      switch (c) {
        case '\n':
          EndLine(true);
          ++r;
          break;
        case '\r':
          if (cellMode_) {
            col_ = 0;
            afterBackspace_ = false;
          } else {
            home_ = w_ > lineStart_;
          }
          ++r;
          break;
        case '\b':
          if (!cellMode_ && w_ > lineStart_ && !home_) ToCells();
          if (cellMode_ && col_ > 0) {
            --col_;
            afterBackspace_ = true;
          }
          ++r;
          break;
        case '\0':
          ++r;
          break;
        case '\x1b':
          r = Escape(r);
          break;
        default: {
          // Only in cell mode: a character written at the cursor.
          const std::size_t length = CharLength(buf_ + r, buf_ + end);
          Write(r, length);
          r += length;
          break;
        }
      }
    }
    if (cellMode_ || w_ > lineStart_) EndLine(false);
    if (!knownSeen_) out_.knownFromLine = out_.spans.Count();
    out_.written = w_;
    out_.endPen = pen_;
    out_.printable = PrintableOrLineEnds(
        std::string_view(reinterpret_cast<const char*>(buf_) + out_.begin, w_ - out_.begin));
  }

 private:
  // A cell: where its bytes lie from the line's start (37 bits), how many (3, 0 a blank) and
  // its style id (24).
  static constexpr int kLengthShift = 37;
  static constexpr int kStyleShift = 40;
  static std::uint64_t Cell(std::size_t from, std::size_t length, std::uint32_t id) {
    return static_cast<std::uint64_t>(from) | (static_cast<std::uint64_t>(length) << kLengthShift) |
           (static_cast<std::uint64_t>(id) << kStyleShift);
  }
  static std::size_t CellFrom(std::uint64_t cell) {
    return cell & ((std::uint64_t{1} << kLengthShift) - 1);
  }
  static std::size_t CellLength(std::uint64_t cell) { return (cell >> kLengthShift) & 7; }
  static std::uint32_t CellId(std::uint64_t cell) {
    return static_cast<std::uint32_t>(cell >> kStyleShift);
  }

  std::uint32_t PenId() {
    if (!penIdKnown_) {
      penId_ = out_.table.Id(pen_);
      penIdKnown_ = true;
    }
    return penId_;
  }
  void PenChanged() { penIdKnown_ = false; }

  void StartLine() {
    if (!knownSeen_ && pen_.Known()) {
      out_.knownFromLine = out_.spans.Count();
      knownSeen_ = true;
    }
    baseId_ = pen_.Known() ? 0 : kUnchanged;
    lastId_ = baseId_;
    home_ = false;
    lineRuns_.clear();
  }

  // The line so far as cells, for a cursor that goes back.
  void ToCells() {
    cells_.clear();
    std::size_t run = 0;
    std::uint32_t id = baseId_;
    const std::size_t length = w_ - lineStart_;
    for (std::size_t at = 0; at < length;) {
      while (run < lineRuns_.size() && lineRuns_[run].offset <= at) id = lineRuns_[run++].style;
      const std::size_t n = CharLength(buf_ + lineStart_ + at, buf_ + w_);
      cells_.push_back(Cell(at, n, id));
      at += n;
    }
    col_ = home_ ? 0 : cells_.size();
    blankTo_ = 0;
    afterBackspace_ = false;
    home_ = false;
    cellMode_ = true;
  }

  void Write(std::size_t at, std::size_t length) {
    std::uint32_t id = PenId();
    if (afterBackspace_ && col_ < cells_.size()) {
      // Overstrike as manual pages print it: `_` then x underlines x, x then x makes it bold.
      const std::uint64_t old = cells_[col_];
      const std::size_t oldLength = CellLength(old);
      const unsigned char* oldBytes = buf_ + lineStart_ + CellFrom(old);
      const unsigned char* newBytes = buf_ + at;
      Pen pen = pen_;
      if (oldLength == length && std::memcmp(oldBytes, newBytes, length) == 0) {
        pen.Set(FlagBits(TerminalStyle::kBold), ~std::uint64_t{0});
        id = out_.table.Id(pen);
      } else if (oldLength == 1 && oldBytes[0] == '_') {
        pen.Set(FlagBits(TerminalStyle::kUnderline), ~std::uint64_t{0});
        id = out_.table.Id(pen);
      }
    }
    while (cells_.size() < col_) cells_.push_back(Cell(0, 0, 0));
    const std::uint64_t cell = Cell(at - lineStart_, length, id);
    if (col_ < cells_.size()) {
      cells_[col_] = cell;
    } else {
      cells_.push_back(cell);
    }
    blankTo_ = std::min(blankTo_, col_);
    ++col_;
    afterBackspace_ = false;
  }

  void Erase(std::uint32_t how) {
    if (how > 2) return;
    if (!cellMode_) {
      if (w_ == lineStart_) return;
      if (home_ && how != 1) {
        // From the line's start: all of it goes.
        w_ = lineStart_;
        lineRuns_.clear();
        lastId_ = baseId_;
        home_ = false;
        return;
      }
      if (how == 0) return;  // the cursor is at the end
      ToCells();
    }
    afterBackspace_ = false;
    if (how == 0) {
      if (col_ < cells_.size()) cells_.resize(col_);
      blankTo_ = std::min(blankTo_, cells_.size());
    } else if (how == 1) {
      const std::size_t to = std::min(col_ + 1, cells_.size());
      for (std::size_t i = blankTo_; i < to; ++i) cells_[i] = Cell(0, 0, 0);
      blankTo_ = std::max(blankTo_, to);
    } else {
      cells_.clear();
      blankTo_ = 0;
    }
  }

  void EndLine(bool lineFeed) {
    if (cellMode_) {
      // Erased cells at the end are no text.
      while (!cells_.empty() && CellLength(cells_.back()) == 0) cells_.pop_back();
      scratch_.clear();
      lineRuns_.clear();
      lastId_ = baseId_;
      for (std::uint64_t cell : cells_) {
        const std::uint32_t id = CellId(cell);
        if (id != lastId_) {
          lineRuns_.push_back({scratch_.size(), id});
          lastId_ = id;
        }
        const std::size_t n = CellLength(cell);
        if (n == 0) {
          scratch_.push_back(' ');
        } else {
          scratch_.append(reinterpret_cast<const char*>(buf_ + lineStart_ + CellFrom(cell)), n);
        }
      }
      std::memcpy(buf_ + lineStart_, scratch_.data(), scratch_.size());
      w_ = lineStart_ + scratch_.size();
      cellMode_ = false;
      cells_.clear();
    }
    const std::size_t length = w_ - lineStart_;
    if (!lineFeed && length == 0) return;
    if (!lineRuns_.empty()) {
      // A line whose style is not yet known starts in whatever the chunk before left.
      if (baseId_ == kUnchanged && lineRuns_.front().offset > 0) {
        lineRuns_.insert(lineRuns_.begin(), StyleRun{0, kUnchanged});
      }
      out_.lines.push_back({out_.spans.Count(), out_.runs.size()});
      out_.runs.insert(out_.runs.end(), lineRuns_.begin(), lineRuns_.end());
    }
    out_.spans.Push(lineStart_, length);
    if (lineFeed) buf_[w_++] = '\n';
    lineStart_ = w_;
    StartLine();
  }

  // From the ESC at `r`: the position after the sequence, or at the byte that cut it off (which
  // is then read as if the sequence had not begun).
  std::size_t Escape(std::size_t r) {
    ++r;
    if (r == end_) return r;
    const unsigned char c = buf_[r];
    if (c == '[') return Csi(r + 1);
    if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') return String(r + 1, c == ']');
    std::size_t q = r;
    while (q < end_ && buf_[q] >= 0x20 && buf_[q] <= 0x2F) ++q;
    if (q == end_) return q;
    const unsigned char final = buf_[q];
    if (final < 0x30 || final > 0x7E) return q;
    if (q == r && final == 'c') {  // a full reset
      pen_ = Pen{};
      PenChanged();
    }
    return q + 1;
  }

  std::size_t Csi(std::size_t r) {
    Params params;
    std::uint32_t number = 0;
    bool part = false;
    bool intermediate = false;
    bool other = false;  // private parameters, or parameters after an intermediate
    while (r < end_) {
      const unsigned char c = buf_[r];
      if (c >= '0' && c <= '9') {
        other = other || intermediate;
        number = std::min<std::uint32_t>(number * 10 + (c - '0'), 1000000);
      } else if (c == ';' || c == ':') {
        other = other || intermediate;
        params.Add(number, part);
        part = c == ':';
        number = 0;
      } else if (c >= 0x3C && c <= 0x3F) {
        other = true;
      } else if (c >= 0x20 && c <= 0x2F) {
        intermediate = true;
      } else if (c >= 0x40 && c <= 0x7E) {
        params.Add(number, part);
        if (!other && !intermediate) {
          if (c == 'm') Sgr(params);
          if (c == 'K') Erase(params.value[0]);
        }
        return r + 1;
      } else if (c != 0 && c != 0x7F) {
        return r;  // cut off by a control or a byte no sequence holds
      }
      ++r;
    }
    return r;
  }

  // An OSC (`osc`, which BEL also ends) or DCS, SOS, PM, APC: up to ST, which is ESC backslash.
  // Another ESC ends it and begins a sequence; an LF ends it and the line.
  std::size_t String(std::size_t r, bool osc) {
    while (r < end_) {
      const unsigned char c = buf_[r];
      if (c == 0x07 && osc) return r + 1;
      if (c == 0x1b) return r + 1 < end_ && buf_[r + 1] == '\\' ? r + 2 : r;
      if (c == '\n') return r;
      ++r;
    }
    return r;
  }

  void Sgr(const Params& params) {
    for (std::size_t i = 0; i < params.count;) {
      const std::uint32_t p = params.value[i];
      std::size_t next = i + 1;
      std::size_t partsEnd = next;
      while (partsEnd < params.count && params.part[partsEnd]) ++partsEnd;
      auto flag = [&](std::uint8_t flags, bool on) {
        pen_.Set(FlagBits(flags), on ? ~std::uint64_t{0} : 0);
      };
      switch (p) {
        case 0:
          pen_ = Pen{};
          break;
        case 4:
          flag(TerminalStyle::kUnderline, partsEnd == next || params.value[next] != 0);
          break;
        case 39:
          pen_.Set(kForeground, 0);
          break;
        case 49:
          pen_.Set(kBackground, 0);
          break;
        case 38:
        case 48:
        case 58: {
          std::uint64_t colour = 0;
          bool valid = false;
          if (partsEnd > next) {
            valid = ExtendedColour(params, next, partsEnd, true, colour);
          } else {
            partsEnd = ExtendedEnd(params, next);
            valid = ExtendedColour(params, next, partsEnd, false, colour);
          }
          // 58, the underline's colour, is not drawn: only taken out.
          if (valid && p == 38) pen_.Set(kForeground, colour);
          if (valid && p == 48) pen_.Set(kBackground, colour << 26);
          break;
        }
        default:
          if (const FlagCode* code = FlagCodeOf(p)) {
            flag(code->flags, code->on);
          } else if (p >= 30 && p <= 37) {
            pen_.Set(kForeground, Colour(TerminalColour::Kind::Console, p - 30));
          } else if (p >= 40 && p <= 47) {
            pen_.Set(kBackground, Colour(TerminalColour::Kind::Console, p - 40) << 26);
          } else if (p >= 90 && p <= 97) {
            pen_.Set(kForeground, Colour(TerminalColour::Kind::Console, p - 90 + 8));
          } else if (p >= 100 && p <= 107) {
            pen_.Set(kBackground, Colour(TerminalColour::Kind::Console, p - 100 + 8) << 26);
          }
          break;
      }
      i = partsEnd;
    }
    PenChanged();
  }

  // Where 38's parameters end when separated by ';': 5;n or 2;r;g;b, cut at the list's end.
  static std::size_t ExtendedEnd(const Params& params, std::size_t from) {
    if (from >= params.count) return from;
    const std::uint32_t mode = params.value[from];
    const std::size_t want = mode == 5 ? 2 : mode == 2 ? 4 : 1;
    return std::min(params.count, from + want);
  }

  // The colour of 38's parameters [from, to): 5, n or 2, [colour space,] r, g, b. Out of range
  // or incomplete, none.
  static bool ExtendedColour(const Params& params, std::size_t from, std::size_t to, bool parts,
                             std::uint64_t& colour) {
    const std::size_t n = to - from;
    if (n == 0) return false;
    const std::uint32_t* v = params.value.data() + from;
    if (v[0] == 5 && n >= 2) {
      if (v[1] > 255) return false;
      colour = Colour(TerminalColour::Kind::Indexed, v[1]);
      return true;
    }
    if (v[0] == 2 && n >= 4) {
      // With ':' a colour space may come first: 2:cs:r:g:b.
      const std::uint32_t* rgb = parts && n >= 5 ? v + 2 : v + 1;
      if (rgb[0] > 255 || rgb[1] > 255 || rgb[2] > 255) return false;
      colour = Colour(TerminalColour::Kind::Rgb, (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]);
      return true;
    }
    return false;
  }

  unsigned char* buf_;
  Chunk& out_;
  std::size_t end_ = 0;
  std::size_t lineStart_ = 0;
  std::size_t w_ = 0;
  Pen pen_;
  std::uint32_t penId_ = 0;
  bool penIdKnown_ = false;
  bool knownSeen_ = false;
  std::uint32_t baseId_ = 0;  // what a line shows before its first run
  std::uint32_t lastId_ = 0;
  std::vector<StyleRun> lineRuns_;
  bool home_ = false;  // plain mode: the cursor went back to the start of a line with text
  bool cellMode_ = false;
  std::vector<std::uint64_t> cells_;
  std::size_t col_ = 0;
  std::size_t blankTo_ = 0;  // cells before this are known blanks, so erasing them again is free
  bool afterBackspace_ = false;
  std::string scratch_;
};

struct Classes {
  bool plain = true;  // nothing but what the plain split reads alike
  bool printable = true;
};

// One pass over the bytes for both answers, in blocks without a branch inside so that it runs
// as vector code: a reading that finds nothing to do costs what the plain split costs. A block
// is looked at closely only where it holds a control byte other than LF.
Classes Classify(std::string_view bytes) {
  constexpr std::size_t kBlock = 64;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  auto control = [](unsigned char b) {
    return static_cast<unsigned char>((b < 0x20) & (b != '\n'));
  };
  auto other = [](unsigned char b) {
    return static_cast<unsigned char>((b >= 0x80) | ((b < 0x20) & (b != '\n') & (b != '\r')));
  };
  auto stop = [](unsigned char b, unsigned char next) {
    return static_cast<unsigned char>((b == 0x1b) | (b == '\b') | (b == 0) |
                                      ((b == '\r') & (next != '\n')));
  };
  Classes classes;
  unsigned char high = 0;
  unsigned char others = 0;
  std::size_t i = 0;
  for (; i + kBlock < size; i += kBlock) {
    unsigned char controls = 0;
    for (std::size_t j = 0; j < kBlock; ++j) {
      high |= static_cast<unsigned char>(data[i + j] >= 0x80);
      controls |= control(data[i + j]);
    }
    if (controls == 0) continue;
    unsigned char stops = 0;
    for (std::size_t j = 0; j < kBlock; ++j) {
      others |= other(data[i + j]);
      stops |= stop(data[i + j], data[i + j + 1]);
    }
    if (stops != 0) {
      classes.plain = false;
      return classes;
    }
  }
  for (; i < size; ++i) {
    others |= other(data[i]);
    if (stop(data[i], i + 1 < size ? data[i + 1] : 0) != 0) {
      classes.plain = false;
      return classes;
    }
  }
  classes.printable = (others | high) == 0;
  return classes;
}

// Runs `work(i)` for i in [0, count) on that many threads, the first on the calling one; the
// first exception is thrown again here once all have ended.
template <class Work>
void OnThreads(std::size_t count, const Work& work) {
  std::vector<std::exception_ptr> errors(count);
  std::vector<std::thread> threads;
  threads.reserve(count);
  auto guarded = [&](std::size_t i) {
    try {
      work(i);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  try {
    for (std::size_t i = 1; i < count; ++i) threads.emplace_back(guarded, i);
  } catch (...) {
    for (std::thread& t : threads) t.join();
    throw;
  }
  guarded(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

// Where each chunk starts: just after an LF, about equally far apart.
std::vector<std::size_t> ChunkStarts(std::string_view bytes, std::size_t from, std::size_t chunks) {
  std::vector<std::size_t> starts{from};
  const std::size_t size = bytes.size() - from;
  for (std::size_t k = 1; k < chunks; ++k) {
    const std::size_t at = std::max(from + size / chunks * k, starts.back());
    const void* lf = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    if (lf == nullptr) break;
    const std::size_t next =
        static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
    if (next >= bytes.size()) break;
    if (next > starts.back()) starts.push_back(next);
  }
  return starts;
}

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

}  // namespace

class TerminalStylesBuilder {
 public:
  // Turns the chunks' local lines, runs and ids into one table of the whole, in place of `out`.
  static void Build(std::vector<Chunk>& chunks, TerminalStyles& out);
};

void TerminalStylesBuilder::Build(std::vector<Chunk>& chunks, TerminalStyles& out) {
  // The first chunk knows its pen from its start, so its ids are the whole's; the others' are
  // mapped onto them once the style each starts with is known, chunk by chunk (few styles).
  StyleTable& whole = chunks[0].table;
  std::vector<std::vector<std::uint32_t>> knownMap(chunks.size());
  std::vector<std::vector<std::uint32_t>> relativeMap(chunks.size());
  std::uint64_t before = chunks[0].endPen.Over(0);
  for (std::size_t c = 1; c < chunks.size(); ++c) {
    for (std::uint64_t value : chunks[c].table.KnownValues()) {
      knownMap[c].push_back(whole.Known(value));
    }
    for (const Pen& pen : chunks[c].table.RelativePens()) {
      relativeMap[c].push_back(whole.Known(pen.Over(before)));
    }
    before = chunks[c].endPen.Over(before);
  }

  // Each chunk's lines whose pen was not known at their start, resolved and made minimal: runs
  // of one style merged, a leading default dropped, a line in the default wholly left out.
  std::vector<std::vector<LocalLine>> lines(chunks.size());
  std::vector<std::vector<StyleRun>> runs(chunks.size());
  OnThreads(chunks.size(), [&](std::size_t c) {
    Chunk& chunk = chunks[c];
    if (c == 0) return;
    auto resolve = [&](std::uint32_t id) {
      return (id & kRelative) != 0 ? relativeMap[c][id & ~kRelative] : knownMap[c][id];
    };
    const std::uint32_t inherited = relativeMap[c][0];
    std::vector<LocalLine>& fixedLines = lines[c];
    std::vector<StyleRun>& fixedRuns = runs[c];
    std::size_t k = 0;
    const std::size_t unknownLines = std::min(chunk.knownFromLine, chunk.spans.Count());
    for (std::size_t line = 0; line < unknownLines; ++line) {
      const std::size_t first = fixedRuns.size();
      if (k < chunk.lines.size() && chunk.lines[k].line == line) {
        const std::size_t end =
            k + 1 < chunk.lines.size() ? chunk.lines[k + 1].firstRun : chunk.runs.size();
        std::uint32_t last = 0;
        for (std::size_t r = chunk.lines[k].firstRun; r < end; ++r) {
          const std::uint32_t id = resolve(static_cast<std::uint32_t>(chunk.runs[r].style));
          if (id != last) fixedRuns.push_back({chunk.runs[r].offset, id});
          last = id;
        }
        ++k;
      } else if (inherited != 0 && chunk.spans.Length(line) > 0) {
        fixedRuns.push_back({0, inherited});
      }
      if (fixedRuns.size() > first) fixedLines.push_back({line, first});
    }
    for (; k < chunk.lines.size(); ++k) {
      fixedLines.push_back({chunk.lines[k].line, fixedRuns.size()});
      const std::size_t end =
          k + 1 < chunk.lines.size() ? chunk.lines[k + 1].firstRun : chunk.runs.size();
      for (std::size_t r = chunk.lines[k].firstRun; r < end; ++r) {
        fixedRuns.push_back(
            {chunk.runs[r].offset, knownMap[c][static_cast<std::uint32_t>(chunk.runs[r].style)]});
      }
    }
    std::vector<StyleRun>().swap(chunk.runs);
    std::vector<LocalLine>().swap(chunk.lines);
  });
  lines[0] = std::move(chunks[0].lines);
  runs[0] = std::move(chunks[0].runs);

  TerminalStyles styles;
  styles.styles_.clear();
  for (std::uint64_t value : whole.KnownValues()) styles.styles_.push_back(StyleOf(value));
  std::vector<std::size_t> lineAt(chunks.size() + 1, 0);
  std::vector<std::size_t> styledAt(chunks.size() + 1, 0);
  std::vector<std::size_t> runAt(chunks.size() + 1, 0);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    lineAt[c + 1] = lineAt[c] + chunks[c].spans.Count();
    styledAt[c + 1] = styledAt[c] + lines[c].size();
    runAt[c + 1] = runAt[c] + runs[c].size();
  }
  if (chunks.size() == 1) {
    styles.lines_.reserve(lines[0].size());
    for (const LocalLine& line : lines[0]) styles.lines_.push_back({line.line, line.firstRun});
    styles.runs_ = std::move(runs[0]);
  } else {
    styles.lines_.resize(styledAt.back());
    styles.runs_.resize(runAt.back());
    OnThreads(chunks.size(), [&](std::size_t c) {
      for (std::size_t i = 0; i < lines[c].size(); ++i) {
        styles.lines_[styledAt[c] + i] = {lineAt[c] + lines[c][i].line,
                                          runAt[c] + lines[c][i].firstRun};
      }
      std::copy(runs[c].begin(), runs[c].end(), styles.runs_.begin() + runAt[c]);
    });
  }
  out = std::move(styles);
}

TerminalStyles::TerminalStyles() : styles_(1) {}

void TerminalStyles::Clear() { *this = TerminalStyles(); }

std::span<const StyleRun> TerminalStyles::Runs(std::size_t line) const {
  auto it = std::lower_bound(lines_.begin(), lines_.end(), line,
                             [](const StyledLine& s, std::size_t l) { return s.line < l; });
  if (it == lines_.end() || it->line != line) return {};
  const std::size_t end = it + 1 == lines_.end() ? runs_.size() : (it + 1)->firstRun;
  return std::span<const StyleRun>(runs_.data() + it->firstRun, end - it->firstRun);
}

std::size_t TerminalStyles::TableBytes() const {
  return runs_.size() * sizeof(StyleRun) + lines_.size() * sizeof(StyledLine) +
         styles_.size() * sizeof(TerminalStyle);
}

void ReadAsTerminal(TMemoryStream&& stream, TStringList& lines, TerminalStyles& styles) {
  ReadAsTerminal(std::move(stream), lines, styles, std::thread::hardware_concurrency());
}

void ReadAsTerminal(TMemoryStream&& stream, TStringList& lines, TerminalStyles& styles,
                    unsigned threads) {
  const std::size_t from = std::min(stream.Position(), stream.Size());
  const Classes classes = Classify(stream.Remaining());
  if (classes.plain) {
    LineSpans found = FindLineSpans(stream.Remaining(), from, classes.printable);
    ByteBuffer bytes = stream.TakeBytes();
    if (found.index.Empty()) bytes = ByteBuffer();
    TerminalStyles none;
    lines.Adopt(std::move(bytes), std::move(found.index), found.printable, found.lineEnd);
    styles = std::move(none);
    return;
  }

  ByteBuffer bytes = stream.TakeBytes();
  const std::size_t wanted =
      std::clamp<std::size_t>((bytes.Size() - from) / kChunkBytes, 1, std::max(1u, threads));
  const std::vector<std::size_t> starts = ChunkStarts(bytes.View(), from, wanted);
  std::vector<Chunk> chunks(starts.size());
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    chunks[c].begin = starts[c];
    chunks[c].end = c + 1 < starts.size() ? starts[c + 1] : bytes.Size();
    // Only the first knows the style it starts in.
    if (c > 0) chunks[c].startPen = Pen{0, 0};
  }
  char* data = bytes.Data();
  OnThreads(chunks.size(), [&](std::size_t c) { Reader(data, chunks[c]).Read(); });

  TerminalStyles built;
  TerminalStylesBuilder::Build(chunks, built);

  std::size_t count = 0;
  for (const Chunk& chunk : chunks) count += chunk.spans.Count();
  LineIndex spans;
  bool printable = true;
  bool together = true;  // each chunk's text ends where the next one's starts
  if (chunks.size() == 1) {
    spans = std::move(chunks[0].spans);
  } else {
    // The chunks' blocks do not meet at block bounds: their lines are placed again, in order.
    spans.Reserve(count);
    for (Chunk& chunk : chunks) {
      for (std::size_t line = 0; line < chunk.spans.Count(); ++line) {
        spans.Push(chunk.spans.Offset(line), chunk.spans.Length(line));
      }
      chunk.spans.Clear();
    }
  }
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    printable = printable && chunks[c].printable;
    together = together && (c + 1 == chunks.size() || chunks[c].written == chunks[c].end);
  }
  if (spans.Empty()) bytes = ByteBuffer();
  lines.Adopt(std::move(bytes), std::move(spans), printable,
              together && count > 0 ? std::string_view("\n") : std::string_view());
  styles = std::move(built);
}

}  // namespace kc
