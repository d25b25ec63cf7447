/*
 * Implements the region's rectangle list and the process-wide node pool behind it. Every node
 * comes from AllocateNode and goes back through FreeNode. These hand out pool slots while any are
 * free, fall back to the heap otherwise, and tell the two apart by address. AddRect keeps the list
 * disjoint by first cutting the new rectangle out with SplitByRect; SplitByRegion and Intersect
 * reuse that cut, collecting the parts cut out. Coalesce rebuilds a list into sorted bands and
 * merges neighbours. Pool counters change only under the pool's lock.
 */
#include "Device/QvFramework/Renderer/RectListRegion.h"

#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace Qv {
namespace {

// A pool slot: the node handed out, plus an index field unrelated to this node; together the index
// fields of all slots hold the ring of free slot numbers.
struct Slot {
  RectListRegion::Node node;
  ULONG index;
};

// Free slot numbers sit in storage[start .. start + freeCount) modulo capacity, read through each
// slot's index field. inUse and peak count every live node, pooled or heap; peak never falls.
struct NodePool {
  Mutex lock;
  Slot* storage = nullptr;
  ULONG freeCount = 0;
  ULONG start = 0;
  ULONG capacity = 0;
  LONG inUse = 0;
  LONG peak = 0;

  ~NodePool() { std::free(storage); }
};

// Made on first use, so regions of other globals find it ready; lives until exit.
NodePool& Pool() {
  static NodePool pool;
  return pool;
}

// Half-open spans: [0,5) and [5,8) do not overlap, since bLow 5 < aHigh 5 fails. An empty a span
// such as [3,3) against [0,5) still counts as overlapping.
bool SpansOverlap(LONG aLow, LONG aHigh, LONG bLow, LONG bHigh) {
  return aLow < bLow ? bLow < aHigh : aLow < bHigh;
}

bool Overlaps(const RectListRegion::Node& a, const RectListRegion::Rect& b) {
  return SpansOverlap(a.left, a.right, b.left, b.right) && SpansOverlap(a.top, a.bottom, b.top, b.bottom);
}

}  // namespace

RectListRegion::~RectListRegion() { Clear(); }

// Takes the slot number at the ring's start and hands out that slot's node, or a heap node when no
// slot is free. Either way the node is zeroed, and inUse and peak grow for heap nodes too.
RectListRegion::Node* RectListRegion::AllocateNode() {
  NodePool& pool = Pool();
  Node* node = nullptr;
  {
    MutexLock hold(pool.lock);
    // peak is zero only before the first allocation, so the slot array is made once. If malloc
    // fails, capacity stays 0 and every node comes from the heap.
    if (pool.peak == 0) {
      std::free(pool.storage);
      pool.storage = nullptr;
      pool.freeCount = pool.start = pool.capacity = 0;
      pool.storage = static_cast<Slot*>(std::malloc(sizeof(Slot) * PoolSlots));
      if (pool.storage != nullptr) {
        pool.capacity = PoolSlots;
        for (ULONG i = 0; i < PoolSlots; ++i) pool.storage[i].index = i;
        pool.freeCount = PoolSlots;
      }
    }
    ++pool.inUse;
    pool.peak = std::max(pool.peak, pool.inUse);
    if (pool.freeCount > 0) {
      const ULONG slot = pool.storage[pool.start].index;
      --pool.freeCount;
      // Freed slots are appended at the ring's tail, so slots are reused in the order they were
      // freed.
      pool.start = (pool.start + 1) % pool.capacity;
      node = &pool.storage[slot].node;
    }
  }
  if (node == nullptr) node = static_cast<Node*>(::operator new(sizeof(Node)));
  *node = Node{0, 0, 0, 0, nullptr};
  return node;
}

void RectListRegion::FreeNode(Node* node) {
  NodePool& pool = Pool();
  bool toHeap = true;
  {
    MutexLock hold(pool.lock);
    // Heap nodes lie outside the storage: their unsigned slot index is beyond the capacity.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(node) - reinterpret_cast<uintptr_t>(pool.storage);
    const uintptr_t slot = offset / sizeof(Slot);
    // A pool node's slot number returns to the ring's tail at (start + freeCount) mod capacity.
    // freeCount < capacity keeps the tail from overwriting live entries.
    if (pool.freeCount < pool.capacity && pool.storage != nullptr && slot < pool.capacity) {
      pool.storage[(pool.start + pool.freeCount) % pool.capacity].index = static_cast<ULONG>(slot);
      ++pool.freeCount;
      toHeap = false;
    }
    --pool.inUse;
  }
  if (toHeap) ::operator delete(node);
}

// One snapshot under the lock, so the five values agree with each other.
RectListRegion::PoolCounters RectListRegion::GetPoolCounters() {
  NodePool& pool = Pool();
  MutexLock hold(pool.lock);
  return {pool.freeCount, pool.start, pool.capacity, pool.inUse, pool.peak};
}

// New nodes always go to the head; SplitByRect relies on this, so its walk never revisits the
// pieces it adds.
void RectListRegion::PushFront(LONG left, LONG top, LONG right, LONG bottom) {
  Node* node = AllocateNode();
  *node = Node{left, top, right, bottom, m_first};
  m_first = node;
}

void RectListRegion::Unlink(Node* previous, Node* node) {
  if (previous == nullptr) {
    m_first = node->next;
  } else {
    previous->next = node->next;
  }
  node->next = nullptr;
}

// Cutting the new rectangle out first and then adding it whole keeps every pair of nodes disjoint.
void RectListRegion::AddRect(LONG left, LONG top, LONG right, LONG bottom) {
  if (left >= right || top >= bottom) return;
  SplitByRect({left, top, right, bottom});
  PushFront(left, top, right, bottom);
}

// Each value is rounded on its own: x 1.4 and width 2.4 give left 1 and right 1 + 2 = 3.
void RectListRegion::AddRectF(double x, double y, double width, double height) {
  const LONG left = TruncateToInt32(x + 0.5);
  const LONG top = TruncateToInt32(y + 0.5);
  AddRect(left, top, AddSaturated(left, TruncateToInt32(width + 0.5)),
          AddSaturated(top, TruncateToInt32(height + 0.5)));
}

void RectListRegion::Clear() {
  while (m_first != nullptr) {
    Node* node = m_first;
    m_first = node->next;
    FreeNode(node);
  }
}

// Pushing each copy to the front reverses other's order, and nothing is cut, so the result may
// hold overlapping rectangles.
void RectListRegion::AppendCopy(const RectListRegion& other) {
  for (const Node* node = other.m_first; node != nullptr; node = node->next) {
    PushFront(node->left, node->top, node->right, node->bottom);
  }
}

// Each edge adds with saturation, so near the 32-bit limits a rectangle can shrink, even to an
// empty one.
void RectListRegion::Offset(LONG dx, LONG dy) {
  if (dx == 0 && dy == 0) return;
  for (Node* node = m_first; node != nullptr; node = node->next) {
    node->left = AddSaturated(node->left, dx);
    node->right = AddSaturated(node->right, dx);
    node->top = AddSaturated(node->top, dy);
    node->bottom = AddSaturated(node->bottom, dy);
  }
}

// For each overlapping q, the parts above and below r are split off at full width, then the parts
// left and right within r's rows, so the pieces are disjoint. For q (0,0,10,10) and r (3,3,6,6)
// the pieces are (0,0,10,3), (0,6,10,10), (0,3,3,6) and (6,3,10,6), and q becomes (3,3,6,6), the
// part removed.
void RectListRegion::SplitByRect(const Rect& r, RectListRegion* removed) {
  // An empty rectangle still passes the overlap test on its one non-empty span; cutting by it
  // would leave empty nodes, which later merges stretch over lost pixels.
  if (r.left >= r.right || r.top >= r.bottom) return;
  Node* previous = nullptr;
  Node* q = m_first;
  while (q != nullptr) {
    // Taken before any change, so the walk continues from q's old successor and skips the pieces
    // pushed at the head.
    Node* following = q->next;
    if (!Overlaps(*q, r)) {
      previous = q;
      q = following;
      continue;
    }
    if (q->top < r.top) {
      PushFront(q->left, q->top, q->right, r.top);
      q->top = r.top;
    }
    if (r.bottom < q->bottom) {
      PushFront(q->left, r.bottom, q->right, q->bottom);
      q->bottom = r.bottom;
    }
    if (q->left < r.left) {
      PushFront(q->left, q->top, r.left, q->bottom);
      q->left = r.left;
    }
    if (r.right < q->right) {
      PushFront(r.right, q->top, q->right, q->bottom);
      q->right = r.right;
    }
    // The pieces went in front, so a first node seen has a predecessor again.
    if (previous == nullptr && m_first != q) {
      previous = m_first;
      while (previous->next != q) previous = previous->next;
    }
    // previous stays as it is for the next node, since q no longer sits between it and following.
    Unlink(previous, q);
    if (removed != nullptr) {
      q->next = removed->m_first;
      removed->m_first = q;
    } else {
      FreeNode(q);
    }
    q = following;
  }
}

// Where rectangles of other overlap each other, the first one has already taken the shared part
// out, so nothing is removed twice.
void RectListRegion::SplitByRegion(const RectListRegion& other, RectListRegion* removed) {
  for (const Node* node = other.m_first; node != nullptr; node = node->next) {
    SplitByRect({node->left, node->top, node->right, node->bottom}, removed);
  }
}

// inside collects exactly the pixels shared with other. Once the remainder is cleared, inside
// hands over its list and is nulled, so its destructor frees nothing.
void RectListRegion::Intersect(const RectListRegion& other) {
  RectListRegion inside;
  SplitByRegion(other, &inside);
  Clear();
  m_first = inside.m_first;
  inside.m_first = nullptr;
}

void RectListRegion::Coalesce() {
  if (m_first == nullptr) return;

  // 1. Sorted by top, stable.
  for (bool swapped = true; swapped;) {
    swapped = false;
    Node** link = &m_first;
    // link points at the pointer leading to a, so a swap rewires the head and a predecessor alike.
    while ((*link)->next != nullptr) {
      Node* a = *link;
      Node* b = a->next;
      if (b->top < a->top) {
        a->next = b->next;
        b->next = a;
        *link = b;
        swapped = true;
      }
      link = &(*link)->next;
    }
  }

  // 2. Bands: nodes split so that equal tops have equal bottoms and none straddles another top.
  LONG line = 0;
  // line is the smallest bottom among the nodes sharing p's top, or the next larger top if that
  // comes first. Example: A (0,0,10,10) and B (20,0,30,5) share top 0, so line is 5. A splits into
  // (0,0,10,5) and (0,5,10,10), while B already ends at 5.
  for (Node* p = m_first; p != nullptr; p = p->next) {
    Node* otherTop = nullptr;
    // A line carried from an earlier node of p's band splits p there too.
    const bool carried = p != m_first && p->top < line && line < p->bottom;
    if (!carried) {
      line = p->bottom;
      Node* q = p->next;
      while (q != nullptr && q->top == p->top) {
        line = std::min(line, q->bottom);
        q = q->next;
      }
      if (q != nullptr && q->top < line) {
        line = q->top;
        otherTop = q;
      }
      // Without a split, line keeps p's bottom, so a taller node later in the band is carried and
      // split there.
      if (!(line < p->bottom)) continue;
    }
    Node* lower = AllocateNode();
    *lower = Node{p->left, line, p->right, p->bottom, nullptr};
    p->bottom = line;
    // The lower piece goes after the node whose top is line, or after the last node starting above
    // line. This keeps the list sorted by top, and the loop reaches the piece later to split it
    // again.
    Node* after = otherTop;
    if (after == nullptr) {
      after = p;
      while (after->next != nullptr && after->next->top < line) after = after->next;
    }
    lower->next = after->next;
    after->next = lower;
  }

  // 3. Within each band: sorted by left, touching neighbours merged.
  for (Node* band = m_first; band != nullptr;) {
    const LONG top = band->top;
    for (bool changed = true; changed;) {
      changed = false;
      Node* current = band;
      while (current->next != nullptr && current->next->top == top) {
        Node* next = current->next;
        if (next->right == current->left || next->left == current->right) {
          if (next->left < current->left) {
            current->left = next->left;
          } else {
            current->right = next->right;
          }
          current->next = next->next;
          FreeNode(next);
          changed = true;
        } else if (next->left < current->left) {
          std::swap(current->left, next->left);
          std::swap(current->right, next->right);
          std::swap(current->bottom, next->bottom);
          current = next;
          changed = true;
        } else {
          current = next;
        }
      }
    }
    while (band != nullptr && band->top == top) band = band->next;
  }

  // 4. Equal spans of touching bands become one node; a band is now a run of equal bottoms.
  Node** upperLink = &m_first;
  // The run sharing one bottom is the upper band, and the next run is the lower band. An upper
  // node matching a lower node's left and right, where the lower starts at its bottom, is freed
  // and the lower stretched up. Example: (0,0,9,3) over (0,3,9,6) gives (0,0,9,6). The lower band
  // then becomes the upper one.
  while (*upperLink != nullptr) {
    const LONG upperBottom = (*upperLink)->bottom;
    Node** lowerLink = upperLink;
    while (*lowerLink != nullptr && (*lowerLink)->bottom == upperBottom) lowerLink = &(*lowerLink)->next;
    if (*lowerLink == nullptr) break;
    const LONG lowerBottom = (*lowerLink)->bottom;
    Node** link = upperLink;
    while (*link != *lowerLink) {
      Node* u = *link;
      bool merged = false;
      for (Node* l = *lowerLink; l != nullptr && l->bottom == lowerBottom; l = l->next) {
        if (l->top == u->bottom && l->left == u->left && l->right == u->right) {
          l->top = u->top;
          merged = true;
          break;
        }
      }
      if (merged) {
        // If u sat just before the lower band, lowerLink pointed into u; once u is gone, the lower
        // band starts at link.
        const bool lowerFollows = lowerLink == &u->next;
        *link = u->next;
        FreeNode(u);
        if (lowerFollows) lowerLink = link;
      } else {
        link = &u->next;
      }
    }
    upperLink = lowerLink;
  }
}

// The query is clamped to 0..2147483647 before rounding, so nodes at negative coordinates are
// never hit. Example: x -5 and width 3 give w = -2 and false.
bool RectListRegion::Intersects(double x, double y, double width, double height, double offsetX,
                                double offsetY) const {
  const double movedX = x + offsetX;
  const double movedY = y + offsetY;
  // A NaN edge would pass the clamps as the whole range: such a rectangle overlaps nothing.
  if (std::isnan(movedX + width) || std::isnan(movedY + height)) return false;
  const double left = std::max(0.0, movedX);
  const double w = std::min(2147483647.0, movedX + width) - left;
  if (w <= 2.220446049250313e-16) return false;
  const double top = std::max(0.0, movedY);
  const double h = std::min(2147483647.0, movedY + height) - top;
  if (h <= 2.220446049250313e-16) return false;
  const Rect rect{RoundToInt32(left), RoundToInt32(top), RoundToInt32(left + w), RoundToInt32(top + h)};
  for (const Node* node = m_first; node != nullptr; node = node->next) {
    if (Overlaps(*node, rect)) return true;
  }
  return false;
}

bool RectListRegion::GetBounds(Rect& bounds) const {
  bounds = Rect{};
  if (m_first == nullptr) return false;
  bounds = {m_first->left, m_first->top, m_first->right, m_first->bottom};
  for (const Node* node = m_first->next; node != nullptr; node = node->next) {
    bounds.left = std::min(bounds.left, node->left);
    bounds.top = std::min(bounds.top, node->top);
    bounds.right = std::max(bounds.right, node->right);
    bounds.bottom = std::max(bounds.bottom, node->bottom);
  }
  return true;
}

LONG RectListRegion::GetCount() const {
  LONG count = 0;
  for (const Node* node = m_first; node != nullptr; node = node->next) ++count;
  return count;
}

}  // namespace Qv
