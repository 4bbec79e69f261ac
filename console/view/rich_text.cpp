#include "console/view/rich_text.h"

#include <algorithm>
#include <cstdio>

#include "base/text_decode.h"

namespace kc {
namespace {

void AppendHex(std::string& out, Rgb rgb) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", rgb.r, rgb.g, rgb.b);
  out += buffer;
}

void AppendEscapedHtml(std::string& out, std::u16string_view text) {
  const std::string utf8 = Utf16ToUtf8(text);
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

// Calls `plain(first, last)` and `styled(first, last, style)` for the line's stretches in order.
template <typename Plain, typename Styled>
void Stretches(std::u16string_view text, std::span<const StyledUnits> styles, Plain plain,
               Styled styled) {
  std::size_t at = 0;
  for (const StyledUnits& units : styles) {
    const std::size_t first = std::min(std::max(units.first, at), text.size());
    const std::size_t last = std::min(std::max(units.last, first), text.size());
    if (first > at) plain(text.substr(at, first - at));
    if (last > first) styled(text.substr(first, last - first), units.style);
    at = last;
  }
  if (at < text.size()) plain(text.substr(at));
}

}  // namespace

HtmlWriter::HtmlWriter(Rgb ink, Rgb paper) : ink_(ink), paper_(paper) {
  out_ = "<pre style=\"color:";
  AppendHex(out_, ink_);
  out_ += ";background-color:";
  AppendHex(out_, paper_);
  out_ += ";font-family:monospace\">";
}

void HtmlWriter::Line(std::u16string_view text, std::span<const StyledUnits> styles) {
  if (!first_) out_ += '\n';
  first_ = false;
  Stretches(
      text, styles, [&](std::u16string_view plain) { AppendEscapedHtml(out_, plain); },
      [&](std::u16string_view part, const TerminalStyle& style) {
        const CellLook look = LookOf(style, ink_, paper_);
        std::string css;
        if (look.colors.text != ink_) {
          css += "color:";
          AppendHex(css, look.colors.text);
          css += ';';
        }
        if (look.colors.back != paper_) {
          css += "background-color:";
          AppendHex(css, look.colors.back);
          css += ';';
        }
        if ((style.flags & TerminalStyle::kBold) != 0) css += "font-weight:bold;";
        if ((look.flags & TerminalStyle::kItalic) != 0) css += "font-style:italic;";
        const bool under = (look.flags & TerminalStyle::kUnderline) != 0;
        const bool strike = (look.flags & TerminalStyle::kStrike) != 0;
        if (under || strike) {
          css += "text-decoration:";
          css += under && strike ? "underline line-through" : under ? "underline" : "line-through";
          css += ';';
        }
        if (css.empty()) {
          AppendEscapedHtml(out_, part);
          return;
        }
        css.pop_back();
        out_ += "<span style=\"" + css + "\">";
        AppendEscapedHtml(out_, part);
        out_ += "</span>";
      });
}

std::string HtmlWriter::Fragment() && {
  out_ += "</pre>";
  return std::move(out_);
}

std::string HtmlWriter::Document(std::u16string_view title) && {
  std::string page = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
  AppendEscapedHtml(page, title);
  page += "</title>\n</head>\n<body style=\"background-color:";
  AppendHex(page, paper_);
  page += "\">\n";
  page += std::move(*this).Fragment();
  page += "\n</body>\n</html>\n";
  return page;
}

// --- RTF ---------------------------------------------------------------------------------

RtfWriter::RtfWriter(Rgb ink, Rgb paper) : table_{ink, paper} {}

std::size_t RtfWriter::ColourIndex(Rgb rgb) {
  // Index 0 is the table's "auto"; the view's ink and paper are 1 and 2.
  auto found = std::find(table_.begin(), table_.end(), rgb);
  if (found != table_.end()) return static_cast<std::size_t>(found - table_.begin()) + 1;
  table_.push_back(rgb);
  return table_.size();
}

namespace {

void AppendEscapedRtf(std::string& out, std::u16string_view text) {
  for (char16_t unit : text) {
    if (unit == u'\\' || unit == u'{' || unit == u'}') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit == u'\t') {
      out += "\\tab ";
    } else if (unit < 0x20) {
      // Control characters have no place in the text of a paragraph.
    } else if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      // RTF's \uN takes a signed 16-bit number; '?' is what readers without Unicode show.
      out += "\\u" + std::to_string(static_cast<std::int16_t>(unit)) + '?';
    }
  }
}

}  // namespace

void RtfWriter::Line(std::u16string_view text, std::span<const StyledUnits> styles) {
  if (!first_) body_ += "\\par\n";
  first_ = false;
  Stretches(
      text, styles, [&](std::u16string_view plain) { AppendEscapedRtf(body_, plain); },
      [&](std::u16string_view part, const TerminalStyle& style) {
        const CellLook look = LookOf(style, table_[0], table_[1]);
        const std::size_t fore = ColourIndex(look.colors.text);
        const std::size_t back = ColourIndex(look.colors.back);
        body_ += "{\\cf" + std::to_string(fore) + "\\highlight" + std::to_string(back) + "\\cb" +
                 std::to_string(back);
        if ((style.flags & TerminalStyle::kBold) != 0) body_ += "\\b";
        if ((look.flags & TerminalStyle::kItalic) != 0) body_ += "\\i";
        if ((look.flags & TerminalStyle::kUnderline) != 0) body_ += "\\ul";
        if ((look.flags & TerminalStyle::kStrike) != 0) body_ += "\\strike";
        body_ += ' ';
        AppendEscapedRtf(body_, part);
        body_ += '}';
      });
}

std::string RtfWriter::Document() && {
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\n{\\colortbl;";
  for (const Rgb& rgb : table_) {
    out += "\\red" + std::to_string(rgb.r) + "\\green" + std::to_string(rgb.g) + "\\blue" +
           std::to_string(rgb.b) + ';';
  }
  out += "}\n\\f0\\cf1\\highlight2\\cb2 ";
  out += body_;
  out += "}";
  return out;
}

// --- The Windows clipboard's frame ------------------------------------------------------

std::string HtmlClipboardFormat(std::string_view fragment) {
  // Offsets of ten digits, so that the header's length does not depend on them.
  constexpr std::string_view kNames[] = {
      "StartHTML:", "EndHTML:", "StartFragment:", "EndFragment:"};
  constexpr std::string_view kVersion = "Version:0.9\r\n";
  constexpr std::string_view kBefore = "<html><body>\r\n<!--StartFragment-->";
  constexpr std::string_view kAfter = "<!--EndFragment-->\r\n</body></html>";
  std::size_t headerSize = kVersion.size();
  for (std::string_view name : kNames) headerSize += name.size() + 10 + 2;
  const std::size_t startHtml = headerSize;
  const std::size_t startFragment = startHtml + kBefore.size();
  const std::size_t endFragment = startFragment + fragment.size();
  const std::size_t endHtml = endFragment + kAfter.size();
  const std::size_t values[] = {startHtml, endHtml, startFragment, endFragment};
  std::string out;
  out.reserve(endHtml);
  out += kVersion;
  for (std::size_t i = 0; i < 4; ++i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010zu", values[i]);
    out += kNames[i];
    out += digits;
    out += "\r\n";
  }
  out += kBefore;
  out += fragment;
  out += kAfter;
  return out;
}

std::string HtmlDocumentOf(const TextModel::Snapshot& snapshot, std::u16string_view title) {
  HtmlWriter html;
  TextModel::ForEachStyledLine(snapshot,
                               [&](std::u16string_view line, std::span<const StyledUnits> styles) {
                                 html.Line(line, styles);
                               });
  return std::move(html).Document(title);
}

std::optional<RichText> RichTextOf(const TextModel::Snapshot& snapshot) {
  if (!TextModel::HasStyles(snapshot)) return std::nullopt;
  HtmlWriter html;
  RtfWriter rtf;
  TextModel::ForEachStyledLine(snapshot,
                               [&](std::u16string_view line, std::span<const StyledUnits> styles) {
                                 html.Line(line, styles);
                                 rtf.Line(line, styles);
                               });
  return RichText{std::move(html).Fragment(), std::move(rtf).Document()};
}

}  // namespace kc
