#pragma once

// The text model's lines as a balanced tree of pieces, each a stretch of one source's lines. The
// tree is a treap on the line order: every node carries the lines, pieces, UTF-16 units and
// widest line of its subtree, so that finding line N, the units before it, or the line at an
// offset, and cutting lines out or putting them in, take O(log pieces) steps, plus at most two
// blocks' lines of the pieces cut.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "console/text/line_source.h"

namespace kc {

// Lines [first, first + count) of a source.
struct Piece {
  std::size_t first = 0;
  std::size_t count = 0;
  std::uint64_t units = 0;  // UTF-16 units of its lines
  std::size_t widest = 0;   // cells of its widest line
  std::shared_ptr<const LineSource> source;
};

// The piece of lines [first, first + count) of `source`, measured.
Piece MakePiece(std::shared_ptr<const LineSource> source, std::size_t first, std::size_t count,
                const CodePageDecoder& decoder);

class PieceTree {
 public:
  PieceTree();
  explicit PieceTree(Piece piece);
  // The pieces one after another, in O(pieces) steps: a text of many pieces is not put together
  // one Replace at a time. Empty pieces are left out.
  explicit PieceTree(std::vector<Piece>&& pieces);
  ~PieceTree();
  PieceTree(PieceTree&& other) noexcept;
  PieceTree& operator=(PieceTree&& other) noexcept;

  bool Empty() const { return root_ == nullptr; }
  std::size_t Lines() const;
  std::size_t Pieces() const;
  std::uint64_t Units() const;
  std::size_t Widest() const;

  // The piece that holds `line` (< Lines()) and the line's place in the piece.
  std::pair<const Piece*, std::size_t> Find(std::size_t line) const;
  // Puts `lines` (which may be empty) in place of lines [line, line + count) and gives those
  // back, the pieces that straddle either end cut in two. Should memory run out, the text is as
  // it was (a piece may have been cut in two).
  PieceTree Replace(std::size_t line, std::size_t count, PieceTree&& lines,
                    const CodePageDecoder& decoder);
  // The pieces that hold lines [from, to), in order, each with the first of its lines in that
  // range and how many, while `visit` returns true.
  using Visitor = std::function<bool(const Piece&, std::size_t first, std::size_t count)>;
  void Visit(std::size_t from, std::size_t to, const Visitor& visit) const;

  // UTF-16 units of the lines before `line` (at most Lines()).
  std::uint64_t UnitsBefore(std::size_t line, const CodePageDecoder& decoder) const;
  // Of the lines joined by `separator` units each, the one whose text or separator holds
  // `offset`; the last line for an offset past the end.
  std::size_t LineAtOffset(std::uint64_t offset, std::size_t separator,
                           const CodePageDecoder& decoder) const;

 private:
  struct Node;
  struct Slab;
  // A node made alone goes back alone; one of a slab (the pieces of a whole text, made at once)
  // gives back the slab with the last of its nodes.
  struct NodeDelete {
    void operator()(Node* node) const noexcept;
  };
  using NodeBox = std::unique_ptr<Node, NodeDelete>;
  static NodeBox MakeNode(Piece piece);
  explicit PieceTree(NodeBox root);
  // Makes `line` the first of a piece, cutting the piece that holds it in two: the head keeps
  // the node, the tail is a node of its own that rises to its place as a treap insert does.
  // False if a piece started there already.
  static bool CutAt(NodeBox& tree, std::size_t line, const CodePageDecoder& decoder);
  // These allocate nothing and cannot fail: Split's `lines` is where a piece starts (or the end).
  static void Split(NodeBox tree, std::size_t lines, NodeBox& left, NodeBox& right) noexcept;
  static NodeBox Join(NodeBox left, NodeBox right) noexcept;
  static void RotateLeft(NodeBox& tree) noexcept;
  static void RotateRight(NodeBox& tree) noexcept;
  static bool Visit(const Node* node, std::size_t firstLine, std::size_t from, std::size_t to,
                    const Visitor& visit);

  NodeBox root_;
};

}  // namespace kc
