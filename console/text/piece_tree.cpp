#include "console/text/piece_tree.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace kc {

namespace {

// A treap's priority, drawn from the piece itself: pieces of one tree differ in their source or
// their first line, and the mix spreads them as a random draw would. No generator to keep, and
// a piece cut short at its end keeps its place.
std::uint64_t PriorityOf(const Piece& piece) {
  std::uint64_t x = reinterpret_cast<std::uintptr_t>(piece.source.get()) ^
                    (std::uint64_t{piece.first} * 0x9E3779B97F4A7C15u);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

}  // namespace

Piece MakePiece(std::shared_ptr<const LineSource> source, std::size_t first, std::size_t count,
                const CodePageDecoder& decoder) {
  const LineMeasure measure = source->Measure(first, count, decoder);
  return Piece{first, count, measure.units, measure.widest, std::move(source)};
}

struct PieceTree::Node {
  Node(Piece p, Slab* of) : piece(std::move(p)), priority(PriorityOf(piece)), slab(of) { Update(); }

  // The subtree's sums, from the children's.
  void Update() {
    leftLines = left ? left->lines : 0;
    lines = piece.count;
    pieces = 1;
    units = piece.units;
    widest = piece.widest;
    for (const NodeBox* child : {&left, &right}) {
      if (!*child) continue;
      lines += (*child)->lines;
      pieces += (*child)->pieces;
      units += (*child)->units;
      widest = std::max(widest, (*child)->widest);
    }
  }

  // What a walk down to a line reads first, together, so that it need not visit the children
  // it passes by.
  NodeBox left;
  NodeBox right;
  std::size_t leftLines = 0;
  Piece piece;
  std::uint64_t priority;
  std::size_t lines = 0;
  std::size_t pieces = 0;
  std::uint64_t units = 0;
  std::size_t widest = 0;
  Slab* slab;  // null for a node of its own
};

// Nodes made together in one allocation. A text of many thousand pieces is then one allocation
// and, once its last node has gone, one release: not as many calls to the allocator, which a
// thread giving back the text before would contend for while the window makes the next one.
// Its nodes may end up in different trees, given back on different threads.
struct PieceTree::Slab {
  std::atomic<std::size_t> live;
  static constexpr std::size_t NodesAt() {
    return (sizeof(Slab) + alignof(Node) - 1) / alignof(Node) * alignof(Node);
  }
  Node* Nodes() { return reinterpret_cast<Node*>(reinterpret_cast<char*>(this) + NodesAt()); }
};

void PieceTree::NodeDelete::operator()(Node* node) const noexcept {
  Slab* slab = node->slab;
  if (slab == nullptr) {
    delete node;
    return;
  }
  node->~Node();
  if (slab->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    slab->~Slab();
    ::operator delete(static_cast<void*>(slab));
  }
}

PieceTree::NodeBox PieceTree::MakeNode(Piece piece) {
  return NodeBox(new Node(std::move(piece), nullptr));
}

namespace {

template <typename Box>
std::size_t LinesOf(const Box& node) {
  return node ? node->lines : 0;
}

template <typename Box>
std::uint64_t UnitsOf(const Box& node) {
  return node ? node->units : 0;
}

}  // namespace

PieceTree::PieceTree() = default;
PieceTree::PieceTree(Piece piece) : root_(MakeNode(std::move(piece))) {}
PieceTree::PieceTree(NodeBox root) : root_(std::move(root)) {}

PieceTree::PieceTree(std::vector<Piece>&& pieces) {
  // The treap of a sequence: each node goes on the right spine, below the last node of a higher
  // priority, taking what it passes as its left subtree. A node leaving the spine is whole, and
  // is summed then, while it is still in the cache: no second walk over a tree of many pieces.
  const std::size_t count = static_cast<std::size_t>(
      std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.count != 0; }));
  if (count == 0) return;
  std::vector<Node*> spine;
  spine.reserve(count);  // no growing, and no throw, once nodes are made
  Slab* slab = new (::operator new(Slab::NodesAt() + count * sizeof(Node))) Slab{{count}};
  Node* next = slab->Nodes();
  for (Piece& piece : pieces) {
    if (piece.count == 0) continue;
    // Nothing from here on throws: every node of the slab is made, and goes with its tree.
    NodeBox node(new (next++) Node(std::move(piece), slab));
    Node* raw = node.get();
    NodeBox* below = nullptr;
    while (!spine.empty() && spine.back()->priority < raw->priority) {
      spine.back()->Update();
      spine.pop_back();
    }
    if (spine.empty()) {
      node->left = std::move(root_);
      root_ = std::move(node);
    } else {
      below = &spine.back()->right;
      node->left = std::move(*below);
      *below = std::move(node);
    }
    spine.push_back(raw);
  }
  // The spine last, from its foot up to the root.
  for (auto node = spine.rbegin(); node != spine.rend(); ++node) (*node)->Update();
}

PieceTree::~PieceTree() = default;
PieceTree::PieceTree(PieceTree&& other) noexcept = default;
PieceTree& PieceTree::operator=(PieceTree&& other) noexcept = default;

std::size_t PieceTree::Lines() const { return LinesOf(root_); }
std::size_t PieceTree::Pieces() const { return root_ ? root_->pieces : 0; }
std::uint64_t PieceTree::Units() const { return UnitsOf(root_); }
std::size_t PieceTree::Widest() const { return root_ ? root_->widest : 0; }

std::pair<const Piece*, std::size_t> PieceTree::Find(std::size_t line) const {
  const Node* node = root_.get();
  while (node != nullptr) {
    const std::size_t before = node->leftLines;
    if (line < before) {
      node = node->left.get();
      continue;
    }
    line -= before;
    if (line < node->piece.count) return {&node->piece, line};
    line -= node->piece.count;
    node = node->right.get();
  }
  return {nullptr, 0};
}

void PieceTree::Split(NodeBox tree, std::size_t lines, NodeBox& left, NodeBox& right) noexcept {
  if (!tree || lines == 0) {
    left.reset();
    right = std::move(tree);
    return;
  }
  if (lines >= tree->lines) {
    left = std::move(tree);
    right.reset();
    return;
  }
  const std::size_t before = tree->leftLines;
  if (lines <= before) {
    Split(std::move(tree->left), lines, left, tree->left);
    tree->Update();
    right = std::move(tree);
  } else {
    // At a piece's start: past this one.
    Split(std::move(tree->right), lines - before - tree->piece.count, tree->right, right);
    tree->Update();
    left = std::move(tree);
  }
}

PieceTree::NodeBox PieceTree::Join(NodeBox left, NodeBox right) noexcept {
  if (!left) return right;
  if (!right) return left;
  if (left->priority > right->priority) {
    left->right = Join(std::move(left->right), std::move(right));
    left->Update();
    return left;
  }
  right->left = Join(std::move(left), std::move(right->left));
  right->Update();
  return right;
}

void PieceTree::RotateLeft(NodeBox& tree) noexcept {
  NodeBox right = std::move(tree->right);
  tree->right = std::move(right->left);
  tree->Update();
  right->left = std::move(tree);
  right->Update();
  tree = std::move(right);
}

void PieceTree::RotateRight(NodeBox& tree) noexcept {
  NodeBox left = std::move(tree->left);
  tree->left = std::move(left->right);
  tree->Update();
  left->right = std::move(tree);
  left->Update();
  tree = std::move(left);
}

bool PieceTree::CutAt(NodeBox& tree, std::size_t line, const CodePageDecoder& decoder) {
  if (!tree) return false;
  Node& node = *tree;
  const std::size_t before = node.leftLines;
  if (line < before) {
    if (!CutAt(node.left, line, decoder)) return false;
    if (node.left->priority > node.priority) {
      RotateRight(tree);
    } else {
      node.Update();
    }
    return true;
  }
  line -= before;
  if (line == 0) return false;
  if (line >= node.piece.count) {
    if (!CutAt(node.right, line - node.piece.count, decoder)) return false;
  } else {
    // All that can fail comes first, before anything on the way down has changed.
    const Piece& piece = node.piece;
    Piece head = MakePiece(piece.source, piece.first, line, decoder);
    NodeBox tail =
        MakeNode(MakePiece(piece.source, piece.first + line, piece.count - line, decoder));
    node.piece = std::move(head);  // the same first line: the same priority
    node.right = Join(std::move(tail), std::move(node.right));
  }
  if (node.right->priority > node.priority) {
    RotateLeft(tree);
  } else {
    node.Update();
  }
  return true;
}

PieceTree PieceTree::Replace(std::size_t line, std::size_t count, PieceTree&& lines,
                             const CodePageDecoder& decoder) {
  CutAt(root_, line, decoder);
  CutAt(root_, line + count, decoder);
  NodeBox left, rest, middle, right;
  Split(std::move(root_), line, left, rest);
  Split(std::move(rest), count, middle, right);
  root_ = Join(Join(std::move(left), std::move(lines.root_)), std::move(right));
  return PieceTree(std::move(middle));
}

bool PieceTree::Visit(const Node* node, std::size_t firstLine, std::size_t from, std::size_t to,
                      const Visitor& visit) {
  if (node == nullptr) return true;
  const std::size_t start = firstLine + LinesOf(node->left);
  const std::size_t end = start + node->piece.count;
  if (from < start && !Visit(node->left.get(), firstLine, from, to, visit)) return false;
  if (from < end && to > start) {
    const std::size_t a = std::max(from, start);
    const std::size_t b = std::min(to, end);
    if (!visit(node->piece, node->piece.first + (a - start), b - a)) return false;
  }
  return to <= end || Visit(node->right.get(), end, from, to, visit);
}

void PieceTree::Visit(std::size_t from, std::size_t to, const Visitor& visit) const {
  if (from < to) Visit(root_.get(), 0, from, to, visit);
}

std::uint64_t PieceTree::UnitsBefore(std::size_t line, const CodePageDecoder& decoder) const {
  std::uint64_t units = 0;
  const Node* node = root_.get();
  while (node != nullptr) {
    const std::size_t before = LinesOf(node->left);
    if (line < before) {
      node = node->left.get();
      continue;
    }
    units += UnitsOf(node->left);
    line -= before;
    const Piece& piece = node->piece;
    if (line < piece.count) {
      if (line > 0) {
        units += piece.source->UnitsBefore(piece.first + line, decoder) -
                 piece.source->UnitsBefore(piece.first, decoder);
      }
      return units;
    }
    units += piece.units;
    line -= piece.count;
    node = node->right.get();
  }
  return units;
}

std::size_t PieceTree::LineAtOffset(std::uint64_t offset, std::size_t separator,
                                    const CodePageDecoder& decoder) const {
  std::size_t line = 0;
  const Node* node = root_.get();
  while (node != nullptr) {
    const std::uint64_t before =
        UnitsOf(node->left) + std::uint64_t{LinesOf(node->left)} * separator;
    if (offset < before) {
      node = node->left.get();
      continue;
    }
    offset -= before;
    line += LinesOf(node->left);
    const Piece& piece = node->piece;
    const std::uint64_t length = piece.units + std::uint64_t{piece.count} * separator;
    if (offset < length) {
      return line + (piece.source->LineAt(piece.first, piece.count, offset, separator, decoder) -
                     piece.first);
    }
    offset -= length;
    line += piece.count;
    node = node->right.get();
  }
  return Lines() == 0 ? 0 : Lines() - 1;
}

}  // namespace kc
