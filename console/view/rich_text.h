#pragma once

// A run's colours in the rich forms other programs read: HTML (the clipboard's and Save As's)
// and RTF (the Windows clipboard's). The text stays exactly the plain text; a line in the
// default style is written as it is, with no markup.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/text/text_model.h"
#include "console/view/cell_style.h"

namespace kc {

// The view's own look: silver on black.
inline constexpr Rgb kViewInk{192, 192, 192};
inline constexpr Rgb kViewPaper{0, 0, 0};

using StyledUnits = TextModel::StyledUnits;

// One writer a form: lines are added in order, then the whole is taken.
class HtmlWriter {
 public:
  explicit HtmlWriter(Rgb ink = kViewInk, Rgb paper = kViewPaper);
  void Line(std::u16string_view text, std::span<const StyledUnits> styles);
  // A <pre> of the lines, UTF-8.
  std::string Fragment() &&;
  // A whole UTF-8 page around the fragment, titled `title`.
  std::string Document(std::u16string_view title) &&;

 private:
  Rgb ink_;
  Rgb paper_;
  std::string out_;
  bool first_ = true;
};

class RtfWriter {
 public:
  explicit RtfWriter(Rgb ink = kViewInk, Rgb paper = kViewPaper);
  void Line(std::u16string_view text, std::span<const StyledUnits> styles);
  std::string Document() &&;

 private:
  std::size_t ColourIndex(Rgb rgb);
  std::vector<Rgb> table_;  // the colour table: the view's ink and paper first
  std::string body_;
  bool first_ = true;
};

// The HTML fragment framed as the Windows clipboard's "HTML Format": a header of the byte
// offsets of the page and of the fragment in it.
std::string HtmlClipboardFormat(std::string_view fragment);

struct RichText {
  std::string html;  // a fragment; empty: none
  std::string rtf;   // empty: none
};

// The snapshot's whole text as an HTML page with its colours, titled `title` (UTF-16).
std::string HtmlDocumentOf(const TextModel::Snapshot& snapshot, std::u16string_view title);

// The snapshot's rich forms; nullopt when none of its lines has a style.
std::optional<RichText> RichTextOf(const TextModel::Snapshot& snapshot);

}  // namespace kc
